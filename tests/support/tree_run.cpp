/*
 * Puts a tree of files on real disk or on the memory host, runs the program or its check over it,
 * and turns the outcome into text and a new tree. Both hosts are read back in one form, folders
 * included, so a run on one can be compared with a run on the other. A run sets up its host, wraps
 * the file operations, then replaces the remaining host functions, and only then starts the
 * program. Beside that stand the comparison, ready-made trees, and a pair of functions that take
 * text apart into lines and join it with another terminator.
 */
#include "support/tree_run.h"

#include <algorithm>
#include <filesystem>

#include "app/options.h"
#include "convert/check.h"
#include "host/memory/memory_host.h"
#include "support/failing_host.h"

namespace kap::test {
namespace {

namespace fs = std::filesystem;


// Names must not be empty, since the last character decides between folder and file. Parent
// folders are made for each file, so a tree need not list them.
void writeTree(const fs::path& root, const FileTree& files) {
    for (const auto& [name, bytes] : files) {
        const fs::path path = root / name;
        if (name.back() == '/') {
            fs::create_directories(path);
            continue;
        }
        fs::create_directories(path.parent_path());
        writeFile(path.string(), bytes);
    }
}

// Folders get entries of their own with the slash at the end, so an empty folder that a run makes
// or removes shows as a difference.
FileTree readTree(const fs::path& root) {
    FileTree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().lexically_relative(root).string();
        if (it->is_directory())
            tree[name + "/"] = "";
        else
            tree[name] = readFile(it->path().string());
    }
    return tree;
}

// The refused flag goes into the text, so two problems with the same path and reason still compare
// as different when only one was a refusal.
std::string problemText(const FileProblem& problem) {
    return (problem.failure.refused ? "refused " : "problem ") + problem.path + ": " + problem.failure.reason;
}

void placeTree(MemoryHost& memory, const FileTree& files) {
    for (const auto& [name, bytes] : files) {
        if (name.back() == '/')
            addFolder(memory, name);
        else
            addFile(memory, name, bytes);
    }
}

// Gives the folders that the files' names imply as well as the recorded ones, as readTree would
// find them on disk.
FileTree treeOf(const MemoryHost& memory) {
    FileTree tree;
    for (const std::string& folder : memory.folders) tree[folder + "/"] = "";
    for (const auto& [name, file] : memory.files) {
        tree[name] = file->bytes;
        // Walks up one folder at a time: "a/b/c.txt" adds "a/b/", then "a/", and stops when no
        // slash is left.
        for (std::string at = name; at.find('/') != std::string::npos;) {
            at = at.substr(0, at.rfind('/'));
            tree[at + "/"] = "";
        }
    }
    return tree;
}

// Messages and problems as the runs are compared by.
void recordSaying(Host& host, std::vector<std::string>& said) {
    // Both functions keep a reference to `said`, so it must live as long as the host may call
    // them.
    host.tellProblem = [&said](const FileProblem& problem) { said.push_back(problemText(problem)); };
    host.showMessage = [&said](const std::string& title, const std::string& text, MessageKind kind,
                               const FileProblem* problem) {
        // The kind is part of the line, so runs that differ only in it count as different;
        // Message's own comparison leaves it out.
        said.push_back(title + ": " + text + " (" + std::to_string(static_cast<int>(kind)) + ")");
        if (problem != nullptr) said.push_back(problemText(*problem));
    };
}

TreeRun runInMemory(const FileTree& files, const TreeRunOptions& options) {
    TreeRun run;
    MemoryHost memory;
    setUpMemoryHost(memory, options.arguments);
    placeTree(memory, files);
    FileFaults faults;
    faults.readCap = options.readCap;
    faults.mayOpen = options.mayOpen;
    wrapFileOperations(memory.host, faults);
    // Set after the wrapping, so this answer is the one the run gets.
    if (options.decidedFirst) memory.host.cutsBack = [](FileHandle) { return false; };
    recordSaying(memory.host, run.said);
    run.exitCode = runProgram(memory.host, ProgramForm::commandLine);
    // Recorded as something said, so that differenceOf reports it like any other difference. Only
    // the memory host's run looks for this.
    if (!memory.open.empty()) run.said.push_back("a file was left open");
    run.after = treeOf(memory);
    return run;
}

}  // namespace

TreeRun runTree(const FileTree& files, const TreeRunOptions& options) {
    if (options.inMemory) return runInMemory(files, options);
    TempDir dir;
    writeTree(dir.path, files);
    TreeRun run;
    {
        // Lives only as long as this block: the current directory is put back before the folder is
        // read and, on return, removed.
        InFolder inside(dir.path);
        TestHost testHost;
        setUpTestHost(testHost, options.arguments);
        FileFaults faults;
        faults.readCap = options.readCap;
        faults.mayOpen = options.mayOpen;
        wrapFileOperations(testHost.host, faults);
        if (options.decidedFirst) testHost.host.cutsBack = [](FileHandle) { return false; };
        // Problems told and messages shown, in the order they came.
        recordSaying(testHost.host, run.said);
        run.exitCode = runProgram(testHost.host, ProgramForm::commandLine);
    }
    run.after = readTree(dir.path);
    return run;
}

std::string differenceOf(const TreeRun& a, const TreeRun& b, const std::string& input) {
    return differenceOf(a, b, std::vector<std::string>{input});
}

