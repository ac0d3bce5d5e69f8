// The memory host: the host contract over files held in memory, for the
// browser, where there is no disk to reach, and for tests that want a whole
// conversion without one. A map from path to bytes is the whole file system;
// a folder exists when a name in the map lies in it ("examples/tour/x.txt"
// lies in "examples/tour" and in "examples") or when addFolder made it.
//
// It is a sandbox from the start: every path counts from its one root (from
// the document's folder once enterSandbox was called) and must stay inside,
// so an absolute path, a path whose ".." steps out (even to come back) and a
// folder opened as a file are refused, and a name that is not in the map is
// missing. Nothing else exists. Each refusal is kept in `refusals`, and
// every message, problem and finding the run tells is kept too.
//
// The rules of the disk hosts hold here too: a read open takes an existing
// file only; the output is written to a new file beside and only commitFile
// puts it in place (a close without commit leaves the previous bytes, and a
// new output appears only on commit); a missing output in an existing
// folder is made. Every file has an index of its own, its identity, so the
// channels' conflicts work as on a disk. Files held open are held as records:
// a handle reads the bytes it opened, whatever replaces them meanwhile.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace kap {

// One file: its bytes and what makes it this file.
struct MemoryFile {
    std::string bytes;
    std::uint64_t index = 0;    // unique among the host's files, never reused
    std::int64_t modified = 0;  // the host's clock at its last change
    std::int32_t readers = 0;   // read opens that hold it
    bool replacing = false;     // an output open holds it, to be replaced
};

// One open file. An output open (and only an output open) writes `fresh`,
// which replaces `file` (or, for a new output, is made at `path`) on commit.
struct MemoryOpen {
    std::string path;  // the file's name in the map
    std::shared_ptr<MemoryFile> file;
    std::shared_ptr<MemoryFile> fresh;
    std::uint64_t position = 0;
};

// A message as the run showed it.
struct MemoryMessage {
    std::string title;
    std::string text;
    MessageKind kind = MessageKind::information;
    bool hasProblem = false;
    FileProblem problem;
};

// The host and everything it holds. Its functions point into the record, so
// it is set up in place by setUpMemoryHost and never copied or moved.
struct MemoryHost {
    MemoryHost() = default;
    MemoryHost(const MemoryHost&) = delete;
    MemoryHost& operator=(const MemoryHost&) = delete;

    Host host;

    // The file system: names from the root, without "." or ".." or empty names.
    std::map<std::string, std::shared_ptr<MemoryFile>> files;
    std::set<std::string> folders;  // made by addFolder; the files imply more
    std::map<std::intptr_t, MemoryOpen> open;
    std::string base;         // the folder paths count from: "" for the root
    bool baseLost = false;    // enterSandbox found no folder: every open fails
    std::uint64_t nextIndex = 1;
    std::intptr_t nextHandle = 1;
    std::int64_t clock = 0;

    // What the run was given and what it said.
    CommandLine commandLine;
    std::string dialogAnswer;  // what the file choice "chooses"; empty is a cancel
    std::vector<std::string> dialogTitles;
    std::vector<MemoryMessage> messages;
    std::vector<FileProblem> told;         // problems no message carried
    std::vector<std::string> findings;     // --check's lines, the summary last
    std::vector<std::string> refusals;  // the paths refused, as the run named them
    HostFailure failure;                // why the last operation that failed failed
    std::vector<std::string> committed;  // the names commitFile put a new file at, in turn
};

// Fills `memory.host` with the memory host's operations; `arguments` become
// the command line. The files may be added before or after.
void setUpMemoryHost(MemoryHost& memory, std::vector<std::string> arguments);

// A path's name in the map: "." and empty names dropped, ".." stepping back
// a name; empty text when the path is empty, absolute, or steps above the
// root.
std::string memoryName(const std::string& path);

// Puts `bytes` at `path` (counted from the root), replacing a file there.
// False, changing nothing, when the path has no name in the map, names a
// folder, or lies beneath a file.
bool addFile(MemoryHost& memory, const std::string& path, std::string bytes);

// Makes the folder `path` (and those above it). False when it has no name
// in the map or a file stands at it or above it.
bool addFolder(MemoryHost& memory, const std::string& path);

// Takes the file at `path` out of the map; an open handle keeps reading it.
// False when there was none.
bool removeFile(MemoryHost& memory, const std::string& path);

// The bytes of the file at `path`, or null when there is none.
const std::string* fileBytes(const MemoryHost& memory, const std::string& path);

// Whether `name` (a name in the map, "" for the root) is a folder.
bool folderExists(const MemoryHost& memory, const std::string& name);

}  // namespace kap
