// The memory host: paths resolved inside its one folder, the channels'
// conflicts by identity, the output replaced only on commit, and above all
// the same conversions as on a disk: the POSIX host with real files in a
// temporary folder and the memory host with the same files give the same
// bytes, messages, exit codes and findings, fault by fault.
#include "host/memory/memory_host.h"

#include "app/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "convert/check.h"
#include "convert/conversion_driver.h"
#include "host/channel.h"
#include "support/failing_host.h"
#include "support/test_host.h"

namespace kap {
namespace {

namespace fs = std::filesystem;
using test::InFolder;
using test::TempDir;
using test::crlfLines;
using test::readFile;
using test::writeFile;

// Callers name files relative to the source tree, as in "examples/tour/tour.txt"; the
// KAP_SOURCE_DIR prefix keeps the lookup independent of the temporary folders the disk runs work
// in.
std::string sourceFile(const std::string& path) { return readFile(std::string(KAP_SOURCE_DIR) + "/" + path); }


// ---- Paths ---------------------------------------------------------------

enum Reach { opens, missing, refused };

// The path test compares these words instead of the enumerators, so a mismatch prints "missing"
// against "refused" and not two numbers. The return after the switch serves a value outside the
// three.
const char* nameOf(Reach reach) {
    switch (reach) {
        case opens: return "opens";
        case missing: return "missing";
        case refused: return "refused";
    }
    return "?";
}

// What a read open of `path` meets: a handle, nothing, or a refusal.
Reach reachOf(MemoryHost& memory, const std::string& path) {
    // A failed open returns false both for a path that is not there and for one that leads out of
    // the folder. The host's list of refusals tells them apart, and as it keeps growing from call
    // to call, its length must be taken before the open.
    const std::size_t refusals = memory.refusals.size();
    FileHandle handle;
    if (memory.host.openFile(path, OpenMode::lineRead, handle)) {
        // Closed at once, so that no handle stays behind to hold the file off when a later case
        // opens it again.
        EXPECT_TRUE(memory.host.closeFile(handle));
        return opens;
    }
    // With one refusal recorded before and still one after, the path was merely missing; with two,
    // this open was the one refused.
    return memory.refusals.size() > refusals ? refused : missing;
}

// One file two folders deep, one at the root and one folder that holds nothing. A failed ASSERT
// returns from this helper alone: the calling test goes on with an incomplete tree, its failure
// already recorded.
void addTree(MemoryHost& memory) {
    // The three bytes matter: OneFileByTwoNamesIsOneFile expects this file's identity to report a
    // size of 3.
    ASSERT_TRUE(addFile(memory, "examples/tour/x.txt", "x\r\n"));
    ASSERT_TRUE(addFile(memory, "top.txt", "top\r\n"));
    ASSERT_TRUE(addFolder(memory, "empty"));
}

// One path with two expected answers, as the same spelling starts from the root in one host and
// from examples/tour in the other.
struct PathCase {
    std::string path;
    Reach fromRoot;
    Reach inSandbox;  // confined to examples/tour, the folder of examples/tour/doc.txt
};

TEST(MemoryHostPaths, ResolveInsideTheirOneFolder) {
    // Paths are walked, not shortened as text: "gone/../top.txt" is missing because gone is.
    // Confined, "examples/../../top.txt" is missing for the same reason, since examples/tour holds
    // no examples and the walk ends before it could leave. "../tour/x.txt" is refused even where
    // it would lead back in. The length 12 keeps the NUL byte in the string (7 + 1 + 4); what
    // follows it does not count, so the path opens top.txt.
    const std::vector<PathCase> cases = {
        {"examples/tour/x.txt", opens, missing},
        {"examples//tour/./x.txt", opens, missing},
        {"examples/tour/../tour/x.txt", opens, missing},
        {"./top.txt", opens, missing},
        {std::string("top.txt\0junk", 12), opens, missing},
        {"x.txt", missing, opens},
        {"./x.txt", missing, opens},
        {"examples/tour/y.txt", missing, missing},
        {"examples/tour/x.txt/", missing, missing},
        {"top.txt/..", missing, missing},
        {"gone/../top.txt", missing, missing},
        {"", missing, missing},
        {"../top.txt", refused, refused},
        {"examples/../../top.txt", refused, missing},
        {"../tour/x.txt", refused, refused},
        {"/top.txt", refused, refused},
        {"/examples/tour/x.txt", refused, refused},
        {"examples", refused, missing},
        {"empty", refused, missing},
        {".", refused, refused},
        {"examples/tour", refused, missing},
        {"../../top.txt", refused, refused},
    };
    // Two hosts with the same tree, because entering the sandbox changes how a host resolves every
    // later path.
    MemoryHost root;
    setUpMemoryHost(root, {});
    addTree(root);
    MemoryHost confined;
    setUpMemoryHost(confined, {});
    addTree(confined);
    // The sandbox is the folder of the document, and the returned name is the document's as seen
    // from inside it. No doc.txt was added to the tree: the folder is enough to enter.
    EXPECT_EQ(confined.host.enterSandbox("examples/tour/doc.txt"), "doc.txt");
    for (const PathCase& c : cases) {
        SCOPED_TRACE("path \"" + c.path + "\"");
        EXPECT_STREQ(nameOf(reachOf(root, c.path)), nameOf(c.fromRoot));
        EXPECT_STREQ(nameOf(reachOf(confined, c.path)), nameOf(c.inSandbox));
        // The check's question gets the confined open's answer, with or
        // without the sandbox entered.
        EXPECT_EQ(root.host.sandboxRefuses("examples/tour/doc.txt", c.path).refused, c.inSandbox == refused);
        // Even in the confined host the question takes the document's path from the root,
        // "examples/tour/doc.txt", and not the "doc.txt" that enterSandbox gave back.
        EXPECT_EQ(confined.host.sandboxRefuses("examples/tour/doc.txt", c.path).refused, c.inSandbox == refused);
    }
    // Refusals keep the path as it was spelled, in the order asked. The rows before "../top.txt"
    // all open or are missing from the root, so a refused row placed above it would change this
    // expectation.
    EXPECT_EQ(root.refusals.front(), "../top.txt");
}

TEST(MemoryHostPaths, ASandboxWithoutAFolderOpensNothing) {
    MemoryHost memory;
    setUpMemoryHost(memory, {});
    addTree(memory);
    // No folder gone exists, so there is nothing to resolve from. A path that climbs out is then
    // missing rather than refused, the question to sandboxRefuses says the same, and an output
    // cannot be opened either.
    memory.host.enterSandbox("gone/doc.txt");
    EXPECT_EQ(reachOf(memory, "top.txt"), missing);
    EXPECT_EQ(reachOf(memory, "../top.txt"), missing);
    EXPECT_FALSE(memory.host.sandboxRefuses("gone/doc.txt", "../top.txt").refused);
    FileHandle handle;
    EXPECT_FALSE(memory.host.openFile("new.rtf", OpenMode::outputWrite, handle));
}

TEST(MemoryHostPaths, FilesAndFoldersCannotStandInEachOthersPlace) {
    MemoryHost memory;
    setUpMemoryHost(memory, {});
    addTree(memory);
    // A folder counts as taken whether it exists through the files in it, as examples/tour does,
    // or was added empty.
    EXPECT_FALSE(addFile(memory, "examples/tour", "a file where a folder is"));
    EXPECT_FALSE(addFile(memory, "empty", "a file where a folder is"));
    EXPECT_FALSE(addFile(memory, "top.txt/under.txt", "a file beneath a file"));
    EXPECT_FALSE(addFolder(memory, "top.txt"));
    EXPECT_FALSE(addFile(memory, "../outside.txt", "out"));
    EXPECT_FALSE(addFile(memory, "/absolute.txt", "out"));
    EXPECT_FALSE(addFile(memory, "", "no name"));
    // Adding shortens the path first, unlike opening: "." and the empty part drop out and b is
    // cancelled by the ".." after it, so the file lands at a/c.txt although no b ever existed.
    EXPECT_TRUE(addFile(memory, "./a//b/../c.txt", "c"));
    ASSERT_NE(fileBytes(memory, "a/c.txt"), nullptr);
    EXPECT_TRUE(folderExists(memory, "a"));
    EXPECT_FALSE(folderExists(memory, "a/b"));
    // "exam" is the beginning of the name examples, but a folder has to match up to a whole path
    // part.
    EXPECT_FALSE(folderExists(memory, "exam"));
    EXPECT_TRUE(folderExists(memory, "examples"));
    EXPECT_TRUE(removeFile(memory, "a/c.txt"));
    // The folder a was known only through the file in it and goes with that file. A folder that
    // has to outlast its files needs addFolder.
    EXPECT_FALSE(folderExists(memory, "a"));
}

TEST(MemoryHostPaths, OutputAccessIsLookedUpAsTheOpenWouldMeetIt) {
    // The answer depends on where the walk stops. In "gone/../new.rtf" it stops at a folder that
    // is not there, so noFolder, although the shortened path would be writable. In
    // "top.txt/new.rtf" the parent is there but is a file, so denied.
    const std::vector<std::pair<std::string, OutputAccess>> cases = {
        {"new.rtf", OutputAccess::writable},
        {"top.txt", OutputAccess::writable},
        {"examples/tour/new.rtf", OutputAccess::writable},
        {"empty/new.rtf", OutputAccess::writable},
        {"examples", OutputAccess::folder},
        {"gone/new.rtf", OutputAccess::noFolder},
        {"gone/../new.rtf", OutputAccess::noFolder},
        {"top.txt/new.rtf", OutputAccess::denied},
        {"../new.rtf", OutputAccess::denied},
        {"/new.rtf", OutputAccess::denied},
        {"", OutputAccess::denied},
    };
    MemoryHost memory;
    setUpMemoryHost(memory, {});
    addTree(memory);
    for (const auto& [path, access] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(memory.host.outputAccess(path), access);
        // What the lookup promises, the open keeps.
        FileHandle handle;
        // The output is opened for real and closed without a commit, so each case finds the tree
        // as addTree left it.
        const bool opened = memory.host.openFile(path, OpenMode::outputWrite, handle);
        EXPECT_EQ(opened, access == OutputAccess::writable);
        if (opened) {
            EXPECT_TRUE(memory.host.closeFile(handle));
        }
    }
    EXPECT_EQ(fileBytes(memory, "new.rtf"), nullptr) << "an output without commit was made";
}

// ---- Identity and conflicts ---------------------------------------------------

FileIdentity identityOf(MemoryHost& memory, FileHandle handle) {
    FileIdentity identity;
    // EXPECT and not ASSERT, since ASSERT can only return from a function without a result. On
    // failure the caller gets a default identity and the test is marked as failed.
    EXPECT_TRUE(memory.host.fileIdentity(handle, identity));
    return identity;
}

TEST(MemoryHostConflicts, OneFileByTwoNamesIsOneFile) {
    MemoryHost memory;
    setUpMemoryHost(memory, {});
    addTree(memory);
    FileHandle a;
    FileHandle b;
    FileHandle other;
    ASSERT_TRUE(memory.host.openFile("examples/tour/x.txt", OpenMode::pictureRead, a));
    // The second spelling passes through "." and "..", so the handles can be matched by the file
    // they reached and not by the text of the path.
    ASSERT_TRUE(memory.host.openFile("examples/./tour/../tour/x.txt", OpenMode::pictureRead, b));
    ASSERT_TRUE(memory.host.openFile("top.txt", OpenMode::pictureRead, other));
    EXPECT_TRUE(sameFile(identityOf(memory, a), identityOf(memory, b)));
    EXPECT_FALSE(sameFile(identityOf(memory, a), identityOf(memory, other)));
    // Two questions are kept apart: sameFile asks whether it is one file, sameContentStamp whether
    // its content is unchanged between the two looks.
    EXPECT_TRUE(sameContentStamp(identityOf(memory, a), identityOf(memory, b)));
    EXPECT_EQ(identityOf(memory, a).size, 3u);
    for (FileHandle handle : {a, b, other}) EXPECT_TRUE(memory.host.closeFile(handle));
    // The loop closed a copy, so a still holds the old handle value. The host has to report such a
    // stale handle rather than accept the close.
    EXPECT_FALSE(memory.host.closeFile(a)) << "a handle closed twice";
}

TEST(MemoryHostConflicts, AFileOnOneChannelCannotBeOpenedOnAnother) {
    MemoryHost memory;
    setUpMemoryHost(memory, {});
    addTree(memory);
    FileChannels channels = makeFileChannels(memory.host);
    // The line channel stays open over the next three opens: top.txt is held off from the other
    // two channels under any spelling, while another file opens freely beside it.
    ASSERT_TRUE(openChannel(channels, channels.line, "top.txt"));
    EXPECT_FALSE(openChannel(channels, channels.picture, "./top.txt"));
    EXPECT_FALSE(openChannel(channels, channels.output, "examples/../top.txt"));
    EXPECT_TRUE(openChannel(channels, channels.picture, "examples/tour/x.txt"));
    // A file being replaced is held off every reader, as a locked one is.
    EXPECT_TRUE(openChannel(channels, channels.output, "out.rtf"));
    closeChannel(channels, channels.output);
    // The close above committed nothing, so out.rtf still does not exist. It is added here because
    // a reader would simply not find a new output; only an existing file shows that it is being
    // held off.
    ASSERT_TRUE(addFile(memory, "out.rtf", "old"));
    ASSERT_TRUE(openChannel(channels, channels.output, "out.rtf"));
    EXPECT_FALSE(openChannel(channels, channels.line, "out.rtf"));
    FileHandle reader;
    // Asked of the host directly, past the channels, so the refusal is seen to come from the host
    // as well.
    EXPECT_FALSE(memory.host.openFile("out.rtf", OpenMode::pictureRead, reader));
    closeAllChannels(channels);
    EXPECT_TRUE(memory.open.empty());
    // The hold ends with the handles: once all channels are closed, the same file can be read
    // again.
    EXPECT_TRUE(openChannel(channels, channels.line, "out.rtf"));
    closeAllChannels(channels);
}

// One file opened twice on the host itself, in every pair of modes: the
// second open is taken or refused as the POSIX host's locks decide (readers
// beside readers; nothing beside a file being replaced; no output over a
// file being read).
TEST(MemoryHostConflicts, AHeldFileHoldsOffTheOpensADiskHoldsOff) {
    const OpenMode modes[] = {OpenMode::lineRead, OpenMode::pictureRead, OpenMode::outputWrite};
    TempDir dir;
    writeFile(dir / "a.txt", "a");
    // The disk host resolves relative paths from the working folder, so "a.txt" means the
    // temporary file there and the added file in memory.
    InFolder inFolder(dir.path);
    test::TestHost disk;
    test::setUpTestHost(disk, {});
    MemoryHost memory;
    setUpMemoryHost(memory, {});
    ASSERT_TRUE(addFile(memory, "a.txt", "a"));
    int refusedPairs = 0;
    for (const OpenMode first : modes) {
        for (const OpenMode second : modes) {
            SCOPED_TRACE(std::to_string(static_cast<int>(first)) + " then " + std::to_string(static_cast<int>(second)));
            // Index 0 is the disk and index 1 the memory host, chosen below by comparing the
            // loop's pointer with the memory host's address.
            bool taken[2] = {};
            for (Host* host : {&disk.host, &memory.host}) {
                FileHandle held;
                FileHandle again;
                ASSERT_TRUE(host->openFile("a.txt", first, held));
                const bool opened = host->openFile("a.txt", second, again);
                taken[host == &memory.host] = opened;
                if (opened) {
                    EXPECT_TRUE(host->closeFile(again));
                }
                // Nothing is committed in any round, so a.txt keeps its one byte and every pair
                // starts from the same state on both hosts.
                EXPECT_TRUE(host->closeFile(held));
            }
            EXPECT_EQ(taken[1], taken[0]);
            // The disk's refusals are counted too, so the test pins the rule itself and not just
            // the agreement. Of the 3 × 3 pairs, the 2 × 2 that only read are taken, which leaves
            // 5.
            refusedPairs += taken[0] ? 0 : 1;
        }
    }
    EXPECT_EQ(refusedPairs, 5) << "only reading beside reading is taken";
    EXPECT_EQ(*fileBytes(memory, "a.txt"), "a");
}

// ---- The output -----------------------------------------------------------------

bool writeAll(MemoryHost& memory, FileHandle handle, const std::string& bytes) {
    return memory.host.writeBlock(handle, bytes.data(), bytes.size());
}

// The block of three bytes makes most contents take several reads: the 13 bytes of "first version"
// need five, and a sixth returns 0. A failed read ends the loop just like the end of the file, so
// the caller has to compare the text it gets.
std::string readAll(MemoryHost& memory, FileHandle handle) {
    std::string bytes;
    char block[3];
    for (;;) {
        const std::int64_t got = memory.host.readBlock(handle, block, sizeof block);
        if (got <= 0) return bytes;
        bytes.append(block, static_cast<std::size_t>(got));
    }
}

TEST(MemoryHostOutput, AnExistingOutputIsReplacedOnlyOnCommit) {
    MemoryHost memory;
    setUpMemoryHost(memory, {});
    ASSERT_TRUE(addFile(memory, "out.rtf", "old"));
    FileHandle reader;
    ASSERT_TRUE(memory.host.openFile("out.rtf", OpenMode::lineRead, reader));
    const FileIdentity old = identityOf(memory, reader);
    // The reader must be closed before the output is opened, as an output over a file being read
    // is refused. The identity noted above outlives the handle.
    ASSERT_TRUE(memory.host.closeFile(reader));

    FileHandle output;
    ASSERT_TRUE(memory.host.openFile("out.rtf", OpenMode::outputWrite, output));
    EXPECT_TRUE(sameFile(identityOf(memory, output), old)) << "the output's identity is the file it replaces";
    ASSERT_TRUE(writeAll(memory, output, "dropped"));
    // A close without a commit drops what was written: the old bytes stay and no name is added to
    // the committed list.
    ASSERT_TRUE(memory.host.closeFile(output));
    EXPECT_EQ(*fileBytes(memory, "out.rtf"), "old");
    EXPECT_TRUE(memory.committed.empty());

    ASSERT_TRUE(memory.host.openFile("out.rtf", OpenMode::outputWrite, output));
    ASSERT_TRUE(writeAll(memory, output, "new document"));
    // The cut shortens the 12 bytes written to the first three, "new", and the seek puts the next
    // write at that end, so " bytes" completes "new bytes". A cut without the seek would leave the
    // write position beyond the end.
    ASSERT_TRUE(memory.host.seekFile(output, 3));
    ASSERT_TRUE(memory.host.cutFile(output, 3));
    ASSERT_TRUE(writeAll(memory, output, " bytes"));
    ASSERT_TRUE(memory.host.syncFile(output));
    EXPECT_EQ(*fileBytes(memory, "out.rtf"), "old") << "replaced before the commit";
    // The commit also ends the handle. No close follows it, and the list of open files is still
    // expected to be empty at the end.
    ASSERT_TRUE(memory.host.commitFile(output));
    EXPECT_EQ(*fileBytes(memory, "out.rtf"), "new bytes");
    EXPECT_EQ(memory.committed, std::vector<std::string>{"out.rtf"});

    ASSERT_TRUE(memory.host.openFile("out.rtf", OpenMode::lineRead, reader));
    EXPECT_FALSE(sameFile(identityOf(memory, reader), old)) << "the new document is a new file";
    ASSERT_TRUE(memory.host.closeFile(reader));
    EXPECT_TRUE(memory.open.empty());
}

TEST(MemoryHostOutput, AHandleReadsWhatItOpenedWhateverReplacesIt) {
    MemoryHost memory;
    setUpMemoryHost(memory, {});
    ASSERT_TRUE(addFile(memory, "doc.txt", "first version"));
    FileHandle reader;
    ASSERT_TRUE(memory.host.openFile("doc.txt", OpenMode::lineRead, reader));
    // The file is replaced under its name while the reader is open. The reader goes on with the
    // bytes it opened, even after seeking back, while the name already leads to the new ones.
    ASSERT_TRUE(addFile(memory, "doc.txt", "second"));
    EXPECT_EQ(readAll(memory, reader), "first version");
    // Offset 6 is just past "first ", so the rest reads "version".
    ASSERT_TRUE(memory.host.seekFile(reader, 6));
    EXPECT_EQ(readAll(memory, reader), "version");
    EXPECT_FALSE(writeAll(memory, reader, "x")) << "a read handle took a write";
    ASSERT_TRUE(memory.host.closeFile(reader));
    EXPECT_EQ(*fileBytes(memory, "doc.txt"), "second");
}

TEST(MemoryHostOutput, ANewOutputAppearsOnlyOnCommitAndOnlyInAFolder) {
    MemoryHost memory;
    setUpMemoryHost(memory, {});
    addTree(memory);
    for (const std::string path : {"new.rtf", "examples/new.rtf", "empty/new.rtf"}) {
        SCOPED_TRACE(path);
        FileHandle output;
        ASSERT_TRUE(memory.host.openFile(path, OpenMode::outputWrite, output));
        ASSERT_TRUE(writeAll(memory, output, "rtf"));
        FileHandle reader;
        // The open fails because nothing bears this name yet, which differs from the existing
        // output that is held off while it is being replaced.
        EXPECT_FALSE(memory.host.openFile(path, OpenMode::lineRead, reader)) << "seen before the commit";
        ASSERT_TRUE(memory.host.closeFile(output));
        EXPECT_EQ(fileBytes(memory, path), nullptr) << "left behind by a close";
        // The same path a second time, now with a commit: the dropped attempt before it must not
        // stand in the way of a new one.
        ASSERT_TRUE(memory.host.openFile(path, OpenMode::outputWrite, output));
        ASSERT_TRUE(writeAll(memory, output, "rtf"));
        ASSERT_TRUE(memory.host.commitFile(output));
        ASSERT_NE(fileBytes(memory, path), nullptr);
        EXPECT_EQ(*fileBytes(memory, path), "rtf");
    }
    // Each path fails for its own reason: a missing folder, a folder in the file's place, a file
    // in the folder's place, a trailing slash, and a way out of the one folder.
    for (const std::string path : {"gone/new.rtf", "examples", "top.txt/new.rtf", "new.rtf/", "../new.rtf"}) {
        SCOPED_TRACE(path);
        FileHandle output;
        EXPECT_FALSE(memory.host.openFile(path, OpenMode::outputWrite, output));
    }
    EXPECT_TRUE(memory.open.empty());
}

// ---- The same conversions as on a disk -------------------------------------

struct Document {
    std::string name;
    std::map<std::string, std::string> files;  // path → bytes, the document among them
    std::vector<std::string> folders;          // folders no file lies in
    std::vector<std::string> arguments;
    // Used as the document's path only when there are no arguments.
    std::string dialogAnswer;
};

// What one run left: its exit code, its messages, every file afterwards,
// and what the check said of the document before it.
struct Outcome {
    // Starts at a value that is neither the 0 of a processed document nor the 1 of a failed run,
    // so a code that was not set stands out.
    int exitCode = -1;
    std::vector<test::Message> messages;
    std::vector<std::string> dialogTitles;
    std::map<std::string, std::string> files;
    std::vector<std::string> findings;  // each as --check prints it
    std::string refusals;  // as the POSIX host says them in the sandbox
};

std::string documentPath(const Document& document) {
    // The document comes last, after any option: {sandboxOption, "report/report.txt"} gives
    // "report/report.txt".
    if (!document.arguments.empty()) return document.arguments.back();
    return document.dialogAnswer;
}

bool sandboxed(const Document& document) {
    // The option counts only as the first argument. The test for emptiness has to come first,
    // since front() of an empty vector is undefined.
    return !document.arguments.empty() && document.arguments.front() == sandboxOption;
}

// Sets the files up in a folder of their own, checks the document, converts it, and gathers what
// is left. With faults given, the host's file operations are counted there and the chosen one
// fails; the counts remain for the caller to read.
Outcome onDisk(const Document& document, test::FileFaults* faults = nullptr) {
    TempDir dir;
    for (const std::string& folder : document.folders) fs::create_directories(dir.path / folder);
    for (const auto& [path, bytes] : document.files) {
        fs::create_directories((dir.path / path).parent_path());
        writeFile(dir / path, bytes);
    }
    // Declared after dir and so destroyed before it: the working folder is given back before the
    // temporary folder goes.
    InFolder inFolder(dir.path);
    Outcome outcome;
    {
        // The check has a host of its own, so its messages and file operations do not mix with
        // those of the run. It comes before the run because a conversion may replace the document
        // itself, as one of the rows does.
        test::TestHost checking;
        test::setUpTestHost(checking, {});
        for (const Finding& finding : checkDocument(checking.host, documentPath(document)))
            outcome.findings.push_back(formatFinding(finding));
    }
    test::TestHost testHost;
    test::setUpTestHost(testHost, document.arguments);
    testHost.dialogAnswer = document.dialogAnswer;
    if (faults != nullptr) test::wrapFileOperations(testHost.host, *faults);
    outcome.exitCode = runProgram(testHost.host, ProgramForm::commandLine);
    for (const test::Message& message : testHost.messages)
        if (message.hasProblem && message.problem.failure.refused) outcome.refusals += message.problem.path + ": refused\n";
    // Problems shown in messages come first, then the told ones. inMemory builds its text in the
    // same order, and the two are compared as whole strings.
    for (const FileProblem& problem : testHost.told)
        if (problem.failure.refused) outcome.refusals += problem.path + ": refused\n";
    outcome.messages = testHost.messages;
    outcome.dialogTitles = testHost.dialogTitles;
    // Keys are relative to the temporary folder, so they match the names the memory host uses.
    // Folders are passed over: an empty one left behind on either side is not compared.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path))
        if (entry.is_regular_file())
            outcome.files[entry.path().lexically_relative(dir.path).string()] = readFile(entry.path().string());
    return outcome;
}

// A failed ASSERT leaves only this helper, so inMemory would still run on the files placed so far;
// the failure is recorded all the same.
void place(MemoryHost& memory, const Document& document) {
    for (const std::string& folder : document.folders) ASSERT_TRUE(addFolder(memory, folder));
    for (const auto& [path, bytes] : document.files) ASSERT_TRUE(addFile(memory, path, bytes));
}

// The counterpart of onDisk, step for step: a check on a separate host, then the run, then the
// same fields gathered. A field added to one has to be gathered in the other too, or expectSame
// compares it with an empty value.
Outcome inMemory(const Document& document, test::FileFaults* faults = nullptr) {
    Outcome outcome;
    {
        MemoryHost checking;
        setUpMemoryHost(checking, {});
        place(checking, document);
        for (const Finding& finding : checkDocument(checking.host, documentPath(document)))
            outcome.findings.push_back(formatFinding(finding));
    }
    MemoryHost memory;
    setUpMemoryHost(memory, document.arguments);
    memory.dialogAnswer = document.dialogAnswer;
    place(memory, document);
    if (faults != nullptr) test::wrapFileOperations(memory.host, *faults);
    outcome.exitCode = runProgram(memory.host, ProgramForm::commandLine);
    // Only title and text are carried over. Of the problem attached to a message, a refusal is
    // compared separately, through the refusals text below.
    for (const MemoryMessage& message : memory.messages) outcome.messages.push_back({message.title, message.text});
    outcome.dialogTitles = memory.dialogTitles;
    for (const auto& [name, file] : memory.files) outcome.files[name] = file->bytes;
    // Outside the sandbox a disk has no refusals to tell.
    if (sandboxed(document)) {
        for (const MemoryMessage& message : memory.messages)
            if (message.hasProblem && message.problem.failure.refused) outcome.refusals += message.problem.path + ": refused\n";
        for (const FileProblem& problem : memory.told)
            if (problem.failure.refused) outcome.refusals += problem.path + ": refused\n";
    }
    EXPECT_TRUE(memory.open.empty()) << "a file was left open";
    return outcome;
}

// The check is never confined: on a disk it reaches past the folder of a
// document that leads out of it (the rows run in the sandbox), where the
// memory host has nothing, so only the other rows' findings are compared.
void expectSame(const Document& document, const Outcome& disk, const Outcome& memory) {
    // The disk is the expected side throughout: where the two differ, its result is the measure
    // for the memory host.
    EXPECT_EQ(memory.exitCode, disk.exitCode);
    EXPECT_EQ(memory.messages, disk.messages);
    EXPECT_EQ(memory.dialogTitles, disk.dialogTitles);
    EXPECT_EQ(memory.refusals, disk.refusals);
    if (!sandboxed(document)) {
        EXPECT_EQ(memory.findings, disk.findings);
    }
    // With equally many files, finding each of the disk's in memory proves that the two sets are
    // the same; without this, an extra file in memory would go unseen. It is an ASSERT because
    // at() below relies on the lookup.
    ASSERT_EQ(memory.files.size(), disk.files.size());
    for (const auto& [path, bytes] : disk.files) {
        ASSERT_EQ(memory.files.count(path), 1u) << path << " only on the disk";
        // Compared inside EXPECT_TRUE, so a difference names the file instead of printing two
        // whole documents.
        EXPECT_TRUE(memory.files.at(path) == bytes) << path << " differs";
    }
}

std::string utf16le(const std::u16string& text) {
    // A byte order mark comes first, then each unit with its low byte ahead: 0x0391 becomes 91 03,
    // and a backslash, 0x005c, becomes 5c 00. The zero bytes are appended one at a time, so none
    // of them ends the string.
    std::string bytes = "\xff\xfe";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The rows run on both hosts. The tour with its files has to stay first, because
// TheTourIsConverted takes front().
std::vector<Document> documents() {
    const std::string png = sourceFile("examples/tour/tour-picture.png");
    const std::string jpg = sourceFile("examples/tour/tour-picture.jpg");
    // Both markers share their line with text, so the range starts and ends inside a line. One row
    // also asks for [Z], which does not occur here.
    const std::string marked = crlfLines({"skip", "[A]first", "kept", "last[B]", "after"});
    // Folders are listed where a path needs one that no file creates: build for the tour's output,
    // and sub for "sub/../doc.txt", which could not be walked without it. The row with the dialog
    // has no arguments, and the sandbox rows put the option before the document.
    return {
        {"the tour with its files",
         {{"examples/tour/tour.txt", sourceFile("examples/tour/tour.txt")},
          {"examples/tour/tour-include.txt", sourceFile("examples/tour/tour-include.txt")},
          {"examples/tour/tour-diagram.txt", sourceFile("examples/tour/tour-diagram.txt")},
          {"examples/tour/tour-picture.png", png},
          {"examples/tour/tour-picture.jpg", jpg}},
         {"build"},
         {"examples/tour/tour.txt"},
         ""},
        {"the tour without a folder for its output",
         {{"examples/tour/tour.txt", sourceFile("examples/tour/tour.txt")}},
         {},
         {"examples/tour/tour.txt"},
         ""},
        {"lookalikes, braces and a missing include",
         {{"doc.txt", crlfLines({"\\output", "out.rtf", "\\H1", "text {", "\\h1 ", "\\include", "gone.txt",
                                 "ends in \\", "\\size--", "\\size--", "\\size--", "\\size--", "\\size--"})}},
         {},
         {"doc.txt"},
         ""},
        {"includes, markers and a diagram by paths with . and ..",
         {{"sub/doc.txt", crlfLines({"\\output", "sub/./out.rtf", "\\local", "sub//parts/../", "\\include",
                                     "marked.txt ts:[A] te:[B]", "\\include", "marked.txt ts:[Z] te:[B]",
                                     "\\diagram", "diagram.txt", "\\include", "gone/../marked.txt", "\\local", "",
                                     "\\include", "sub/doc.txt"})},
          {"sub/marked.txt", marked},
          {"sub/diagram.txt", "+--+\n|  |\r+--+"},
          {"sub/parts/keep.txt", "k"}},
         {},
         {"sub/doc.txt"},
         ""},
        {"pictures: PNG, JPEG, a wrong name, text and a missing one",
         {{"doc.txt", crlfLines({"\\output", "out.rtf", "\\minipic", "pic.png", "\\midpic", "pic.jpg", "\\bigpic",
                                 "named.jpg", "\\minipic", "doc.txt", "\\midpic", "gone.png"})},
          {"pic.png", png},
          {"pic.jpg", jpg},
          {"named.jpg", png}},
         {},
         {"doc.txt"},
         ""},
        {"UTF-8 and UTF-16 documents",
         {{"utf8.txt", crlfLines({"\\output", "utf8.rtf", "\\h1", "Γειά σου, Kόσμε", "Grüße aus Köln, Fuß",
                                  "\\include", "utf16.txt"})},
          {"utf16.txt", utf16le(u"\\output\r\nutf16.rtf\r\nΑβγ δεζ äöü ß 中文\r\n")}},
         {},
         {"utf8.txt"},
         ""},
        {"an earlier output is replaced",
         {{"doc.txt", crlfLines({"\\output", "out.rtf", "\\h2", "new"})}, {"out.rtf", "the earlier document"}},
         {},
         {"doc.txt"},
         ""},
        {"the output is the document itself",
         {{"doc.txt", crlfLines({"\\output", "sub/../doc.txt", "text"})}},
         {"sub"},
         {"doc.txt"},
         ""},
        {"the output is an included file",
         {{"doc.txt", crlfLines({"\\output", "part.txt", "\\include", "part.txt"})}, {"part.txt", "part\r\n"}},
         {},
         {"doc.txt"},
         ""},
        {"the output is a folder",
         {{"a.txt", crlfLines({"\\output", "sub", "text"})}},
         {"sub"},
         {"a.txt"},
         ""},
        {"the output lies in a missing folder",
         {{"b.txt", crlfLines({"\\output", "gone/out.rtf", "text"})}},
         {},
         {"b.txt"},
         ""},
        {"no \\output line: line 1 names the output",
         {{"doc.txt", crlfLines({"first.rtf", "text", "\\include", "doc.txt"})}},
         {},
         {"doc.txt"},
         ""},
        {"an argument on the last line",
         {{"doc.txt", crlfLines({"\\output", "out.rtf", "\\include"})}},
         {},
         {"doc.txt"},
         ""},
        {"the dialog names the document",
         {{"doc.txt", crlfLines({"\\output", "out.rtf", "chosen"})}},
         {},
         {},
         "doc.txt"},
        {"the document is missing",
         {},
         {},
         {"gone.txt"},
         ""},
        {"the sandbox refuses paths out of the document's folder",
         {{"report/report.txt",
           crlfLines({"\\output", "out.rtf", "\\include", "../secret.txt", "\\include", "../report/notes.txt",
                      "\\include", "notes.txt", "\\minipic", "/etc/hostname", "\\diagram", ".", "\\include",
                      "report/notes.txt"})},
          {"report/notes.txt", "notes\r\n"},
          {"secret.txt", "secret\r\n"}},
         {},
         {sandboxOption, "report/report.txt"},
         ""},
        {"the sandbox refuses an output out of the folder",
         {{"report/report.txt", crlfLines({"\\output", "../out.rtf", "text"})}},
         {},
         {sandboxOption, "report/report.txt"},
         ""},
    };
}

TEST(MemoryHostLikeADisk, TheSameConversionsGiveTheSameBytesMessagesAndExitCodes) {
    for (const Document& document : documents()) {
        SCOPED_TRACE(document.name);
        expectSame(document, onDisk(document), inMemory(document));
    }
}

// The tour is the document the page opens with: its output must be there,
// whole, not merely equal on both sides.
TEST(MemoryHostLikeADisk, TheTourIsConverted) {
    // front() refers into a temporary vector that lives until the end of this statement. That is
    // long enough, since inMemory returns its outcome by value.
    const Outcome memory = inMemory(documents().front());
    EXPECT_EQ(memory.exitCode, 0);
    ASSERT_EQ(memory.messages.size(), 1u);
    EXPECT_EQ(memory.messages.back().text, "build/tour.rtf processed!");
    ASSERT_EQ(memory.files.count("build/tour.rtf"), 1u);
    // Only the beginning is compared, over the header's own length; the rest of the document is
    // compared with the disk's in the test above.
    EXPECT_EQ(memory.files.at("build/tour.rtf").compare(0, test::rtfHeader().size(), test::rtfHeader()), 0);
    EXPECT_TRUE(memory.findings.empty());
}

// Every operation failed at every count a clean run reaches, on both hosts
// (through the test support's failing layer): what a run does with a
// failing disk, it does alike with failing memory.
TEST(MemoryHostLikeADisk, FaultByFaultTheSameOutcome) {
    std::vector<std::string> part;
    for (int i = 0; i < 2000; ++i) part.push_back("included line " + std::to_string(i) + std::string(40, '.'));
    const Document document{
        "every command that touches a file",
        {{"doc.txt", crlfLines({"\\output", "out.rtf", "\\h1", "Title", "\\include", "part.txt", "\\include",
                                "marked.txt ts:[A] te:[B]", "\\diagram", "marked.txt", "\\minipic", "pic.png",
                                "\\include", "doc.txt", "\\midpic", "gone.png", "last line"})},
         {"part.txt", crlfLines(part)},
         {"marked.txt", crlfLines({"skip", "[A]first", "last[B]"})},
         {"pic.png", sourceFile("examples/tour/tour-picture.png")},
         {"out.rtf", "the previous document"}},
        {},
        {"doc.txt"},
        ""};
    // No failure is chosen here, so the layer merely counts. The disk run's counts then set how
    // far the loop below goes for each operation.
    test::FileFaults clean;
    expectSame(document, onDisk(document, &clean), inMemory(document));
    for (int operation = 0; operation < test::operationCount; ++operation) {
        // Counts start at 1, as failAt names the nth call; an operation the clean run does not use
        // is skipped.
        for (int at = 1; at <= clean.counts[static_cast<std::size_t>(operation)]; ++at) {
            SCOPED_TRACE(std::string(test::operationNames[operation]) + " " + std::to_string(at));
            test::FileFaults diskFaults;
            diskFaults.failOperation = static_cast<test::Operation>(operation);
            diskFaults.failAt = at;
            // Copied before either run, because each run counts into its own object. A copy taken
            // after the disk run would start with that run's counts.
            test::FileFaults memoryFaults = diskFaults;
            const Outcome disk = onDisk(document, &diskFaults);
            const Outcome memory = inMemory(document, &memoryFaults);
            expectSame(document, disk, memory);
            // Equal counts show that both hosts went through the same number of each operation, so
            // the nth call that failed stands at the same place in both runs.
            EXPECT_EQ(memoryFaults.counts, diskFaults.counts);
            // Stops at the first fault that differs, so its trace is not buried under the failures
            // of all the later runs.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace kap
