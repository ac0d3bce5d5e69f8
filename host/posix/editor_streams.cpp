/*
 * Raw descriptor and folder calls for an editor's process: blocks in and out over the standard
 * streams, the working folder, and folder listings. Failures come back as values: -1, false, empty
 * text or nullopt. prepareEditorStreams must run before the first write for a vanished reader to
 * be reported that way.
 */
#include "host/editor_streams.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace kap {

// With the signal ignored, writing to a closed pipe fails with EPIPE, so writeStandardOutput
// returns false instead of the process dying.
void prepareEditorStreams() { std::signal(SIGPIPE, SIG_IGN); }

std::int64_t readStandardInput(char* data, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, data, size);
        // May be fewer bytes than asked for; 0 is the end of input.
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

bool writeStandardOutput(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

std::string currentFolder() {
    std::string folder(4096, '\0');
    for (;;) {
        if (::getcwd(folder.data(), folder.size()) != nullptr) {
            folder.resize(std::char_traits<char>::length(folder.c_str()));
            return folder;
        }
        // Doubling from 4096, the last size tried is 2 MiB.
        if (errno != ERANGE || folder.size() > (1u << 20)) return {};
        folder.resize(folder.size() * 2);
    }
}

// Stops silently at `limit` entries, in the order the system gives them; an empty path lists the
// current folder.
std::optional<std::vector<FolderEntry>> listFolder(const std::string& path, std::size_t limit) {
    DIR* folder = ::opendir(path.empty() ? "." : path.c_str());
    if (folder == nullptr) return std::nullopt;
    std::vector<FolderEntry> entries;
    const int fd = ::dirfd(folder);
    while (entries.size() < limit) {
        const dirent* entry = ::readdir(folder);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            // Only looked at, never opened: a link to a folder completes as one.
            struct stat status {};
            // Flags 0 follow the link; a dangling one fails and stays a non-folder.
            isFolder = ::fstatat(fd, name.c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode);
        }
        entries.push_back({name, isFolder});
    }
    ::closedir(folder);
    return entries;
}

}  // namespace kap
