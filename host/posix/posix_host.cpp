// The POSIX host: a command-line program. Messages go to standard error, the
// file choice is a prompt on the terminal, and the file channels are plain
// descriptors with open-file-description locks standing in for Windows' share
// modes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "host/host.h"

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

// Read-only opens take regular files only. O_NONBLOCK keeps the open of a
// FIFO without a writer from hanging, and it stays: real files read the same
// with it, while a kernel file that only looks regular (/proc/kmsg) gives a
// failed read, the end of the file, instead of waiting forever.
bool openForReading(const std::string& path, FileHandle& handle) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ok = ok && lockWholeFile(fd, F_RDLCK);
    if (!ok) {
        ::close(fd);
        return false;
    }
    handle.value = fd;
    return true;
}

// The output: created when missing, never emptied here (the writer cuts it
// to the new length when it finishes). Any path that can be opened for
// writing is taken, devices included; a folder fails in open itself. A FIFO
// (a named pipe, or /dev/stdout on a pipe) is opened again write-only, and
// only when another process reads it: held read-write, the run would be a
// reader itself and hang once the pipe is full with nobody else reading.
bool openForWriting(const std::string& path, FileHandle& handle) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    if (ok && S_ISFIFO(info.st_mode)) {
        ::close(fd);
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return false;
        int flags = fcntl(fd, F_GETFL);
        ok = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    if (ok && S_ISREG(info.st_mode)) ok = lockWholeFile(fd, F_WRLCK);
    if (!ok) {
        ::close(fd);
        return false;
    }
    handle.value = fd;
    return true;
}

bool openFile(const std::string& path, OpenMode mode, FileHandle& handle) {
    if (mode == OpenMode::outputWrite) return openForWriting(path, handle);
    return openForReading(path, handle);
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

bool closeFile(FileHandle handle) {
    // After EINTR the descriptor is gone on Linux; retrying could close another.
    int result = ::close(descriptor(handle));
    return result == 0 || errno == EINTR;
}

bool fileIdentity(FileHandle handle, FileIdentity& identity) {
    struct stat info {};
    if (fstat(descriptor(handle), &info) != 0) return false;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.index = static_cast<std::uint64_t>(info.st_ino);
    identity.size = static_cast<std::uint64_t>(info.st_size);
    identity.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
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

void showMessage(const std::string& title, const std::string& text) {
    std::string message = title + ": " + text + "\n";
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

Host platformHost(int argc, char** argv) {
    Host host;
    CommandLine commandLine;
    for (int i = 1; i < argc; ++i) commandLine.arguments.emplace_back(argv[i]);
    commandLine.count = static_cast<std::int32_t>(commandLine.arguments.size());
    // A pipe whose reader has gone makes a write fail, which the run reports,
    // instead of ending the process without a word.
    host.initHost = [] { std::signal(SIGPIPE, SIG_IGN); };
    host.commandLineArguments = [commandLine] { return commandLine; };
    host.selectSourceFile = selectSourceFile;
    host.showMessage = showMessage;
    host.openFile = openFile;
    host.readBlock = readBlock;
    host.writeBlock = writeBlock;
    host.seekFile = seekFile;
    host.cutFile = cutFile;
    host.closeFile = closeFile;
    host.fileIdentity = fileIdentity;
    // Paths go to the system as the bytes they are, whatever the file's encoding.
    host.hostText = [](const std::string& text, TextEncoding) { return text; };
    host.outputAccess = outputAccess;
    return host;
}

}  // namespace kap
