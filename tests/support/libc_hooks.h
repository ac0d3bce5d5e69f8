// The C library's open, openat, syscall and close as the test program sees
// them: it is linked with --wrap, so every call of the program's own code
// (the POSIX host's included) passes here first. A test can make the close
// of one descriptor report EINTR, as an interrupted close on a network file
// system does (the descriptor is closed all the same), run a step of its own
// just before a path is opened, refuse unnamed files (O_TMPFILE), as a file
// system without them does, take openat2 away, as a kernel before 5.6 does
// (or an older container's seccomp filter, which answers EPERM), take
// /proc/self/fd away, as a system without /proc does, and see every
// descriptor an open hands out.
#pragma once

#include <cerrno>
#include <functional>
#include <string>

namespace kap::test {

struct LibcHooks {
    int interruptedClose = -1;  // the descriptor whose next close reports EINTR
    // Runs before each open, openat and openat2, with its path and flags.
    std::function<void(const std::string& path, int flags)> beforeOpen;
    bool noUnnamedFiles = false;
    bool noOpenat2 = false;     // syscall(SYS_openat2, ...) fails with openat2Error
    int openat2Error = ENOSYS;  // the kernel's answer without it: ENOSYS, or EPERM from a filter
    bool noProcFd = false;      // an open of /proc/self/fd/N fails with ENOENT
    int openat2Opens = 0;       // the descriptors openat2 handed out
    // Runs for each descriptor that open, openat or openat2 hands out, before
    // the caller has it.
    std::function<void(int fd)> opened;
};

// The hooks in force; a test sets them and `resetLibcHooks` clears them.
LibcHooks& libcHooks();
void resetLibcHooks();

// Where the file open on `fd` is, as the kernel names it (/proc/self/fd):
// an absolute path, empty when it cannot be told.
std::string locationOf(int fd);

}  // namespace kap::test
