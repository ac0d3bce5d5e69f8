// A failing disk under a whole conversion: the host's file operations are
// wrapped so that the Nth open, read, write, seek, cut, sync, commit, close
// or identity query fails, for every N that a clean run reaches. Whatever
// fails, the run ends, every file but the output stays as it was, no
// descriptor is left open, and the closing message tells the truth about the
// output: a run that could not write it leaves every file as it was, the
// previous document at the output path included, and one that says it
// processed it leaves exactly the new document there.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "app/options.h"
#include "convert/conversion_driver.h"
#include "support/failing_host.h"
#include "support/libc_hooks.h"
#include "support/test_host.h"

namespace kap {
namespace {

using test::randomBytes;

using test::TempDir;
using test::TestHost;
using test::crlfLines;
using test::readFile;
using test::rtfHeader;
using test::writeFile;

const std::string doneTitle = "KAP R2011041210 terminated";

using test::FileFaults;
using test::Operation;
using test::operationCount;
using test::operationNames;
using test::snapshot;
using test::openOp;
using test::readOp;
using test::seekOp;
using test::writeOp;


struct FaultFixture : ::testing::Test {
    TempDir dir;
    std::string source = dir / "doc.txt";
    std::string out = dir / "out.rtf";
    // The output a clean run writes: a failure that does not touch it must
    // leave it written in full.
    std::string writable = out;
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> originals;  // the bytes of every file, to restore them
    std::filesystem::path startFolder = std::filesystem::current_path();

    void SetUp() override {
        // Large enough that the reader refills its buffer and the writer
        // writes out several times; every command that touches a file.
        std::vector<std::string> part;
        for (int i = 0; i < 3000; ++i) part.push_back("included line " + std::to_string(i) + std::string(40, '.'));
        writeFile(dir / "part.txt", crlfLines(part));
        writeFile(dir / "marked.txt", crlfLines({"skip", "[A]first", "kept", "last[B]", "skip", "x[A]y[B]z"}));
        writeFile(dir / "diagram.txt", "+--+\n|  |\r+--+");
        writeFile(dir / "pic.png", randomBytes(400000, 1));
        writeFile(dir / "pic.jpg", randomBytes(300, 2));
        writeFile(out, "the previous document, which only a whole new one may replace\r\n");
        writeFile(source, crlfLines({"\\output", out, "\\local", dir.path.string() + "/", "\\h1", "Title",
                                     "\\include", "part.txt", "\\quote", "\\include", "marked.txt ts:[A] te:[B]",
                                     "text between", "\\diagram", "diagram.txt", "\\minipic", "pic.png", "\\bigpic",
                                     "pic.jpg", "\\include", "doc.txt", "\\midpic", "missing.png", "\\include",
                                     "missing.txt", "\\tab", "last line"}));
        takeSnapshot();
        // A failing read of the source can make another line the output
        // path; relative to this folder it stays in sight.
        std::filesystem::current_path(dir.path);
    }
    void TearDown() override { std::filesystem::current_path(startFolder); }

    // Fails every operation at every count a clean run of the document reaches.
    void sweepEveryOperation();

    struct Outcome {
        int exitCode = 0;
        std::vector<test::Message> messages;
        FileFaults log;
    };

    std::map<std::string, std::filesystem::file_time_type> writeTimes;

    void takeSnapshot() {
        before = snapshot(dir.path);
        originals.clear();
        writeTimes.clear();
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            const std::string name = entry.path().filename().string();
            writeTimes[name] = entry.last_write_time();
            if (entry.is_regular_file()) originals[name] = readFile(entry.path().string());
        }
    }

    // Takes away whatever an earlier run wrote (an output may also have
    // replaced one of the files), so every run starts alike.
    void restoreFiles() {
        std::vector<std::filesystem::path> extra;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            if (before.count(entry.path().filename().string()) == 0) extra.push_back(entry.path());
        for (const auto& path : extra) std::filesystem::remove_all(path);
        for (const auto& [name, content] : originals) {
            if (std::filesystem::last_write_time(dir / name) == writeTimes[name]) continue;
            writeFile(dir / name, content);
            writeTimes[name] = std::filesystem::last_write_time(dir / name);
        }
    }

