// The POSIX host: a command-line program. Messages go to standard error, the
// file choice is a prompt on the terminal, and the file channels are plain
// descriptors with open-file-description locks standing in for Windows' share
// modes. This is its door: every operation of host.h, each file opened as
// the sandbox (sandbox.cpp) and the output written beside (replacement.cpp)
// allow.
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/posix/internal.h"
#include "host/terminal_text.h"

namespace kap::posix {

// ---- Why an operation failed -------------------------------------------------

namespace {

const char* refusalReason = nullptr;
const char* failureReason = nullptr;
HostFailure lastFailureOfHost;

}  // namespace

bool refuse(const char* reason) {
    refusalReason = reason;
    errno = refused;
    return false;
}

bool failBecause(const char* reason) {
    failureReason = reason;
    return false;
}

HostFailure failureOf(int error) {
    HostFailure failure;
    if (error == refused && refusalReason != nullptr)
        failure = HostFailure{true, refusalReason};
    else if (failureReason != nullptr)
        failure = HostFailure{false, failureReason};
    else
        failure = HostFailure{false, error == 0 ? std::string() : std::strerror(error)};
    clearReasons();
    return failure;
}

void clearReasons() {
    refusalReason = nullptr;
    failureReason = nullptr;
}

void closeQuietly(int fd) {
    const int error = errno;
    ::close(fd);
    errno = error;
}

// A lock held by another process makes the open fail, as a sharing conflict
// does on Windows; a file system without such locks simply goes without.
bool lockWholeFile(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    return errno != EAGAIN && errno != EACCES;
}

namespace {

void noteFailure(int error) { lastFailureOfHost = failureOf(error); }

constexpr const char* heldElsewhere = "held open elsewhere, by this run or another program";

// ---- Reading ---------------------------------------------------------------

// Read-only opens take regular files only, and open nothing else: a FIFO or
// a device is seen for what it is before it is opened. O_NONBLOCK stays on:
// real files read the same with it, while a kernel file that only looks
// regular (/proc/kmsg) gives a failed read, the end of the file, instead of
// waiting forever.
bool openForReading(const PathBase& base, const std::string& path, FileHandle& handle) {
    struct stat info {};
    const int reached = reach(base, path, info);
    if (reached < 0) return false;
    if (!S_ISREG(info.st_mode)) {
        ::close(reached);
        return failBecause(kindOf(info));
    }
    const int fd = reopen(base, path, reached, info, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    closeQuietly(reached);
    if (fd < 0) return false;
    if (!lockWholeFile(fd, F_RDLCK)) {
        ::close(fd);
        return failBecause(heldElsewhere);
    }
    handle.value = fd;
    return true;
}

// ---- The output ------------------------------------------------------------

// Outputs written through a descriptor the process already held: at its
// position, never cut (it may hold what came before, or append). Fixed in
// number, as the replacements are.
int throughDescriptors[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

bool writtenThrough(FileHandle handle) {
    for (const int fd : throughDescriptors)
        if (fd >= 0 && fd == descriptor(handle)) return true;
    return false;
}

void forgetThrough(FileHandle handle) {
    for (int& fd : throughDescriptors)
        if (fd == descriptor(handle)) fd = -1;
}

// The descriptor that an output path names by its spelling alone, as the
// system's links to a process's own descriptors read (/dev/stdout is
// /proc/self/fd/1), or -1: all that can be told where /proc is missing.
int spelledDescriptor(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.size() <= prefix.size() || path.size() > prefix.size() + 9 || path.compare(0, prefix.size(), prefix) != 0)
            continue;
        int number = 0;
        for (std::size_t i = prefix.size(); i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9') return -1;
            number = number * 10 + (path[i] - '0');
        }
        return number;
    }
    return -1;
}

// A name in a folder of descriptors as the kernel spells it: decimal, no
// leading zero (it has no entry "01").
int descriptorNumber(const std::string& name) {
    if (name.empty() || name.size() > 9 || (name[0] == '0' && name.size() > 1)) return -1;
    int number = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The folders in which the kernel names this process's descriptors:
// /proc/self/fd, which /dev/fd and /proc/PID/fd are too, and
// /proc/thread-self/fd, which /proc/PID/task/TID/fd is. Held open while a
// path is compared with them: /proc numbers a folder anew each time it makes
// it again, once its cache has let it go.
struct DescriptorFolders {
    DescriptorFolders() {
        for (int i = 0; i < 2; ++i) {
            held[i] = ::open(i == 0 ? "/proc/self/fd" : "/proc/thread-self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (held[i] >= 0 && fstat(held[i], &info[i]) != 0) {
                ::close(held[i]);
                held[i] = -1;
            }
        }
    }
    DescriptorFolders(const DescriptorFolders&) = delete;
    DescriptorFolders& operator=(const DescriptorFolders&) = delete;
    ~DescriptorFolders() {
        for (const int fd : held)
            if (fd >= 0) closeQuietly(fd);
    }
    bool known() const { return held[0] >= 0 || held[1] >= 0; }
    bool holds(const std::string& folder) const {
        struct stat found {};
        if (::stat(folder.c_str(), &found) != 0) return false;
        for (int i = 0; i < 2; ++i)
            if (held[i] >= 0 && found.st_dev == info[i].st_dev && found.st_ino == info[i].st_ino) return true;
        return false;
    }
    int held[2] = {-1, -1};
    struct stat info[2] {};
};

// The descriptor of this process that an output path leads to, however it
// is spelt (//dev/stdout, /dev/./stdout, /proc/PID/fd/1, a relative path, a
// link of one's own to /dev/stderr), or -1. What decides is where the path
// goes, step by step as the kernel takes it: a number in a folder that is
// one of the process's folders of descriptors, or else, where the last name
// is a symbolic link, where its text leads from that folder. The text of a
// descriptor's own link (/proc/self/fd/1 reads "/tmp/all.rtf") is never
// reached: its folder decides first.
int namedDescriptor(const std::string& path) {
    const DescriptorFolders folders;
    if (!folders.known()) return spelledDescriptor(path);
    std::string at = path;
    // As many links as the kernel follows.
    for (int links = 0; links <= 40; ++links) {
        const std::size_t slash = at.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
        const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
        if (const int number = descriptorNumber(name); number >= 0 && folders.holds(folder)) return number;
        struct stat info {};
        if (name.empty() || ::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return -1;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return -1;
        target.resize(static_cast<std::size_t>(length));
        at = target[0] == '/' ? target : at.substr(0, slash == std::string::npos ? 0 : slash + 1) + target;
    }
    return -1;
}

// An output path that leads to an open descriptor (`kap doc.txt >>all.rtf`
// with /dev/stdout, a command group's output) is written through a copy of
// that descriptor: what the file holds before stays, and what the shell
// writes after follows the document. Opening the path anew would give a
// regular file a new start at byte 0, and its replacement a new file.
bool openThrough(int named, FileHandle& handle) {
    int* slot = nullptr;
    for (int& fd : throughDescriptors)
        if (fd < 0 && slot == nullptr) slot = &fd;
    if (slot == nullptr) return false;
    const int fd = fcntl(named, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0;
    if (ok && S_ISDIR(info.st_mode)) ok = failBecause(kindOf(info));
    if (ok && S_ISREG(info.st_mode)) ok = lockWholeFile(fd, F_WRLCK) || failBecause(heldElsewhere);
    if (!ok) {
        closeQuietly(fd);
        return false;
    }
    *slot = fd;
    handle.value = fd;
    return true;
}

// A FIFO is opened write-only, and only when another process reads it:
// held read-write, the run would be a reader itself and hang once the pipe
// is full with nobody else reading.
bool openPipe(const PathBase& base, const std::string& path, int reached, const struct stat& info,
              FileHandle& handle) {
    const int fd = reopen(base, path, reached, info, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        closeQuietly(fd);
        return false;
    }
    handle.value = fd;
    return true;
}

// The output. Its type is looked at before it is opened: a folder fails, a
// FIFO is opened as a pipe, a device read-write as it stands. A regular file
// stays open read-write (and locked) for the whole run, so no other channel
// can open it and a read-only file fails as before; it is replaced, or
// written in place where a replacement would change what it is: a second
// hard link (a new file would split them), an owner or group the new file
// could not take, a folder that takes no new file. Beneath a folder only a
// regular file is reached at all, and one with other names is replaced with
// what it can keep: written in place, it would change what they name,
// wherever they are.
bool openForWriting(const PathBase& base, const std::string& path, FileHandle& handle) {
    if (!base.beneath)
        if (const int named = namedDescriptor(path); named >= 0 && fcntl(named, F_GETFD) != -1)
            return openThrough(named, handle);
    struct stat info {};
    const int reached = reach(base, path, info);
    // A sandbox without its folder fails as the folder's open did.
    const bool missing = reached < 0 && errno == ENOENT && !(base.beneath && base.folder < 0);
    if (reached < 0) return missing && makeReplacement(base, path, -1, info, true, handle) == Beside::made;
    if (S_ISDIR(info.st_mode)) {
        ::close(reached);
        return failBecause(kindOf(info));
    }
    if (S_ISFIFO(info.st_mode)) {
        const bool opened = openPipe(base, path, reached, info, handle);
        closeQuietly(reached);
        return opened;
    }
    const int fd = reopen(base, path, reached, info, O_RDWR | O_CLOEXEC | O_NOCTTY);
    closeQuietly(reached);
    if (fd < 0) return false;
    bool ok = !S_ISREG(info.st_mode) || lockWholeFile(fd, F_WRLCK) || failBecause(heldElsewhere);
    if (ok && S_ISREG(info.st_mode) && (info.st_nlink == 1 || base.beneath)) {
        switch (makeReplacement(base, path, fd, info, info.st_nlink == 1, handle)) {
            case Beside::made: return true;
            // Written in place, but never over other names.
            case Beside::impossible: ok = info.st_nlink == 1; break;
            case Beside::failed: ok = false; break;
        }
    }
    if (!ok) {
        closeQuietly(fd);
        return false;
    }
    handle.value = fd;
    return true;
}

bool openFile(const PathBase& base, const std::string& path, OpenMode mode, FileHandle& handle) {
    errno = 0;
    clearReasons();
    const bool opened =
        mode == OpenMode::outputWrite ? openForWriting(base, path, handle) : openForReading(base, path, handle);
    if (!opened) noteFailure(errno);
    return opened;
}

// ---- Block operations --------------------------------------------------------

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

// Both runs in one writev; what a short write leaves goes out by plain
// writes, from where it stopped.
bool writeBlocks(FileHandle handle, const char* first, std::size_t firstSize, const char* second,
                 std::size_t secondSize) {
    iovec parts[2] = {{const_cast<char*>(first), firstSize}, {const_cast<char*>(second), secondSize}};
    ssize_t n;
    do n = ::writev(descriptor(handle), parts, 2);
    while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    const auto done = static_cast<std::size_t>(n);
    if (done < firstSize)
        return writeBlock(handle, first + done, firstSize - done) && writeBlock(handle, second, secondSize);
    return writeBlock(handle, second + (done - firstSize), secondSize - (done - firstSize));
}

bool seekFile(FileHandle handle, std::uint64_t offset) {
    return ::lseek(descriptor(handle), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool cutFile(FileHandle handle, std::uint64_t length) {
    if (writtenThrough(handle)) return true;
    struct stat info {};
    if (fstat(descriptor(handle), &info) != 0) return false;
    if (!S_ISREG(info.st_mode)) return true;
    return ::ftruncate(descriptor(handle), static_cast<off_t>(length)) == 0;
}

bool cutsBack(FileHandle handle) {
    if (writtenThrough(handle)) return false;
    struct stat info {};
    return fstat(descriptor(handle), &info) == 0 && S_ISREG(info.st_mode);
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

bool commitFile(FileHandle handle) {
    if (isReplacement(handle)) return commitReplacement(handle);
    forgetThrough(handle);
    return closeDescriptor(descriptor(handle));
}

bool closeFile(FileHandle handle) {
    if (isReplacement(handle)) return dropReplacement(handle);
    forgetThrough(handle);
    return closeDescriptor(descriptor(handle));
}

// An output being written beside is the existing file it will replace, or,
// for a new output, the new file itself.
bool fileIdentity(FileHandle handle, FileIdentity& identity) {
    const int existing = existingFileOf(handle);
    struct stat info {};
    if (fstat(existing >= 0 ? existing : descriptor(handle), &info) != 0) return false;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.index = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    identity.modifiedFraction = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    identity.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec);
    identity.changedFraction = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
    return true;
}

// ---- Looked up without opening -------------------------------------------------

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

// ---- What the user sees ------------------------------------------------------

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

void showFindings(const std::vector<std::string>& findings, const std::string& summary, MessageKind) {
    for (const std::string& finding : findings) sayLine(finding);
    sayLine(summary);
}

// Whether standard output was closed when the program started: /dev/null
// stands in for it since, and an answer written there reached nobody.
bool standardOutputWasClosed = false;

bool showAnswer(const std::string& text) {
    if (standardOutputWasClosed) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written;
}

// A program started with 0, 1 or 2 closed (by cron, a daemon, a launcher)
// would get them back from its first opens: the output opened as
// descriptor 2 takes every message into the document. /dev/null on each
// closed one keeps them taken, as careful daemons do; where it cannot be
// opened (a bare chroot), a pipe without its other end stands in (reads
// find the end, writes fail), and a process that cannot even have that
// ends before it opens anything.
void holdStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) standardOutputWasClosed = true;
        // The lower ones are open by now, so the lowest free descriptor is `fd`.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) {
            int ends[2];
            if (::pipe(ends) != 0) ::_exit(1);
            opened = ends[fd == 0 ? 0 : 1];
            if (const int other = ends[fd == 0 ? 1 : 0]; other != fd) ::close(other);
        }
        if (opened != fd) {
            if (::dup2(opened, fd) != fd) ::_exit(1);
            ::close(opened);
        }
    }
}

}  // namespace
}  // namespace kap::posix

namespace kap {

Host platformHost(int argc, char** argv) {
    using namespace posix;
    // Before anything else opens a file.
    holdStandardDescriptors();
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
    host.writeBlocks = [](FileHandle handle, const char* first, std::size_t firstSize, const char* second,
                          std::size_t secondSize) {
        return writeBlocks(handle, first, firstSize, second, secondSize) || (noteFailure(errno), false);
    };
    host.seekFile = [](FileHandle handle, std::uint64_t offset) {
        return seekFile(handle, offset) || (noteFailure(errno), false);
    };
    host.cutFile = [](FileHandle handle, std::uint64_t length) {
        return cutFile(handle, length) || (noteFailure(errno), false);
    };
    host.cutsBack = cutsBack;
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
