#include "support/libc_hooks.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __real_openat(int folder, const char* path, int flags, ...);
extern "C" int __real_close(int fd);

namespace kap::test {

LibcHooks& libcHooks() {
    static LibcHooks hooks;
    return hooks;
}

void resetLibcHooks() { libcHooks() = LibcHooks{}; }

}  // namespace kap::test

namespace {

// The mode argument, which is there only when the flags create a file.
mode_t modeOf(int flags, va_list arguments) {
    if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return 0;
    return static_cast<mode_t>(va_arg(arguments, int));
}

}  // namespace

extern "C" int __wrap_open(const char* path, int flags, ...) {
    kap::test::LibcHooks& hooks = kap::test::libcHooks();
    if ((flags & O_ACCMODE) == O_WRONLY && hooks.beforeWriteOnlyOpen && path == hooks.beforeWriteOnlyOpenOf) {
        auto step = std::move(hooks.beforeWriteOnlyOpen);
        hooks.beforeWriteOnlyOpen = nullptr;
        step();
    }
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return __real_open(path, flags, mode);
}

extern "C" int __wrap_openat(int folder, const char* path, int flags, ...) {
    if ((flags & O_TMPFILE) == O_TMPFILE && kap::test::libcHooks().noUnnamedFiles) {
        errno = EOPNOTSUPP;
        return -1;
    }
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return __real_openat(folder, path, flags, mode);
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
