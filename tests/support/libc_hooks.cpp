#include "support/libc_hooks.h"

#include <fcntl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <filesystem>

extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __real_openat(int folder, const char* path, int flags, ...);
extern "C" long __real_syscall(long number, ...);
extern "C" int __real_close(int fd);

namespace kap::test {

LibcHooks& libcHooks() {
    static LibcHooks hooks;
    return hooks;
}

void resetLibcHooks() { libcHooks() = LibcHooks{}; }

std::string locationOf(int fd) {
    std::error_code error;
    const std::filesystem::path location = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::string() : location.string();
}

}  // namespace kap::test

namespace {

// The mode argument, which is there only when the flags create a file.
mode_t modeOf(int flags, va_list arguments) {
    if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return 0;
    return static_cast<mode_t>(va_arg(arguments, int));
}

// The hooks that run before an open: the test's step, and /proc/self/fd
// taken away. False when the open is to fail (errno set).
bool mayOpen(const char* path, int flags) {
    kap::test::LibcHooks& hooks = kap::test::libcHooks();
    if (hooks.beforeOpen) hooks.beforeOpen(path, flags);
    if (hooks.noProcFd && std::strncmp(path, "/proc/self/fd/", 14) == 0) {
        errno = ENOENT;
        return false;
    }
    return true;
}

template <typename Number>
Number told(Number fd) {
    kap::test::LibcHooks& hooks = kap::test::libcHooks();
    if (fd >= 0 && hooks.opened) hooks.opened(static_cast<int>(fd));
    return fd;
}

// Any other system call, with the six words the C library's own syscall
// passes whatever the call; some of them lie past what the caller passed,
// which is why the sanitizer is not asked here.
__attribute__((no_sanitize_address)) long forward(long number, va_list arguments) {
    long word[6];
    for (long& w : word) w = va_arg(arguments, long);
    return __real_syscall(number, word[0], word[1], word[2], word[3], word[4], word[5]);
}

}  // namespace

extern "C" int __wrap_open(const char* path, int flags, ...) {
    if (!mayOpen(path, flags)) return -1;
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return told(__real_open(path, flags, mode));
}

extern "C" int __wrap_openat(int folder, const char* path, int flags, ...) {
    if ((flags & O_TMPFILE) == O_TMPFILE && kap::test::libcHooks().noUnnamedFiles) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (!mayOpen(path, flags)) return -1;
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return told(__real_openat(folder, path, flags, mode));
}

extern "C" long __wrap_syscall(long number, ...) {
    va_list arguments;
    va_start(arguments, number);
    if (number != SYS_openat2) {
        const long result = forward(number, arguments);
        va_end(arguments);
        return result;
    }
    const int folder = va_arg(arguments, int);
    const char* path = va_arg(arguments, const char*);
    void* how = va_arg(arguments, void*);
    const std::size_t size = va_arg(arguments, std::size_t);
    va_end(arguments);
    kap::test::LibcHooks& hooks = kap::test::libcHooks();
    if (hooks.noOpenat2) {
        errno = hooks.openat2Error;
        return -1;
    }
    if (!mayOpen(path, static_cast<int>(static_cast<const std::uint64_t*>(how)[0]))) return -1;
    const long fd = __real_syscall(number, folder, path, how, size);
    if (fd >= 0) ++hooks.openat2Opens;
    return told(fd);
}

extern "C" int __wrap_close(int fd) {
    kap::test::LibcHooks& hooks = kap::test::libcHooks();
    const int result = __real_close(fd);
    if (result == 0 && fd == hooks.interruptedClose) {
        hooks.interruptedClose = -1;
        errno = EINTR;
        return -1;
    }
    return result;
}
