// The C library's open, openat and close as the test program sees them: it is linked
// with --wrap, so every call of the program's own code (the POSIX host's
// included) passes here first. A test can make the close of one descriptor
// report EINTR, as an interrupted close on a network file system does (the
// descriptor is closed all the same), run a step of its own just before a
// path is opened for writing only, or refuse unnamed files (O_TMPFILE), as a
// file system without them does.
#pragma once

#include <functional>
#include <string>

namespace kap::test {

struct LibcHooks {
    int interruptedClose = -1;  // the descriptor whose next close reports EINTR
    // Runs once, before the first write-only open of this path.
    std::string beforeWriteOnlyOpenOf;
    std::function<void()> beforeWriteOnlyOpen;
    bool noUnnamedFiles = false;
};

// The hooks in force; a test sets them and `resetLibcHooks` clears them.
LibcHooks& libcHooks();
void resetLibcHooks();

}  // namespace kap::test
