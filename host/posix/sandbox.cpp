// Where a run's paths start, and the sandbox's one rule. Every open of a
// path the run was given first reaches its file without opening it (an
// O_PATH descriptor, which only names it), looks at what it is, and only
// then opens that very file; in the sandbox the path is resolved beneath the
// folder by the kernel's openat2, or by a walk by hand where the kernel has
// none, and anything but a regular file is refused before it is opened (a
// device can act when it is opened, a FIFO can hang).
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/posix/internal.h"

namespace kap::posix {
namespace {

constexpr const char* loopReason = "a loop of symbolic links (or a link of the kernel's own)";
constexpr const char* tooLongReason = "a path too long to follow";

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
// are moved meanwhile. Each name is reached as itself (O_PATH, O_NOFOLLOW)
// and looked at; a symbolic link is read and its text walked in its place
// (an absolute one leads out). The last name is the descriptor already
// reached when only that is asked (O_PATH), or is opened with `flags`,
// again without following a link, so a name swapped for a link after it
// was looked at fails instead of leading outside. The kernel follows no link
// here, not even the magic ones of /proc. A step out fails with `refused`.
int openByHand(int root, const std::string& path, int flags) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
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
        if ((flags & O_PATH) != 0) {
            result = fd;
            break;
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

long openat2Beneath(int folder, const std::string& path, int flags) {
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return syscall(SYS_openat2, folder, path.c_str(), &how, sizeof how);
}

// Whether this run must go without openat2: the kernel has none (ENOSYS), or
// a seccomp filter of an older container answers for it (EPERM, which an
// open beneath a folder that was just opened gives for nothing else).
bool withoutOpenat2(int folder) {
    const long fd = openat2Beneath(folder, ".", O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return false;
    }
    return errno == ENOSYS || errno == EPERM;
}

// The folder part of `documentPath` as given, opened (its own links followed:
// it is the folder the user named), and the document's name in it. The
// document itself is not looked at: it is one more path beneath the folder.
void holdFolder(PathBase& base, const std::string& documentPath, std::string& name) {
    const std::size_t slash = documentPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : documentPath.substr(0, slash + 1);
    name = slash == std::string::npos ? documentPath : documentPath.substr(slash + 1);
    if (name.empty()) name.push_back('.');
    base.beneath = true;
    base.folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    base.heldError = base.folder < 0 ? errno : 0;
    base.byHand = base.folder >= 0 && withoutOpenat2(base.folder);
}

}  // namespace

Sandbox::~Sandbox() {
    if (base.beneath && base.folder >= 0) ::close(base.folder);
}

const char* kindOf(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    return "not a regular file";
}

// Beneath a folder the kernel's openat2 resolves the path and refuses any
// step out of the folder (by "..", an absolute path or a symbolic link) and
// /proc's magic links, which lead straight to a file. EAGAIN is its word for
// a rename anywhere in the system during a walk through "..": on a busy
// system a path with many of them may never get through, and the walk by
// hand, which needs no such calm, takes over. A loop of links or a path too
// long to resolve is refused: what cannot be followed to its end cannot be
// shown to stay inside.
int resolve(const PathBase& base, const std::string& path, int flags) {
    if (!base.beneath) return ::open(path.c_str(), flags);
    if (base.folder < 0) {
        errno = base.heldError;
        return -1;
    }
    if (!path.empty() && path[0] == '/') {
        refuse(outsideFolder);
        return -1;
    }
    long fd = -1;
    if (base.byHand) {
        fd = openByHand(base.folder, path, flags);
    } else {
        for (int attempt = 0; attempt < 4; ++attempt) {
            fd = openat2Beneath(base.folder, path, flags);
            if (fd >= 0 || errno != EAGAIN) break;
        }
        if (fd < 0 && (errno == ENOSYS || errno == EAGAIN)) fd = openByHand(base.folder, path, flags);
    }
    if (fd < 0 && errno == EXDEV) refuse(outsideFolder);
    if (fd < 0 && errno == ELOOP) refuse(loopReason);
    if (fd < 0 && errno == ENAMETOOLONG) refuse(tooLongReason);
    return static_cast<int>(fd);
}

int reach(const PathBase& base, const std::string& path, struct stat& info) {
    const int fd = resolve(base, path, O_PATH | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0) {
        closeQuietly(fd);
        return -1;
    }
    if (base.beneath && !S_ISREG(info.st_mode)) {
        ::close(fd);
        refuse(kindOf(info));
        return -1;
    }
    return fd;
}

// Without /proc the path is resolved once more, with the open's own flags: a
// file put in its place meanwhile is opened for that moment (never read or
// written: O_NONBLOCK keeps a FIFO from hanging it), seen to be another, and
// closed.
int reopen(const PathBase& base, const std::string& path, int reached, const struct stat& info, int flags) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", reached);
    int fd = ::open(self, flags);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = resolve(base, path, flags);
    if (fd < 0) return -1;
    struct stat again {};
    if (fstat(fd, &again) == 0 && again.st_dev == info.st_dev && again.st_ino == info.st_ino) return fd;
    ::close(fd);
    constexpr const char* replaced = "replaced while it was being opened";
    if (base.beneath)
        refuse(replaced);
    else
        failBecause(replaced);
    return -1;
}

// Without a folder the base stays beneath descriptor -1, where every open
// fails as the folder's open did.
std::string enterSandbox(Sandbox& sandbox, const std::string& documentPath) {
    if (sandbox.base.beneath && sandbox.base.folder >= 0) ::close(sandbox.base.folder);
    sandbox.base = PathBase{};
    std::string name;
    holdFolder(sandbox.base, documentPath, name);
    return sandbox.base.folder >= 0 ? name : documentPath;
}

// The rule of a confined open, asked of a sandbox of its own: nothing is
// opened but O_PATH descriptors, so nothing is read, and a device or a FIFO
// is not opened.
HostFailure sandboxRefuses(const std::string& documentPath, const std::string& path) {
    Sandbox probe;
    std::string name;
    holdFolder(probe.base, documentPath, name);
    if (probe.base.folder < 0) return {};
    clearReasons();
    struct stat info {};
    const int fd = reach(probe.base, path, info);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    const HostFailure failure = failureOf(errno);
    return failure.refused ? failure : HostFailure{};
}

}  // namespace kap::posix
