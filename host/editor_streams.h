// What a program that an editor starts needs of the system beyond the host
// contract: the bytes of standard input and output, which carry the editor's
// messages, and the names in a folder, for completing a path as it is
// typed. Only the POSIX host has them: the Windows program has no console
// streams an editor could count on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kap {

// Makes standard output safe to write to an editor that may go away: a
// write to a pipe without a reader then fails instead of ending the process.
void prepareEditorStreams();

// Reads up to `size` bytes of standard input: the count read (possibly
// fewer than asked), 0 at its end, -1 when the read failed. An interrupted
// read is tried again.
std::int64_t readStandardInput(char* data, std::size_t size);

// Writes all `size` bytes to standard output, or returns false (the reader
// has gone, or the write failed); then any part may have been written.
bool writeStandardOutput(const char* data, std::size_t size);

// The process's current folder, absolute; empty text when it cannot be told.
std::string currentFolder();

struct FolderEntry {
    std::string name;
    bool folder = false;  // a folder, or a link to one
};

// The names in the folder `path` (bytes, unchanged; relative to the current
// directory), without "." and "..", in no particular order, at most `limit`
// of them; none when it cannot be read. Nothing in it is opened.
std::optional<std::vector<FolderEntry>> listFolder(const std::string& path, std::size_t limit);

}  // namespace kap
