#include "support/libc_hooks.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __real_close(int fd);

namespace kap::test {

LibcHooks& libcHooks() {
    static LibcHooks hooks;
    return hooks;
}

void resetLibcHooks() { libcHooks() = LibcHooks{}; }

}  // namespace kap::test

extern "C" int __wrap_open(const char* path, int flags, ...) {
    kap::test::LibcHooks& hooks = kap::test::libcHooks();
    if ((flags & O_ACCMODE) == O_WRONLY && hooks.beforeWriteOnlyOpen && path == hooks.beforeWriteOnlyOpenOf) {
        auto step = std::move(hooks.beforeWriteOnlyOpen);
        hooks.beforeWriteOnlyOpen = nullptr;
        step();
    }
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    return __real_open(path, flags, mode);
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
