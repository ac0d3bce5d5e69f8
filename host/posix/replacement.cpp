// The output written beside and put in place. A regular output is never
// written where it stands: the new document goes to a new file in the
// folder of the final target, and only a commit, after the run has written
// and synced every byte, renames it over the target in one step. The new
// file is unnamed (O_TMPFILE) while it is written, so even a killed process
// leaves nothing behind; it gets a hidden name just before the rename. Where
// the file system has no unnamed files it is a hidden, uniquely named file
// from the start, which SIGINT and SIGTERM remove.
//
// The new file takes the existing one's owner, group and permission bits,
// as careful editors do when they save. Where it cannot take the owner or
// the group (another user's file, a group this user is not in), the output
// is written in place instead, as it is where the folder takes no new file;
// where the folder refuses the rename itself (a sticky folder such as /tmp,
// and a file of another user), the new document is copied into the existing
// file at the commit.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/posix/internal.h"

namespace kap::posix {
namespace {

// A new document on its way to the output path. A run has one; a test
// process runs many, one after another. Fixed in number, because the signal
// handler reads them.
struct Replacement {
    bool inUse = false;
    int file = -1;    // the new file, where the bytes go (the handle's descriptor)
    int target = -1;  // the existing file, held read-write for the whole run; -1 for a new output
    int folder = -1;  // the final target's folder
    bool inPlaceAllowed = false;  // the existing file may take the new document in place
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

// Removes the new file's hidden name. In a sticky folder only its owner may,
// and the new file may have been given the existing one's owner: it is taken
// back first (this user could give it away, so it may take it back).
void removeHidden(Replacement& r) {
    if (!r.named) return;
    if (unlinkat(r.folder, r.temporary, 0) != 0 && errno == EPERM &&
        fchownat(r.folder, r.temporary, geteuid(), getegid(), AT_SYMLINK_NOFOLLOW) == 0)
        unlinkat(r.folder, r.temporary, 0);
    r.named = 0;
}

// Keeps errno: why the replacement failed is still to be told.
void release(Replacement& r) {
    const int error = errno;
    removeHidden(r);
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

// Gives the new file the existing one's owner and group: both where this
// user may give a file away (root), else the group alone, where this user is
// in it. True when the new file has both; `made` is then what it is.
bool keepOwners(int file, const struct stat& existing, struct stat& made) {
    if (fstat(file, &made) != 0) return false;
    if (made.st_uid == existing.st_uid && made.st_gid == existing.st_gid) return true;
    if (fchown(file, existing.st_uid, existing.st_gid) != 0)
        (void)!fchown(file, static_cast<uid_t>(-1), existing.st_gid);
    return fstat(file, &made) == 0 && made.st_uid == existing.st_uid && made.st_gid == existing.st_gid;
}

// The new document copied over the existing file from its first byte; the
// file is then cut to its length and synced. The new file's name goes
// first: the bytes stay on its descriptor.
bool copyInPlace(Replacement& r) {
    const int from = openat(r.folder, r.temporary, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    removeHidden(r);
    if (from < 0) return false;
    std::vector<char> buffer(1 << 20);
    off_t at = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = pread(from, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t put = 0; ok && put < got;) {
            const ssize_t n = pwrite(r.target, buffer.data() + put, static_cast<std::size_t>(got - put), at + put);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) put += n;
        }
        if (!ok) break;
        at += got;
    }
    ok = ok && ftruncate(r.target, at) == 0 && (fdatasync(r.target) == 0 || errno == EINVAL);
    closeQuietly(from);
    return ok;
}

}  // namespace

Beside makeReplacement(const PathBase& base, const std::string& path, int target, const struct stat& existing,
                       bool inPlaceAllowed, FileHandle& handle) {
    Replacement* free = nullptr;
    for (Replacement& r : replacements)
        if (!r.inUse && free == nullptr) free = &r;
    std::string folder;
    std::string name;
    if (free == nullptr || !finalTarget(base, path, folder, name)) return Beside::failed;
    Replacement& r = *free;
    r.inUse = true;
    r.name = name;
    r.folder = resolve(base, folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
        // The bits first: only the owner may set them (root too, without
        // CAP_FOWNER), and the new file is this user's until it is given
        // away. A chown clears the set-user-ID and set-group-ID bits, which
        // are then set again where they may be.
        const mode_t mode = existing.st_mode & 07777;
        if (fchmod(r.file, mode) != 0) {
            closeQuietly(r.file);
            release(r);
            return Beside::failed;
        }
        struct stat made {};
        bool kept = keepOwners(r.file, existing, made);
        if (kept && (made.st_mode & 07777) != mode) kept = fchmod(r.file, mode) == 0;
        if (!kept && inPlaceAllowed) {
            ::close(r.file);
            release(r);
            return Beside::impossible;
        }
    }
    r.target = target;
    r.inPlaceAllowed = inPlaceAllowed;
    handle.value = r.file;
    return Beside::made;
}

bool isReplacement(FileHandle handle) { return replacementOf(handle) != nullptr; }

int existingFileOf(FileHandle handle) {
    const Replacement* r = replacementOf(handle);
    return r == nullptr ? -1 : r->target;
}

// The new file is closed (a close error still counts), named, renamed over
// the target, and the folder synced so that the rename itself lasts. An
// unnamed file is closed on a second descriptor of it, which is kept for the
// link: so nothing stands between the name and the rename, and a run killed
// there leaves a hidden file for the shortest time there can be. A rename
// the folder refuses (EPERM or EACCES: a sticky folder and a file of another
// user) leaves the new document to be copied in place, where that is
// allowed.
bool commitReplacement(FileHandle handle) {
    Replacement& r = *replacementOf(handle);
    const int kept = r.named ? -1 : fcntl(r.file, F_DUPFD_CLOEXEC, 0);
    bool ok = r.named || kept >= 0;
    ok = ::close(r.file) == 0 && ok;
    r.file = kept;
    ok = ok && (r.named || nameHidden(r, linkUnnamed));
    if (ok && renameat(r.folder, r.temporary, r.folder, r.name.c_str()) != 0) {
        ok = (errno == EPERM || errno == EACCES) && r.target >= 0 && r.inPlaceAllowed && copyInPlace(r);
    } else if (ok) {
        r.named = 0;
        ok = fsync(r.folder) == 0 || errno == EINVAL;
    }
    if (r.file >= 0) ::close(r.file);
    r.file = -1;
    release(r);
    return ok;
}

// A new file that was not committed is dropped: unnamed, it goes with its
// descriptor; named, it is removed.
bool dropReplacement(FileHandle handle) {
    Replacement& r = *replacementOf(handle);
    const bool closed = ::close(r.file) == 0;
    release(r);
    return closed;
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

}  // namespace kap::posix