// Stops at the first difference, in the order exit code, sayings, files. The files named in
// `inputs` are passed over on both sides, even when one run lacks them.
std::string differenceOf(const TreeRun& a, const TreeRun& b, const std::vector<std::string>& inputs) {
    auto given = [&inputs](const std::string& name) {
        return std::find(inputs.begin(), inputs.end(), name) != inputs.end();
    };
    if (a.exitCode != b.exitCode) return "exit code " + std::to_string(a.exitCode) + " against " + std::to_string(b.exitCode);
    // The order counts too: the same lines in another order are a difference. Both lists are given
    // whole.
    if (a.said != b.said) {
        std::string said = "said:";
        for (const std::string& line : a.said) said += "\n  " + line;
        said += "\nagainst:";
        for (const std::string& line : b.said) said += "\n  " + line;
        return said;
    }
    for (const auto& [name, bytes] : a.after) {
        if (given(name)) continue;
        auto other = b.after.find(name);
        if (other == b.after.end()) return name + " is only in the first";
        if (other->second != bytes) return name + " differs";
    }
    // Names present in both were compared above, so only those missing from the first are left to
    // find.
    for (const auto& [name, bytes] : b.after)
        if (!given(name) && a.after.count(name) == 0) return name + " is only in the second";
    return {};
}

// Broken rules are added as lines after "exit N", so a caller that compares the whole text sees
// them. The memory host is checked for more: opens for output, messages and files left open.
std::string checkTree(const FileTree& files, const std::string& document,
                      const std::function<std::size_t(std::size_t)>& readCap, bool inMemory) {
    if (inMemory) {
        MemoryHost memory;
        setUpMemoryHost(memory, {});
        placeTree(memory, files);
        // Taken from the host and not from `files`, which may leave out parent folders: a lone
        // "a/b.txt" reads back with "a/" beside it.
        const FileTree before = treeOf(memory);
        FileFaults faults;
        faults.readCap = readCap;
        wrapFileOperations(memory.host, faults);
        const CheckResult findings = checkDocumentCounted(memory.host, document);
        std::string report = checkReport(document, findings) + "exit " + std::to_string(checkExitCode(findings));
        // Rewriting a file with the same bytes would leave the trees equal, so opens for output
        // are counted as well.
        if (treeOf(memory) != before || faults.outputOpens > 0) report += "\nthe check changed the files";
        if (!memory.messages.empty()) report += "\nthe check showed a message";
        if (!memory.open.empty()) report += "\nthe check left a file open";
        return report;
    }
    TempDir dir;
    writeTree(dir.path, files);
    const FileTree before = readTree(dir.path);
    std::string report;
    {
        InFolder inside(dir.path);
        TestHost testHost;
        setUpTestHost(testHost, {});
        FileFaults faults;
        faults.readCap = readCap;
        wrapFileOperations(testHost.host, faults);
        const CheckResult findings = checkDocumentCounted(testHost.host, document);
        report = checkReport(document, findings) + "exit " + std::to_string(checkExitCode(findings));
    }
    if (readTree(dir.path) != before) report += "\nthe check changed the folder";
    return report;
}

std::vector<std::pair<std::string, FileTree>> fuzzCorpusTrees() {
    static const char* const names[] = {"doc.txt", "a.txt", "b.txt", "p.png", "q.jpg"};
    std::vector<std::pair<std::string, FileTree>> trees;
    for (const auto& entry : fs::directory_iterator(fs::path(KAP_SOURCE_DIR) / "tests/fuzz/corpus")) {
        // The limit of 5 is the length of `names`, which keeps the index below in range. An input
        // with fewer parts gives a tree with fewer files.
        const std::vector<std::string> parts = splitParts(readFile(entry.path().string()), 5);
        FileTree tree;
        for (std::size_t i = 0; i < parts.size(); ++i) tree[names[i]] = parts[i];
        trees.emplace_back(entry.path().filename().string(), std::move(tree));
    }
    // A directory is listed in no particular order; sorting by name makes the order the same each
    // time.
    std::sort(trees.begin(), trees.end());
    return trees;
}

FileTree tourTree() {
    FileTree tree;
    const fs::path tour = fs::path(KAP_SOURCE_DIR) / "examples/tour";
    for (const auto& entry : fs::directory_iterator(tour))
        if (entry.is_regular_file()) tree["examples/tour/" + entry.path().filename().string()] = readFile(entry.path());
    // The slash makes this an empty folder, there before the run starts.
    tree["build/"] = "";
    return tree;
}

// "a\r\n\nb" gives "a", an empty line and "b": CR LF counts as one end, the LF after it as
// another.
std::vector<std::string> splitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r' || c == '\0') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
            lines.push_back(line);
            line.clear();
            open = false;
            continue;
        }
        line += c;
        open = true;
    }
    // Text after the last terminator is a line too; without such text nothing is added, so empty
    // input gives no lines.
    if (open) lines.push_back(line);
    return lines;
}

// An empty last line is lost without the final terminator: "a" and "" joined by LF give "a\n",
// which splitLines reads as one line. No lines give empty text, whatever `finalTerminator` says.
std::string joinLines(const std::vector<std::string>& lines, const std::string& terminator, bool finalTerminator) {
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        bytes += lines[i];
        if (i + 1 < lines.size() || finalTerminator) bytes += terminator;
    }
    return bytes;
}

}  // namespace kap::test
