// The POSIX host: a command-line program. Messages go to standard error, the
// file choice is a prompt on the terminal, and the file channels are plain
// descriptors with open-file-description locks standing in for Windows' share
// modes.
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/terminal_text.h"

namespace kap {
namespace {

int descriptor(FileHandle handle) { return static_cast<int>(handle.value); }

// An advisory whole-file lock on the open file description. A lock held by
// another process makes the open fail, as a sharing conflict does on Windows;
// a file system without such locks simply goes without.
bool lockWholeFile(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    return errno != EAGAIN && errno != EACCES;
}

// ---- Where paths start ------------------------------------------------------
//
// A run's paths count from the current directory, or, in the sandbox, from
// the document's folder, beneath which every one of them must stay. Every
// open of a path the run was given passes `openAt`.

struct PathBase {
    int folder = AT_FDCWD;
    bool beneath = false;  // the sandbox: nothing outside `folder` may be reached
};

// How the sandbox's refusals travel up from where they are decided to the
// open that says so: as errno, with the kernel's own answer for a path that
// leaves the folder it must stay beneath, and the reason beside it.
constexpr int refused = EXDEV;
constexpr const char* outsideFolder = "outside the document's folder";
// Set where a failure is decided that errno alone would not tell right.
const char* refusalReason = nullptr;
const char* failureReason = nullptr;

bool refuse(const char* reason = outsideFolder) {
    refusalReason = reason;
    errno = refused;
    return false;
}

// A failure in the host's own words, not the system's.
bool failBecause(const char* reason) {
    failureReason = reason;
    return false;
}

int refusedDescriptor(const char* reason = outsideFolder) {
    refuse(reason);
    return -1;
}

// The sandbox's word for a file it does not open: what it is.
const char* kindOf(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    return "not a regular file";
}

// The names of `path` pushed onto `names` so that the first one comes off
// next. Empty names stay: a trailing one says that a folder must end the path.
void pushNames(std::vector<std::string>& names, const std::string& path) {
    std::vector<std::string> split;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        split.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    names.insert(names.end(), split.rbegin(), split.rend());
}

// RESOLVE_BENEATH by hand, where the kernel has no openat2 (before Linux
// 5.6, or behind a filter that hides it). The path is walked a name at a
// time from descriptors of the folders passed through, held open; ".." steps
// back among those, so it can never climb above `root`, however the folders
// are moved meanwhile. A symbolic link is opened as itself, read, and its
// text walked in its place (an absolute one is refused); only the last name
// is opened for real, again without following a link, so a name swapped for
// a link after it was looked at fails instead of leading outside. The kernel
// follows no link here, not even the magic ones of /proc.
int openByHand(int root, const std::string& path, int flags) {
    if (path.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::vector<std::string> names;
    pushNames(names, path);
    std::vector<int> folders;  // beneath root, the current one last
    int links = 0;
    int result = -1;
    int error = 0;
    for (;;) {
        const int here = folders.empty() ? root : folders.back();
        if (names.empty()) {
            result = openat(here, ".", flags);
            error = errno;
            break;
        }
        const std::string name = std::move(names.back());
        names.pop_back();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (folders.empty()) {
                refuse();
                error = refused;
                break;
            }
            ::close(folders.back());
            folders.pop_back();
            continue;
        }
        const int fd = openat(here, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0) {
            error = errno;
            if (fd >= 0) ::close(fd);
            break;
        }
        if (S_ISLNK(info.st_mode)) {
            std::string text(PATH_MAX, '\0');
            const ssize_t size = readlinkat(fd, "", text.data(), text.size());
            error = size < 0 ? errno : ENAMETOOLONG;
            ::close(fd);
            if (size <= 0 || static_cast<std::size_t>(size) >= text.size()) break;
            text.resize(static_cast<std::size_t>(size));
            if (++links > 40 || text[0] == '/') {
                if (links <= 40) refuse();
                error = links > 40 ? ELOOP : refused;
                break;
            }
            pushNames(names, text);
            continue;
        }
        if (!names.empty()) {
            if (!S_ISDIR(info.st_mode)) {
                ::close(fd);
                error = ENOTDIR;
                break;
            }
            folders.push_back(fd);
            continue;
        }
        ::close(fd);
        result = openat(here, name.c_str(), flags | O_NOFOLLOW);
        error = errno;
        break;
    }
    for (const int folder : folders) ::close(folder);
    if (result < 0) errno = error;
    return result;
}

// `path` opened with `flags` (which create nothing) from `base`. Beneath a
// folder the kernel's openat2 resolves it and refuses any step out of the
// folder (by "..", an absolute path or a symbolic link) and /proc's magic
// links, which lead straight to a file. EAGAIN is its word for a rename
// anywhere in the system during a walk through "..": on a busy system a path
// with many of them may never get through, and the walk by hand, which
// needs no such calm, takes over. A loop of links or a path too long to
// resolve is refused: what cannot be followed to its end cannot be shown to
// stay inside.
int openAt(const PathBase& base, const std::string& path, int flags) {
    if (!base.beneath) return ::open(path.c_str(), flags);
    if (!path.empty() && path[0] == '/') return refusedDescriptor();
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = -1;
    for (int attempt = 0; attempt < 4; ++attempt) {
        fd = syscall(SYS_openat2, base.folder, path.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) break;
    }
    if (fd < 0 && (errno == ENOSYS || errno == EAGAIN)) fd = openByHand(base.folder, path, flags);
    if (fd < 0 && errno == EXDEV) refuse();
    if (fd < 0 && errno == ELOOP) refuse("symbolic links it does not follow (a loop, or the kernel's own)");
    if (fd < 0 && errno == ENAMETOOLONG) refuse("a path too long to follow");
    return static_cast<int>(fd);
}

// Read-only opens take regular files only. O_NONBLOCK keeps the open of a
// FIFO without a writer from hanging, and it stays: real files read the same
// with it, while a kernel file that only looks regular (/proc/kmsg) gives a
// failed read, the end of the file, instead of waiting forever.
bool openForReading(const PathBase& base, const std::string& path, FileHandle& handle) {
    int fd = openAt(base, path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0;
    const bool regular = ok && S_ISREG(info.st_mode);
    ok = regular && lockWholeFile(fd, F_RDLCK);
    if (!ok) {
        ::close(fd);
        if (!regular && base.beneath) return refuse(kindOf(info));
        return failBecause(regular ? "held open elsewhere, by this run or another program" : kindOf(info));
    }
    handle.value = fd;
    return true;
}

// ---- The output ---------------------------------------------------------
//
// A regular output is never written where it stands: the new document goes
// to a new file in the folder of the final target, and only a commit, after
// the run has written and synced every byte, renames it over the target in
// one step. The new file is unnamed (O_TMPFILE) while it is written, so even
// a killed process leaves nothing behind; it gets a hidden name just before
// the rename. Where the file system has no unnamed files it is a hidden,
// uniquely named file from the start, which SIGINT and SIGTERM remove.

// A new document on its way to the output path. A run has one; a test
// process runs many, one after another. Fixed in number, because the signal
// handler reads them.
struct Replacement {
    bool inUse = false;
    int file = -1;    // the new file, where the bytes go (the handle's descriptor)
    int target = -1;  // the existing file, held for the whole run; -1 for a new output
    int folder = -1;  // the final target's folder
    std::string name;  // the final target's name in it
    // The hidden name of the new file while it has one; the signal handler
    // reads only these two.
    char temporary[32] = {};
    volatile std::sig_atomic_t named = 0;
};

Replacement replacements[8];

Replacement* replacementOf(FileHandle handle) {
    for (Replacement& r : replacements)
        if (r.inUse && r.file == descriptor(handle)) return &r;
    return nullptr;
}

extern "C" void removeNamedFiles(int signal) {
    for (const Replacement& r : replacements)
        if (r.named) unlinkat(r.folder, r.temporary, 0);
    // The handler was reset on entry: the signal now ends the process as it
    // would have without us.
    raise(signal);
}

void removeNamedFilesOn(int signal) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) return;
    action = {};
    action.sa_handler = removeNamedFiles;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Gives the new file a fresh hidden name in its folder, by `make`, which
// returns false when the name was taken (errno EEXIST) or the file could not
// be made. The file counts as named before it is, so that a signal at any
// moment finds what there is to remove.
bool nameHidden(Replacement& r, bool (*make)(Replacement&)) {
    static std::uint64_t counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t random = 0;
        if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) random = 0;
        std::snprintf(r.temporary, sizeof r.temporary, ".kap-%d-%016llx", static_cast<int>(getpid()),
                      static_cast<unsigned long long>(random ^ ++counter));
        std::atomic_signal_fence(std::memory_order_seq_cst);
        r.named = 1;
        if (make(r)) return true;
        const int error = errno;
        r.named = 0;
        if (error != EEXIST) {
            errno = error;
            return false;
        }
    }
    return false;
}