    Outcome convertWithFault(Operation operation, int n) {
        restoreFiles();
        TestHost testHost;
        test::setUpTestHost(testHost, {source});
        Outcome outcome;
        outcome.log.failOperation = operation;
        outcome.log.failAt = n;
        test::wrapFileOperations(testHost.host, outcome.log);
        const int descriptors = test::openDescriptorCount();
        outcome.exitCode = runProgram(testHost.host, ProgramForm::commandLine);
        EXPECT_EQ(test::openDescriptorCount(), descriptors) << "a descriptor was left open";
        outcome.messages = testHost.messages;
        return outcome;
    }

    // What a clean run wrote to `writable`; a failure that cannot change what
    // the run reads must leave exactly this there when the run says so.
    std::string cleanDocument;

    // Checks one run; `what` names the failure for the messages.
    void checkOutcome(const Outcome& outcome, const std::string& what) {
        ASSERT_FALSE(outcome.messages.empty()) << what;
        const test::Message& closing = outcome.messages.back();
        ASSERT_EQ(closing.title, doneTitle) << what;
        const std::string& text = closing.text;
        const test::Closing said = test::parseClosing(text);
        ASSERT_TRUE(said.valid) << what << ": " << text;
        const bool saysProcessed = said.processed;
        const bool saysNotWritten = !said.processed;
        const std::string& outputPath = said.outputPath;

        EXPECT_EQ(outcome.exitCode, saysProcessed ? 0 : 1) << what;
        // A failed read of an input leaves the document without what it held,
        // so the run may not call it processed; a long line's failed move
        // back is such a read.
        // So is a file already counted that fails to open again: the run
        // names it as lost.
        const bool reopenLost = (outcome.log.failOperation == openOp || outcome.log.failOperation == test::identityOp) &&
                                closing.hasProblem &&
                                closing.problem.failure.reason.rfind("could not be opened again", 0) == 0;
        // And so is an input whose look at the end of its read fails: the
        // run cannot tell that it read the file as it was.
        const bool lookLost = outcome.log.failOperation == test::identityOp && closing.hasProblem &&
                              closing.problem.path != writable;
        const bool lostInput = outcome.log.failed && !outcome.log.failedOnOutput &&
                               (outcome.log.failOperation == readOp || outcome.log.failOperation == seekOp ||
                                reopenLost || lookLost);
        if (outcome.log.failedOnOutput) {
            EXPECT_TRUE(saysNotWritten) << what << ": " << text;
        }
        if (outcome.log.failed && !outcome.log.failedOnOutput && outcome.log.failOperation == readOp) {
            EXPECT_TRUE(saysNotWritten) << what << ": " << text;
        }
        // A failure anywhere else (an open, which counts as a missing file;
        // a close of an input; a seek that falls back to reading from the
        // start) leaves the output to be written in full.
        if (!outcome.log.failedOnOutput && !lostInput && !writable.empty() && outputPath == writable) {
            EXPECT_TRUE(saysProcessed) << what << ": " << text;
        }

        // The promises every run keeps, whatever failed.
        test::RunReport report;
        report.exitCode = outcome.exitCode;
        report.closingTitle = closing.title;
        report.closingText = text;
        report.before = before;
        report.after = snapshot(dir.path);
        if (!outputPath.empty()) {
            report.outputEntry =
                std::filesystem::absolute(outputPath).lexically_relative(dir.path).lexically_normal().string();
            if (saysProcessed) report.outputBytes = readFile(outputPath);
        }
        EXPECT_EQ(test::brokenPromise(report), "") << what << ": " << text;
        if (saysNotWritten) return;
        const std::string& document = report.outputBytes;
        // Only an open or an identity query that fails makes a file count as
        // missing, and so changes what the document holds.
        const bool sameInput = !outcome.log.failed || (outcome.log.failOperation != openOp &&
                                                       outcome.log.failOperation != test::identityOp);
        if (sameInput && !cleanDocument.empty() && outputPath == writable) {
            EXPECT_TRUE(document == cleanDocument) << what << ": not the document a clean run writes";
        }
    }
};

TEST_F(FaultFixture, EveryFailingFileOperationIsSurvivedAndReportedTruthfully) { sweepEveryOperation(); }

// The same where the file system has no unnamed files: the new file is a
// hidden one beside the output, which no failure may leave behind.
TEST_F(FaultFixture, EveryFailingFileOperationWithoutUnnamedFiles) {
    test::libcHooks().noUnnamedFiles = true;
    sweepEveryOperation();
    test::resetLibcHooks();
}

void FaultFixture::sweepEveryOperation() {
    Outcome clean = convertWithFault(openOp, 0);
    checkOutcome(clean, "no failure");
    ASSERT_EQ(clean.exitCode, 0);
    const std::string document = readFile(out);
    cleanDocument = document;
    ASSERT_NE(document.find("included line 2999"), std::string::npos);
    ASSERT_NE(document.find("first\r\n\\line\r\nkept"), std::string::npos);

    for (int operation = 0; operation < operationCount; ++operation) {
        const int total = clean.log.counts[operation];
        for (int n = 1; n <= total; ++n) {
            const std::string what = std::string("failing ") + operationNames[operation] + " " + std::to_string(n) +
                                     " of " + std::to_string(total);
            Outcome outcome = convertWithFault(static_cast<Operation>(operation), n);
            ASSERT_TRUE(outcome.log.failed) << what;
            checkOutcome(outcome, what);
            if (::testing::Test::HasFailure()) return;
        }
    }
    // Enough of every operation that the document's whole road was covered.
    EXPECT_GE(clean.log.counts[openOp], 10);
    EXPECT_GE(clean.log.counts[writeOp], 3);
    EXPECT_GE(clean.log.counts[readOp], 10);
    EXPECT_EQ(clean.log.counts[test::syncOp], 1);
    EXPECT_EQ(clean.log.counts[test::commitOp], 1);
}

// The same over every seed document of the fuzz target: outputs that name
// the source or an included file, self-inclusion, odd line ends, arguments
// on the last line, missing pictures.
TEST_F(FaultFixture, EveryFailingFileOperationOverTheFuzzSeeds) {
    const char* const names[] = {"doc.txt", "a.txt", "b.txt", "p.png", "q.jpg"};
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(KAP_SOURCE_DIR "/tests/fuzz/corpus"))
        seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_GE(seeds.size(), 10u);
    int runs = 0;
    for (const auto& seed : seeds) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) std::filesystem::remove_all(entry);
        // Split as the fuzz target does.
        const std::vector<std::string> parts = test::splitParts(readFile(seed.string()), std::size(names));
        for (std::size_t i = 0; i < parts.size(); ++i) writeFile(dir / names[i], parts[i]);
        takeSnapshot();
        writable.clear();
        cleanDocument.clear();
        Outcome clean = convertWithFault(openOp, 0);
        checkOutcome(clean, seed.filename().string() + " without failure");
        if (clean.exitCode == 0) {
            writable = test::parseClosing(clean.messages.back().text).outputPath;
            cleanDocument = readFile(writable);
        }
        for (int operation = 0; operation < operationCount; ++operation) {
            for (int n = 1; n <= clean.log.counts[operation]; ++n) {
                Outcome outcome = convertWithFault(static_cast<Operation>(operation), n);
                checkOutcome(outcome, seed.filename().string() + ": failing " + operationNames[operation] + " " +
                                          std::to_string(n));
                ++runs;
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    EXPECT_GE(runs, 300);
}

// A disk that is really full: /dev/full takes the open and refuses every write.
TEST_F(FaultFixture, FullDeviceAsTheOutput) {
    std::string content = readFile(source);
    content.replace(content.find(out), out.size(), "/dev/full");
    writeFile(source, content);
    takeSnapshot();
    TestHost testHost;
    test::setUpTestHost(testHost, {source});
    EXPECT_EQ(runProgram(testHost.host, ProgramForm::commandLine), 1);
    ASSERT_FALSE(testHost.messages.empty());
    EXPECT_EQ(testHost.messages.back(), (test::Message{doneTitle, "/dev/full could not be written!"}));
    EXPECT_EQ(snapshot(dir.path), before);
}

// A source cut short while it is converted (another program truncates it
// once the writer has begun): the document would lack what the source held
// when it was counted, so the run fails as for a failed read, names the
// source and keeps the previous document; and finding that out costs no
// rescan of the file per line it no longer has.
TEST(ChangingSource, ASourceCutShortFailsTheRunWithoutARescanPerLine) {
    TempDir dir;
    const std::string source = dir / "doc.txt";
    std::vector<std::string> lines = {"\\output", dir / "out.rtf"};
    for (int i = 0; i < 20000; ++i) lines.push_back("line " + std::to_string(i));
    const std::string content = crlfLines(lines);
    writeFile(source, content);
    writeFile(dir / "out.rtf", "previous");

    TestHost testHost;
    test::setUpTestHost(testHost, {source});
    Host real = testHost.host;
    std::uint64_t bytesRead = 0;
    bool cut = false;
    testHost.host.readBlock = [real, &bytesRead](FileHandle h, char* data, std::size_t size) {
        std::int64_t got = real.readBlock(h, data, size);
        if (got > 0) bytesRead += static_cast<std::uint64_t>(got);
        return got;
    };
    testHost.host.writeBlock = [real, &cut, source](FileHandle h, const char* data, std::size_t size) {
        if (!cut) {
            cut = true;
            std::filesystem::resize_file(source, 100000);
        }
        return real.writeBlock(h, data, size);
    };
    testHost.host.writeBlocks = nullptr;  // every write comes by writeBlock
    EXPECT_EQ(runProgram(testHost.host, ProgramForm::commandLine), 1);
    ASSERT_TRUE(cut);
    const test::Message& closing = testHost.messages.back();
    EXPECT_EQ(closing, (test::Message{doneTitle, dir / "out.rtf could not be written!"}));
    EXPECT_EQ(closing.kind, MessageKind::error);
    EXPECT_TRUE(closing.hasProblem);
    EXPECT_EQ(closing.problem.path, source);
    // Read without a count, the source is found cut short by the look at it
    // when its read ends.
    EXPECT_EQ(closing.problem.failure.reason, "changed while it was being read");
    EXPECT_EQ(readFile(dir / "out.rtf"), "previous");
    // One pass over the lines; a rescan per missing line would read some
    // 19,000 times 100 KB.
    EXPECT_LT(bytesRead, 3 * content.size());
}

}  // namespace
}  // namespace kap

