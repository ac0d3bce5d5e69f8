// The POSIX host's three parts and what they share: the door (host.cpp: the
// operations of host.h, the messages, platformHost), where paths start and
// the sandbox's rule (sandbox.cpp), and the output written beside and put in
// place (replacement.cpp). Nothing outside host/posix/ includes this.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "host/host.h"

namespace kap::posix {

inline int descriptor(FileHandle handle) { return static_cast<int>(handle.value); }

// ---- Why an operation failed (host.cpp) ------------------------------------
//
// A failure travels up as errno. Where errno alone would not tell it right,
// the place that decides it leaves a reason beside: a refusal of the sandbox
// travels as `refused` (the kernel's own answer for a path that leaves the
// folder it must stay beneath) with the sandbox's reason, a failure in the
// host's own words as that text.

constexpr int refused = EXDEV;
inline constexpr const char* outsideFolder = "outside the document's folder";

// Each returns false, for `return refuse(...)` where an open fails.
bool refuse(const char* reason);
bool failBecause(const char* reason);

// What `error` and the reasons left beside it say, as lastFailure tells it;
// the reasons are used up.
HostFailure failureOf(int error);
void clearReasons();

// Closes `fd` and leaves errno as it was: why an open failed is still to be told.
void closeQuietly(int fd);

// An advisory whole-file lock on the open file description (F_OFD_SETLK).
bool lockWholeFile(int fd, short type);

// ---- Where paths start (sandbox.cpp) ---------------------------------------

// A run's paths count from the current directory, or, in the sandbox, from
// the folder the document's path names, beneath which every one of them must
// stay.
struct PathBase {
    int folder = AT_FDCWD;
    bool beneath = false;  // the sandbox: nothing outside `folder` may be reached
    bool byHand = false;   // the kernel has no openat2 for this run: the walk by hand resolves
    int heldError = 0;     // why the folder could not be held (folder -1): every open fails so
};

// The sandbox of a run: its folder, held from its entry to the end of the
// host, which every open then starts from.
struct Sandbox {
    Sandbox() = default;
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox();
    PathBase base;
};

// `path` opened with `flags` (which create nothing) from `base`: beneath
// the folder, with every step out of it refused; elsewhere as open(2) would.
int resolve(const PathBase& base, const std::string& path, int flags);

// What `path` names, reached without opening it: an O_PATH descriptor of
// the file (links followed) and what fstat says of it, or -1 with errno
// (ENOENT for a file that is merely missing). In the sandbox this is its one
// rule, which every open and the probe for --check ask: the path must stay
// beneath the folder and name a regular file, or it is refused with why.
int reach(const PathBase& base, const std::string& path, struct stat& info);

// The very file that `reached` (from reach) names, opened with `flags`: by
// its /proc/self/fd entry, or, where /proc is missing, by resolving `path`
// again, which must then give the same file (device and inode) or fails.
int reopen(const PathBase& base, const std::string& path, int reached, const struct stat& info, int flags);

// The sandbox's word for a file it does not open: what it is.
const char* kindOf(const struct stat& info);

std::string enterSandbox(Sandbox& sandbox, const std::string& documentPath);
HostFailure sandboxRefuses(const std::string& documentPath, const std::string& path);

// ---- The output written beside (replacement.cpp) ---------------------------

enum class Beside { made, impossible, failed };

// Makes the new file for the output at `path` beside its final target and
// puts its descriptor in `handle`. `target` is the existing file, held
// read-write (-1 for a new output), and `existing` what fstat says of it.
// `inPlaceAllowed`: the existing file may be written in place where it
// cannot be replaced as it is (its owner or group, which the new file could
// not take, or a folder that takes no new file); then the answer is
// `impossible`, and the caller writes in place. Without it the new file
// keeps what it can of the owner and group.
Beside makeReplacement(const PathBase& base, const std::string& path, int target, const struct stat& existing,
                       bool inPlaceAllowed, FileHandle& handle);

// Whether `handle` is a new file written beside; its existing file (-1 for
// a new output); commit and drop. Both end the handle.
bool isReplacement(FileHandle handle);
int existingFileOf(FileHandle handle);
bool commitReplacement(FileHandle handle);
bool dropReplacement(FileHandle handle);

// SIGINT and SIGTERM first remove a named new file.
void removeNamedFilesOn(int signal);

}  // namespace kap::posix