// The unnamed new file is linked by its /proc entry, or by the descriptor
// itself where /proc is not mounted.
bool linkUnnamed(Replacement& r) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", r.file);
    if (linkat(AT_FDCWD, self, r.folder, r.temporary, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT) return false;
    return linkat(r.file, "", r.folder, r.temporary, AT_EMPTY_PATH) == 0;
}

bool createNamed(Replacement& r) {
    r.file = openat(r.folder, r.temporary, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    return r.file >= 0;
}

// Keeps errno: why the replacement failed is still to be told.
void release(Replacement& r) {
    const int error = errno;
    if (r.named) unlinkat(r.folder, r.temporary, 0);
    r.named = 0;
    if (r.target >= 0) ::close(r.target);
    if (r.folder >= 0) ::close(r.folder);
    r = Replacement{};
    errno = error;
}

// The last part of `path` (from `base`) followed through symbolic links, as
// the kernel follows them (a relative link from its own folder), into
// `folder` (empty for the base itself, else ending in '/') and `name`. A
// missing final target is no failure; a loop or a name that is no file name
// is. Beneath a folder, whatever this finds is only trusted once `folder`
// opens beneath it.
bool finalTarget(const PathBase& base, const std::string& path, std::string& folder, std::string& name) {
    std::string at = path;
    for (int links = 0; links <= 40; ++links) {
        const std::size_t slash = at.rfind('/');
        folder = slash == std::string::npos ? std::string() : at.substr(0, slash + 1);
        name = slash == std::string::npos ? at : at.substr(slash + 1);
        if (name.empty() || name == "." || name == "..") return false;
        struct stat info {};
        if (fstatat(base.folder, at.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        if (!S_ISLNK(info.st_mode)) return true;
        std::string link(PATH_MAX, '\0');
        const ssize_t size = readlinkat(base.folder, at.c_str(), link.data(), link.size());
        if (size <= 0 || static_cast<std::size_t>(size) >= link.size()) return false;
        link.resize(static_cast<std::size_t>(size));
        at = link[0] == '/' ? link : folder + link;
    }
    return false;
}

enum class Beside { made, impossible, failed };

// Makes the new file for the output at `path`; `target` is the existing
// file (-1 for a new output) and `existing` what fstat says of it. The new
// file takes the existing one's owner (where we may) and permission bits;
// a new output's are those of any new file (0666 less the umask).
Beside makeReplacement(const PathBase& base, const std::string& path, int target, const struct stat& existing,
                       FileHandle& handle) {
    Replacement* free = nullptr;
    for (Replacement& r : replacements)
        if (!r.inUse && free == nullptr) free = &r;
    std::string folder;
    std::string name;
    if (free == nullptr || !finalTarget(base, path, folder, name)) return Beside::failed;
    Replacement& r = *free;
    r.inUse = true;
    r.name = name;
    r.folder = openAt(base, folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat named {};
    // The path may have been changed since it was opened: the file held must
    // be the one the rename will replace.
    bool ok = r.folder >= 0;
    if (ok && target >= 0)
        ok = fstatat(r.folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == existing.st_dev &&
             named.st_ino == existing.st_ino;
    if (!ok) {
        release(r);
        return Beside::failed;
    }
    r.file = openat(r.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (r.file < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        nameHidden(r, createNamed);
    }
    if (r.file < 0) {
        const bool denied = errno == EACCES || errno == EPERM;
        release(r);
        return denied && target >= 0 ? Beside::impossible : Beside::failed;
    }
    if (target >= 0) {
        // Only root may give a file away; anyone else keeps it as their own.
        if (existing.st_uid != geteuid() || existing.st_gid != getegid())
            (void)!fchown(r.file, existing.st_uid, existing.st_gid);
        if (fchmod(r.file, existing.st_mode & 07777) != 0) {
            ::close(r.file);
            release(r);
            return Beside::failed;
        }
    }
    r.target = target;
    handle.value = r.file;
    return Beside::made;
}

// A FIFO (a named pipe, or /dev/stdout on a pipe) is opened again
// write-only, and only when another process reads it: held read-write, the
// run would be a reader itself and hang once the pipe is full with nobody
// else reading. The path is opened anew, so it must still be the same pipe.
bool reopenPipe(const std::string& path, const struct stat& pipe, FileHandle& handle) {
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat again {};
    int flags = fcntl(fd, F_GETFL);
    bool ok = fstat(fd, &again) == 0 && again.st_dev == pipe.st_dev && again.st_ino == pipe.st_ino;
    ok = ok && flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    if (!ok) {
        ::close(fd);
        return false;
    }
    handle.value = fd;
    return true;
}

// The output. Any path that can be opened for writing is taken; a folder
// fails in open itself. The existing file stays open read-write (and locked)
// for the whole run, so no other channel can open it and a read-only file
// fails as before. Beneath a folder only a regular file is taken, and one
// with other names is replaced too: written in place, it would change what
// they name, wherever they are.
bool openForWriting(const PathBase& base, const std::string& path, FileHandle& handle) {
    struct stat info {};
    int fd = openAt(base, path, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == EISDIR && base.beneath) return refuse("a folder");
    if (fd < 0) return errno == ENOENT && makeReplacement(base, path, -1, info, handle) == Beside::made;
    bool ok = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    if (ok && base.beneath && !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(kindOf(info));
    }
    if (ok && S_ISFIFO(info.st_mode)) {
        ::close(fd);
        return reopenPipe(path, info, handle);
    }
    if (!ok && S_ISDIR(info.st_mode)) failBecause("a folder");
    if (ok && S_ISREG(info.st_mode)) ok = lockWholeFile(fd, F_WRLCK) || failBecause("held open elsewhere, by this run or another program");
    if (ok && S_ISREG(info.st_mode) && (info.st_nlink == 1 || base.beneath)) {
        switch (makeReplacement(base, path, fd, info, handle)) {
            case Beside::made: return true;
            // Written in place, but never over other names.
            case Beside::impossible: ok = info.st_nlink == 1; break;
            case Beside::failed: ok = false; break;
        }
    }
    if (!ok) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    handle.value = fd;
    return true;
}

// The sandbox of a run: the document's folder, held open from its entry to
// the end of the host, which every open then starts from.
struct Sandbox {
    Sandbox() = default;
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox() {
        if (base.beneath && base.folder >= 0) ::close(base.folder);
    }
    PathBase base;
};

// Why the last operation that failed failed: errno, or the sandbox's reason.
HostFailure lastFailureOfHost;

void noteFailure(int error) {
    if (error == refused && refusalReason != nullptr)
        lastFailureOfHost = HostFailure{true, refusalReason};
    else if (failureReason != nullptr)
        lastFailureOfHost = HostFailure{false, failureReason};
    else
        lastFailureOfHost = HostFailure{false, error == 0 ? std::string() : std::strerror(error)};
    refusalReason = nullptr;
    failureReason = nullptr;
}

bool openFile(const PathBase& base, const std::string& path, OpenMode mode, FileHandle& handle) {
    errno = 0;
    refusalReason = nullptr;
    failureReason = nullptr;
    const bool opened =
        mode == OpenMode::outputWrite ? openForWriting(base, path, handle) : openForReading(base, path, handle);
    if (!opened) noteFailure(errno);
    return opened;
}

// The folder the document really lies in (its symbolic links followed),
// opened, and the document's name in it; -1 when there is no such folder.
int openDocumentFolder(const std::string& documentPath, std::string& name) {
    std::string folder;
    if (!finalTarget(PathBase{}, documentPath, folder, name)) return -1;
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Without a folder the base stays beneath descriptor -1, where every open
// fails.
std::string enterSandbox(Sandbox& sandbox, const std::string& documentPath) {
    if (sandbox.base.beneath && sandbox.base.folder >= 0) ::close(sandbox.base.folder);
    std::string name;
    sandbox.base.folder = openDocumentFolder(documentPath, name);
    sandbox.base.beneath = true;
    return sandbox.base.folder >= 0 ? name : documentPath;
}

// The same resolution as a confined open, by a descriptor that only names
// the file (O_PATH): nothing is read, and a device or a FIFO is not opened.
HostFailure sandboxRefuses(const std::string& documentPath, const std::string& path) {
    Sandbox probe;
    std::string name;
    probe.base.folder = openDocumentFolder(documentPath, name);
    probe.base.beneath = true;
    if (probe.base.folder < 0) return {};
    refusalReason = nullptr;
    const int fd = openAt(probe.base, path, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        if (errno != refused || refusalReason == nullptr) return {};
        return HostFailure{true, refusalReason};
    }
    struct stat info {};
    const bool known = fstat(fd, &info) == 0;
    ::close(fd);
    if (!known || S_ISREG(info.st_mode)) return {};
    return HostFailure{true, kindOf(info)};
}

// What a path names, without opening it: stat follows the links as an open
// would. /proc and /sys hold files the kernel makes as they are read.
FileKind fileKind(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? FileKind::missing : FileKind::unknown;
    if (S_ISDIR(info.st_mode)) return FileKind::folder;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return FileKind::device;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FileKind::pipe;
    if (!S_ISREG(info.st_mode)) return FileKind::other;
    struct statfs system {};
    if (::statfs(path.c_str(), &system) == 0 &&
        (system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC))
        return FileKind::kernel;
    return FileKind::regular;
}

std::int64_t readBlock(FileHandle handle, char* data, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(descriptor(handle), data, size);
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

bool writeBlock(FileHandle handle, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(descriptor(handle), data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool seekFile(FileHandle handle, std::uint64_t offset) {
    return ::lseek(descriptor(handle), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool cutFile(FileHandle handle, std::uint64_t length) {
    struct stat info {};
    if (fstat(descriptor(handle), &info) != 0) return false;
    if (!S_ISREG(info.st_mode)) return true;
    return ::ftruncate(descriptor(handle), static_cast<off_t>(length)) == 0;
}

// After EINTR the descriptor is gone on Linux (retrying could close another
// one), but whether the file got its last bytes is not known: a failure.
bool closeDescriptor(int fd) { return ::close(fd) == 0; }

bool syncFile(FileHandle handle) {
    struct stat info {};
    if (fstat(descriptor(handle), &info) != 0) return false;
    if (!S_ISREG(info.st_mode)) return true;
    // EINVAL: a file system that has nothing to sync.
    return fdatasync(descriptor(handle)) == 0 || errno == EINVAL;
}

// The new file is named, closed (a close error still counts), renamed over
// the target, and the folder synced so that the rename itself lasts.
bool commitFile(FileHandle handle) {
    Replacement* found = replacementOf(handle);
    if (found == nullptr) return closeDescriptor(descriptor(handle));
    Replacement& r = *found;
    bool ok = r.named || nameHidden(r, linkUnnamed);
    ok = closeDescriptor(r.file) && ok;
    ok = ok && renameat(r.folder, r.temporary, r.folder, r.name.c_str()) == 0;
    if (ok) r.named = 0;
    ok = ok && (fsync(r.folder) == 0 || errno == EINVAL);
    release(r);
    return ok;
}

// A new file that was not committed is dropped: unnamed, it goes with its
// descriptor; named, it is removed.
bool closeFile(FileHandle handle) {
    Replacement* found = replacementOf(handle);
    const bool closed = closeDescriptor(descriptor(handle));
    if (found != nullptr) release(*found);
    return closed;
}

// An output being written beside is the existing file it will replace, or,
// for a new output, the new file itself.
bool fileIdentity(FileHandle handle, FileIdentity& identity) {
    int fd = descriptor(handle);
    if (const Replacement* r = replacementOf(handle); r != nullptr && r->target >= 0) fd = r->target;
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.index = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    identity.modifiedFraction = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return true;
}

// An existing path is taken as it stands (a folder never; a file or device
// when this user may write it); a missing one needs a folder that exists and
// lets this user make files in it. An empty path, and any other failure to
// look (a part of the path that is a file, a name too long), is a path that
// cannot be written.
OutputAccess outputAccess(const std::string& path) {
    if (path.empty()) return OutputAccess::denied;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return OutputAccess::folder;
        return ::access(path.c_str(), W_OK) == 0 ? OutputAccess::writable : OutputAccess::denied;
    }
    if (errno != ENOENT) return OutputAccess::denied;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return OutputAccess::noFolder;
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? OutputAccess::writable : OutputAccess::denied;
}

// Without a terminal there is nobody to ask: a script gets a cancel at once
// instead of a hang.
std::string selectSourceFile(const std::string& title) {
    if (!isatty(STDIN_FILENO)) return {};
    std::cerr << title << std::flush;
    std::string path;
    if (!std::getline(std::cin, path)) return {};
    return path;
}

// One line on standard error, its control characters shown as escapes.
void sayLine(const std::string& line) {
    const std::string shown = terminalText(line) + "\n";
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    std::fflush(stderr);
}

// "kap: PATH: REASON", or the sandbox's "PATH: REASON, refused". The same
// problem is said once, not again right after (the counting message of a
// document that cannot be opened and the closing message after it name the
// same file).
std::string lastProblemSaid;

void sayProblem(const FileProblem& problem) {
    const HostFailure& failure = problem.failure;
    std::string line;
    if (failure.refused)
        line = problem.path + ": " + failure.reason + ", refused";
    else
        line = "kap: " + problem.path + (failure.reason.empty() ? "" : ": " + failure.reason);
    if (line == lastProblemSaid) return;
    lastProblemSaid = line;
    sayLine(line);
}

void showMessage(const std::string& title, const std::string& text, MessageKind, const FileProblem* problem) {
    sayLine(title + ": " + text);
    if (problem != nullptr) {
        sayProblem(*problem);
    } else {
        lastProblemSaid.clear();
    }
}

void showFindings(const std::vector<std::string>& findings, const std::string& summary) {
    for (const std::string& finding : findings) sayLine(finding);
    sayLine(summary);
}

bool showAnswer(const std::string& text) {
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written;
}

}  // namespace

Host platformHost(int argc, char** argv) {
    Host host;
    CommandLine commandLine;
    for (int i = 1; i < argc; ++i) commandLine.arguments.emplace_back(argv[i]);
    commandLine.count = static_cast<std::int32_t>(commandLine.arguments.size());
    // A pipe whose reader has gone makes a write fail, which the run reports,
    // instead of ending the process without a word.
    // SIGINT and SIGTERM first remove a named new file.
    host.initHost = [] {
        std::signal(SIGPIPE, SIG_IGN);
        removeNamedFilesOn(SIGINT);
        removeNamedFilesOn(SIGTERM);
    };
    host.commandLineArguments = [commandLine] { return commandLine; };
    host.selectSourceFile = selectSourceFile;
    host.showMessage = showMessage;
    host.tellProblem = sayProblem;
    host.showFindings = showFindings;
    host.showAnswer = showAnswer;
    auto sandbox = std::make_shared<Sandbox>();
    host.openFile = [sandbox](const std::string& path, OpenMode mode, FileHandle& handle) {
        return openFile(sandbox->base, path, mode, handle);
    };
    // Each failure leaves the system's word for it for lastFailure.
    host.readBlock = [](FileHandle handle, char* data, std::size_t size) {
        const std::int64_t got = readBlock(handle, data, size);
        if (got < 0) noteFailure(errno);
        return got;
    };
    host.writeBlock = [](FileHandle handle, const char* data, std::size_t size) {
        return writeBlock(handle, data, size) || (noteFailure(errno), false);
    };
    host.seekFile = [](FileHandle handle, std::uint64_t offset) {
        return seekFile(handle, offset) || (noteFailure(errno), false);
    };
    host.cutFile = [](FileHandle handle, std::uint64_t length) {
        return cutFile(handle, length) || (noteFailure(errno), false);
    };
    host.syncFile = [](FileHandle handle) { return syncFile(handle) || (noteFailure(errno), false); };
    host.commitFile = [](FileHandle handle) { return commitFile(handle) || (noteFailure(errno), false); };
    host.closeFile = [](FileHandle handle) { return closeFile(handle) || (noteFailure(errno), false); };
    host.fileIdentity = [](FileHandle handle, FileIdentity& identity) {
        return fileIdentity(handle, identity) || (noteFailure(errno), false);
    };
    host.lastFailure = [] { return lastFailureOfHost; };
    host.longestPath = PATH_MAX - 1;
    // Paths go to the system as the bytes they are, whatever the file's encoding.
    host.hostText = [](const std::string& text, TextEncoding) { return text; };
    host.outputAccess = outputAccess;
    host.fileKind = fileKind;
    host.enterSandbox = [sandbox](const std::string& documentPath) { return enterSandbox(*sandbox, documentPath); };
    host.sandboxRefuses = sandboxRefuses;
    return host;
}

}  // namespace kap