namespace kap {
namespace {

// An included file that another program truncates, replaces or removes
// after the run counted it and before it copies it: the document would lack
// what the file held when it was counted, so the run fails, names the file
// and keeps the previous document. (For a whole file, for marked ranges and
// for a diagram, which all count first where the output cannot be cut
// back.) The file is larger than the reader keeps in memory, so the copy
// reads it again.
// More than the 16 MiB of one file the reader keeps.
const std::string& bigPart() {
    static const std::string bytes = [] {
        std::string text;
        for (int i = 0; text.size() <= 17 * 1024 * 1024; ++i)
            text += "[s]part line " + std::to_string(i) + std::string(70, '.') + "[e]\r\n";
        return text;
    }();
    return bytes;
}

// What may happen to an included file while a run reads it.
struct Change {
    const char* what;
    void (*apply)(const std::string& path);
};
const Change changes[] = {
    {"truncated", [](const std::string& path) { std::filesystem::resize_file(path, 10); }},
    {"replaced", [](const std::string& path) {
         writeFile(path + ".new", "another file\r\nof other lines\r\n");
         std::filesystem::rename(path + ".new", path);
     }},
    {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
};

TEST(ChangingInclude, AFileChangedBetweenItsCountAndItsCopyFailsTheRun) {
    for (const Change& change : changes) {
        for (const std::string command : {"\\include", "\\diagram"}) {
            for (const std::string marked : {"", " ts:[s] te:[e]"}) {
                if (command == "\\diagram" && !marked.empty()) continue;
                SCOPED_TRACE(std::string(change.what) + " " + command + marked);
                TempDir dir;
                const std::string part = dir / "part.txt";
                writeFile(part, bigPart());
                writeFile(dir / "doc.txt", crlfLines({"\\output", dir / "out.rtf", "before", command, part + marked,
                                                      "after"}));
                writeFile(dir / "out.rtf", "previous");
                TestHost testHost;
                test::setUpTestHost(testHost, {dir / "doc.txt"});
                testHost.host.cutsBack = [](FileHandle) { return false; };
                // The change comes right after the count, when the file is
                // opened the second time.
                const auto open = testHost.host.openFile;
                int opens = 0;
                testHost.host.openFile = [&, open](const std::string& path, OpenMode mode, FileHandle& handle) {
                    if (path == part && ++opens == 2) change.apply(part);
                    return open(path, mode, handle);
                };
                EXPECT_EQ(runProgram(testHost.host, ProgramForm::commandLine), 1);
                ASSERT_GE(opens, 2);
                const test::Message& closing = testHost.messages.back();
                EXPECT_EQ(closing, (test::Message{doneTitle, dir / "out.rtf could not be written!"}));
                EXPECT_TRUE(closing.hasProblem);
                EXPECT_EQ(closing.problem.path, part);
                EXPECT_EQ(readFile(dir / "out.rtf"), "previous");
            }
        }
    }
}

// Where the output can be cut back, an included file is opened once and
// copied as it is read, without a count. Truncated, replaced or removed
// while it is copied, it is found changed on its open file at the end of
// its read (a removal changes its change time), and the run fails as above.
TEST(ChangingInclude, AFileChangedWhileItIsCopiedWithoutACountFailsTheRun) {
    std::vector<std::string> partLines;
    for (int i = 0; i < 3000; ++i) partLines.push_back("[s]part line " + std::to_string(i) + "[e]");
    const std::string partBytes = crlfLines(partLines);
    for (const Change& change : changes) {
        for (const std::string command : {"\\include", "\\diagram"}) {
            for (const std::string marked : {"", " ts:[s] te:[e]"}) {
                if (command == "\\diagram" && !marked.empty()) continue;
                SCOPED_TRACE(std::string(change.what) + " " + command + marked);
                TempDir dir;
                const std::string part = dir / "part.txt";
                writeFile(part, partBytes);
                writeFile(dir / "doc.txt", crlfLines({"\\output", dir / "out.rtf", "before", command, part + marked,
                                                      "after"}));
                writeFile(dir / "out.rtf", "previous");
                TestHost testHost;
                test::setUpTestHost(testHost, {dir / "doc.txt"});
                FileFaults faults;
                faults.readCap = test::readsOfAtMost(512);
                int opens = 0;
                bool changed = false;
                faults.beforeRead = [&](const std::string& path, int opensBefore, int readsBefore) {
                    if (path != part) return;
                    opens = std::max(opens, opensBefore + 1);
                    if (changed || readsBefore != 20) return;
                    changed = true;
                    change.apply(part);
                };
                test::wrapFileOperations(testHost.host, faults);
                EXPECT_EQ(runProgram(testHost.host, ProgramForm::commandLine), 1);
                EXPECT_TRUE(changed);
                EXPECT_EQ(opens, 1);
                const test::Message& closing = testHost.messages.back();
                EXPECT_EQ(closing, (test::Message{doneTitle, dir / "out.rtf could not be written!"}));
                EXPECT_EQ(closing.problem.path, part);
                EXPECT_EQ(closing.problem.failure.reason, "changed while it was being read");
                EXPECT_EQ(readFile(dir / "out.rtf"), "previous");
            }
        }
    }
}

// A kept file changed between two of its inclusions is looked at again when
// it is named next, and copied as it is then: replaced, or rewritten in
// place with the same size and its modification time set back (as `touch
// -r` sets it), which its change time still tells, as nothing sets that
// back. (A change while it is counted fails the run: below.)
TEST(ChangingInclude, AKeptFileChangedBetweenTwoInclusionsIsReadAgain) {
    struct Change {
        const char* what;
        void (*apply)(const std::string& part);
    };
    const Change changes[] = {
        {"replaced", [](const std::string& part) {
             writeFile(part + ".new", crlfLines({"new text"}));
             std::filesystem::rename(part + ".new", part);
         }},
        {"rewritten in place with its old time", [](const std::string& part) {
             const auto time = std::filesystem::last_write_time(part);
             std::fstream file(part, std::ios::in | std::ios::out | std::ios::binary);
             file << "new text";
             file.close();
             std::filesystem::last_write_time(part, time);
         }},
    };
    for (const Change& change : changes) {
      for (const bool cutsBack : {true, false}) {
        SCOPED_TRACE(std::string(change.what) + (cutsBack ? "" : ", the output cannot be cut back"));
        TempDir dir;
        const std::string part = dir / "part.txt";
        writeFile(part, crlfLines({"old text"}));
        writeFile(dir / "doc.txt", crlfLines({"\\output", dir / "out.rtf", "\\include", part, "\\include", part,
                                              "\\include", part}));
        TestHost testHost;
        test::setUpTestHost(testHost, {dir / "doc.txt"});
        if (!cutsBack) testHost.host.cutsBack = [](FileHandle) { return false; };
        // Changed just before the third inclusion's look at the kept file,
        // after the opens before it: the first inclusion copies it as it
        // reads it (or, where the output cannot be cut back, counts it and
        // then copies it); the second counts it and keeps it.
        const int look = cutsBack ? 3 : 4;
        const auto open = testHost.host.openFile;
        int opens = 0;
        testHost.host.openFile = [&, open](const std::string& path, OpenMode mode, FileHandle& handle) {
            if (path == part && ++opens == look) change.apply(part);
            return open(path, mode, handle);
        };
        EXPECT_EQ(runProgram(testHost.host, ProgramForm::commandLine), 0);
        EXPECT_GE(opens, look);
        const std::string prefix = "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql";
        EXPECT_EQ(readFile(dir / "out.rtf"),
                  rtfHeader() + crlfLines({prefix, "old text", "\\line", prefix, "old text", "\\line", prefix,
                                           "new text", "\\line", "}"}));
      }
    }
}

// Every read of a file is held to the file as it was when the read began:
// the source through the whole run, an include or a diagram from its open
// (its count, where it is decided first) to the end of its copy, a picture. Another program rewrites the file in
// place between two reads of it (the same size, its modification time set
// back) or appends to it: the run fails, names the file, and keeps the
// previous document.
TEST(ChangedWhileRead, EveryReadIsHeldToTheFileAsItBegan) {
    struct Reader {
        const char* what;
        const char* command;  // null: the file is the source itself
        const char* argumentTail;
        int open;             // which open of the file is interfered with, from 0
        int reads;            // how many reads of that open come before
        bool cutsBack;        // false: the output cannot be cut back, and a file is decided first
    };
    const Reader readers[] = {
        // The source is opened once: its first look for the output, then
        // its lines, read on from the look's bytes.
        {"the source as it is read", nullptr, "", 0, 200, true},  // past the first look
        {"the source as it is looked at", nullptr, "", 0, 3, true},
        // An include is opened once and copied as it is read.
        {"an include as it is copied", "\\include", "", 0, 3, true},
        {"a marked include as it is copied", "\\include", " ts:[s] te:[e]", 0, 3, true},
        {"a diagram as it is copied", "\\diagram", "", 0, 3, true},
        // Decided first, it is counted, then copied.
        {"an include as it is counted", "\\include", "", 0, 3, false},
        {"an include as it is copied after its count", "\\include", "", 1, 3, false},
        {"a marked include as it is copied after its count", "\\include", " ts:[s] te:[e]", 1, 3, false},
        {"a diagram as it is copied after its count", "\\diagram", "", 1, 3, false},
        {"a picture", "\\minipic", "", 0, 3, true},
    };
    enum class Change { rewrittenWithItsOldTime, appended };
    for (const Reader& reader : readers) {
        for (Change change : {Change::rewrittenWithItsOldTime, Change::appended}) {
            SCOPED_TRACE(std::string(reader.what) +
                         (change == Change::appended ? ", appended to" : ", rewritten in place"));
            TempDir dir;
            const std::string source = dir / "doc.txt";
            const std::string out = dir / "out.rtf";
            const std::string part = dir / "part.txt";
            std::vector<std::string> lines = {"\\output", out};
            if (reader.command != nullptr) lines.insert(lines.end(), {reader.command, part + reader.argumentTail});
            for (int i = 0; i < 8000; ++i) lines.push_back("[s]line " + std::to_string(i) + "[e]");
            writeFile(source, crlfLines(lines));
            std::vector<std::string> partLines;
            for (int i = 0; i < 2000; ++i) partLines.push_back("[s]part " + std::to_string(i) + "[e]");
            writeFile(part, crlfLines(partLines));
            writeFile(out, "previous");
            const std::string target = reader.command == nullptr ? source : part;
            TestHost testHost;
            test::setUpTestHost(testHost, {source});
            if (!reader.cutsBack) testHost.host.cutsBack = [](FileHandle) { return false; };
            FileFaults faults;
            // Reads of a few bytes, so that every file takes many of them.
            faults.readCap = test::readsOfAtMost(512);
            bool changed = false;
            faults.beforeRead = [&](const std::string& path, int opensBefore, int readsBefore) {
                if (changed || path != target || opensBefore != reader.open || readsBefore != reader.reads) return;
                changed = true;
                if (change == Change::appended) {
                    std::ofstream(target, std::ios::binary | std::ios::app) << "added\r\n";
                    return;
                }
                // Other letters in the same lines, further on.
                const auto time = std::filesystem::last_write_time(target);
                std::string bytes = readFile(target);
                for (std::size_t i = 20000; i < 30000; ++i)
                    if (bytes[i] >= 'a' && bytes[i] <= 'z') bytes[i] = static_cast<char>(bytes[i] - 'a' + 'A');
                std::fstream file(target, std::ios::in | std::ios::out | std::ios::binary);
                file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                file.close();
                std::filesystem::last_write_time(target, time);
            };
            test::wrapFileOperations(testHost.host, faults);
            EXPECT_EQ(runProgram(testHost.host, ProgramForm::commandLine), 1);
            EXPECT_TRUE(changed);
            const test::Message& closing = testHost.messages.back();
            // (A source that changed as it was counted names no output
            // either: what its lines are is not known.)
            EXPECT_TRUE(closing.text == out + " could not be written!" ||
                        (reader.command == nullptr && reader.open == 0 && closing.text == " could not be written!"))
                << closing.text;
            EXPECT_EQ(closing.problem.path, target);
            EXPECT_EQ(closing.problem.failure.reason, "changed while it was being read");
            EXPECT_TRUE(readFile(out) == "previous") << "the previous document was replaced";
        }
    }
}

// A source changed while an include holds the line channel, then counted
// again because it includes itself: it is the same source for the whole
// run, so the run fails rather than count it anew.
TEST(ChangedWhileRead, ASourceThatIncludesItselfIsNotCountedAnew) {
    TempDir dir;
    const std::string source = dir / "doc.txt";
    const std::string out = dir / "out.rtf";
    const std::string part = dir / "part.txt";
    writeFile(part, crlfLines({"part"}));
    writeFile(source, crlfLines({"\\output", out, "\\include", part, "\\include", source, "last"}));
    writeFile(out, "previous");
    TestHost testHost;
    test::setUpTestHost(testHost, {source});
    FileFaults faults;
    faults.beforeRead = [&](const std::string& path, int, int readsBefore) {
        if (path != part || readsBefore != 0) return;
        const auto time = std::filesystem::last_write_time(source);
        std::fstream file(source, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-6, std::ios::end);
        file << "LAST";
        file.close();
        std::filesystem::last_write_time(source, time);
    };
    test::wrapFileOperations(testHost.host, faults);
    EXPECT_EQ(runProgram(testHost.host, ProgramForm::commandLine), 1);
    EXPECT_EQ(testHost.messages.back().problem.path, source);
    EXPECT_EQ(testHost.messages.back().problem.failure.reason, "changed while it was being read");
    EXPECT_EQ(readFile(out), "previous");
}

}  // namespace
}  // namespace kap
