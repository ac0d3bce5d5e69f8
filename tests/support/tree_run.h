// Whole runs over a tree of files: the files are written into a fresh
// folder, which is the current directory for the run, the program runs
// in-process with the recording test host (under the failing-disk layer,
// which can cut every read short), and what the run left is read back. Or
// the same on the memory host, where the tree is the whole file system. Two
// runs are the same when they leave the same files with the same bytes and
// tell the same messages, problems and exit code.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_host.h"

namespace kap::test {

// Relative path → bytes; a name ending in "/" is a folder.
using FileTree = std::map<std::string, std::string>;

struct TreeRun {
    int exitCode = -1;
    std::vector<std::string> said;  // every message, its problem and every told problem, in order, as text
    FileTree after;                 // every file of the folder after the run
};

struct TreeRunOptions {
    std::vector<std::string> arguments;                 // the command line
    std::function<std::size_t(std::size_t)> readCap;    // see FileFaults::readCap
    std::function<bool(const std::string&)> mayOpen;    // see FileFaults::mayOpen
    bool inMemory = false;  // on the memory host instead of real files in a temporary folder
    // The output cannot be cut back (as a pipe's): no file is read on a
    // guess of its encoding, the source and each copied file are decided
    // before they are read.
    bool decidedFirst = false;
};

// Whether two runs are the same, but for the file `input` (given to them in
// two forms); what differs, or empty text.
std::string differenceOf(const TreeRun& a, const TreeRun& b, const std::string& input = "");
// The same but for every file of `inputs`.
std::string differenceOf(const TreeRun& a, const TreeRun& b, const std::vector<std::string>& inputs);

TreeRun runTree(const FileTree& files, const TreeRunOptions& options);

// --check of `document` in the tree: the report's lines and the exit code,
// as one text ("exit N" last). Nothing may change in the folder.
std::string checkTree(const FileTree& files, const std::string& document,
                      const std::function<std::size_t(std::size_t)>& readCap = {}, bool inMemory = false);

// The trees of the fuzz corpus (tests/fuzz/corpus, each input split at "%%"
// lines into doc.txt, a.txt, b.txt, p.png, q.jpg), with their names.
std::vector<std::pair<std::string, FileTree>> fuzzCorpusTrees();

// The tour and its files, laid out as in the repository (the document is
// examples/tour/tour.txt, the output build/tour.rtf).
FileTree tourTree();

// The lines of `bytes` as the line reader splits them (LF, CR, CR LF and
// NUL end a line; a terminator at the end adds no line), and the same lines
// joined again by `terminator`, with one after the last or not.
std::vector<std::string> splitLines(const std::string& bytes);
std::string joinLines(const std::vector<std::string>& lines, const std::string& terminator, bool finalTerminator);

}  // namespace kap::test
