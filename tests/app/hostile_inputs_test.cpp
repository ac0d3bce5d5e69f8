// The built program against whatever may lie around: noise, odd line ends,
// huge lines, special files, links, impossible paths, documents that name
// themselves and files that change underfoot. Every run must end within
// seconds (it runs under `timeout`), say truthfully what became of the
// output, and leave everything but the output as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "input/line_reader.h"
#include "convert/walk.h"
#include "support/program_run.h"
#include "support/test_host.h"

namespace kap {
namespace {

using test::randomBytes;

namespace fs = std::filesystem;
using test::TempDir;
using test::crlfLines;
using test::rtfHeader;
using test::writeFile;

const std::string countFailure = "TotalAmountOfLines...: Can not count lines in file... in use?\n";
const std::string closingStart = "KAP R2011041210 terminated: ";
const std::string prefix = "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql";

std::string readFile(const fs::path& path) { return test::readFile(path.string()); }

// The last `size` bytes of a file.
std::string readTail(const fs::path& path, std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(-static_cast<std::streamoff>(size), std::ios::end);
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    return bytes;
}

using test::shellQuoted;

// A run of the program with its standard error read as the closing message
// and the lines that name a file and why.
struct ProgramRun {
    int exitCode = -1;
    std::string errors;        // all that went to standard error
    std::string said;          // the same without the lines that name a file and why ("kap: PATH: REASON")
    std::vector<std::string> problems;  // those lines
    std::string closing;       // the closing message's text
    std::string outputPath;    // the path it names
    bool processed = false;    // " processed!" rather than " could not be written!"
};

// Runs build/kap in `folder` with `arguments`; a run that takes longer than
// 20 seconds is killed and counts as hung. `during` runs while it works.
ProgramRun runKap(const fs::path& folder, const std::vector<std::string>& arguments,
                  const std::string& during = "") {
    test::ProgramCall call;
    call.folder = folder;
    call.arguments = arguments;
    call.during = during;
    const test::ProgramRun ran = test::runProgramIn(call);
    ProgramRun run;
    run.exitCode = ran.exitCode;
    EXPECT_NE(run.exitCode, 124) << "hung";
    run.errors = ran.standardError;
    for (std::size_t at = 0; at < run.errors.size();) {
        std::size_t end = run.errors.find('\n', at);
        end = end == std::string::npos ? run.errors.size() : end + 1;
        const std::string line = run.errors.substr(at, end - at);
        if (line.rfind("kap: ", 0) == 0)
            run.problems.push_back(line.substr(0, line.size() - 1));
        else
            run.said += line;
        at = end;
    }
    std::size_t start = run.said.rfind(closingStart);
    if (start == std::string::npos || run.said.back() != '\n') {
        ADD_FAILURE() << "no closing message: " << run.errors;
        return run;
    }
    run.closing = run.said.substr(start + closingStart.size());
    run.closing.pop_back();
    const test::Closing said = test::parseClosing(run.closing);
    run.outputPath = said.outputPath;
    run.processed = said.processed;
    EXPECT_EQ(run.exitCode, run.processed ? 0 : 1) << run.closing;
    return run;
}

using test::snapshot;

// The tree after a run, with the output the run named taken out.
std::map<std::string, std::string> withoutOutput(std::map<std::string, std::string> tree, const fs::path& root,
                                                 const fs::path& folder, const std::string& outputPath) {
    if (!outputPath.empty())
        tree.erase(fs::absolute(folder / outputPath).lexically_normal().lexically_relative(root).string());
    return tree;
}

struct HostileFixture : ::testing::Test {
    TempDir dir;
    fs::path root = dir.path;

    // Runs and checks that nothing but the named output changed. The output
    // is the one the closing message names, unless `named` says it (the
    // message shows a name's control characters as escapes).
    ProgramRun convertIn(const fs::path& folder, const std::vector<std::string>& arguments,
                         const std::string& during = "", const std::string* named = nullptr) {
        const auto before = snapshot(root);
        ProgramRun run = runKap(folder, arguments, during);
        if (named != nullptr) run.outputPath = *named;
        const auto after = snapshot(root);
        EXPECT_EQ(withoutOutput(after, root, folder, run.outputPath), withoutOutput(before, root, folder, run.outputPath))
            << "something besides the output changed: " << run.closing;
        // An output in the folder holds the promises every run keeps.
        const std::string entry =
            run.outputPath.empty()
                ? std::string()
                : fs::absolute(folder / run.outputPath).lexically_normal().lexically_relative(root).string();
        if (!entry.empty() && entry.rfind("..", 0) != 0 && fs::path(run.outputPath).is_relative()) {
            test::RunReport report;
            report.exitCode = run.exitCode;
            report.closingTitle = "KAP R2011041210 terminated";
            report.closingText = run.closing;
            report.before = before;
            report.after = after;
            report.outputEntry = entry;
            if (run.processed) report.outputBytes = readFile((root / entry).string());
            EXPECT_EQ(test::brokenPromise(report), "");
        }
        return run;
    }
    ProgramRun convert(const std::vector<std::string>& arguments) { return convertIn(root, arguments); }
    ProgramRun convertSource(const std::string& content) {
        writeFile(dir / "doc.txt", content);
        return convert({"doc.txt"});
    }

    // The document a run wrote: header, then the body, then "}".
    std::string body(const std::string& path) {
        std::string document = readFile(dir / path);
        if (document.compare(0, rtfHeader().size(), rtfHeader()) != 0) {
            ADD_FAILURE() << path << " has no header";
            return document;
        }
        return document.substr(rtfHeader().size());
    }
};


TEST_F(HostileFixture, BinaryNoiseAsTheSource) {
    // Noise alone: its first line names whatever output it names.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        writeFile(dir / "doc.txt", randomBytes(200000, seed));
        test::TestHost testHost;
        test::setUpTestHost(testHost, {});
        SourceWalk walk;
        initWalk(walk, testHost.host, dir / "doc.txt");
        countSource(walk);
        findOutput(walk);
        const std::string named = walk.outputPath;
        closeAllChannels(walk.channels);
        ProgramRun run = convertIn(root, {"doc.txt"}, "", &named);
        if (run.processed) {
            const std::string document = readFile((root / run.outputPath).string());
            EXPECT_EQ(document.substr(document.size() - 3), "}\r\n");
        }
    }
    // Noise behind an output line: every line that is no comment becomes a
    // paragraph, byte for byte (the splitting itself is the line reader's,
    // tested on its own).
    const std::string noise = randomBytes(200000, 4);
    ProgramRun run = convertSource(crlfLines({"\\output", "out.rtf"}) + noise);
    ASSERT_TRUE(run.processed) << run.closing;
    writeFile(dir.path.parent_path() / (root.filename().string() + "-noise"), noise);
    const std::string noisePath = dir.path.parent_path() / (root.filename().string() + "-noise");
    test::TestHost testHost;
    test::setUpTestHost(testHost, {});
    FileChannels channels = makeFileChannels(testHost.host);
    LineReader reader = makeLineReader(channels);
    const std::int32_t count = countLines(reader, noisePath).value_or(0);
    std::string expected;
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::string line = readLine(reader, noisePath, i);
        if (line.empty() || line[0] != '#') expected += crlfLines({prefix, line, "\\par"});
    }
    closeAllChannels(channels);
    fs::remove(noisePath);
    EXPECT_GT(count, 1000);
    EXPECT_EQ(body("out.rtf"), expected + "}\r\n");
}

TEST_F(HostileFixture, NulBytesAndBareCarriageReturnsEndLines) {
    const std::string nul(1, '\0');
    ProgramRun nuls = convertSource("\\output" + nul + "out.rtf" + nul + "\\h2" + nul + "text" + nul + nul +
                                    std::string(100000, '\0'));
    EXPECT_TRUE(nuls.processed) << nuls.closing;
    std::string paragraphs = crlfLines({"\\ulnone\\i0\\b1\\f1\\fs24\\cf1\\ql", "text", "\\par"});
    for (int i = 0; i < 100001; ++i) paragraphs += crlfLines({"\\ulnone\\i0\\b1\\f1\\fs24\\cf1\\ql", "", "\\par"});
    EXPECT_EQ(body("out.rtf"), paragraphs + "}\r\n");

    ProgramRun crs = convertSource("\\output\rout.rtf\r\\bold\rone\r\rtwo\r");
    EXPECT_TRUE(crs.processed) << crs.closing;
    const std::string bold = "\\ulnone\\i0\\b1\\f1\\fs20\\cf1\\ql";
    EXPECT_EQ(body("out.rtf"), crlfLines({bold, "one", "\\par", bold, "", "\\par", bold, "two", "\\par", "}"}));
}

TEST_F(HostileFixture, HundredMegabyteLine) {
    const std::string line(100'000'000, 'x');
    ProgramRun huge = convertSource(crlfLines({"\\output", "out.rtf", line}));
    EXPECT_TRUE(huge.processed) << huge.closing;
    EXPECT_EQ(fs::file_size(dir / "out.rtf"), rtfHeader().size() + prefix.size() + 2 + line.size() + 2 + 6 + 3);
    EXPECT_EQ(body("out.rtf"), crlfLines({prefix, line, "\\par", "}"}));
}

TEST_F(HostileFixture, TenMillionEmptyLines) {
    ProgramRun empty = convertSource(crlfLines({"\\output", "out.rtf"}) + std::string(10'000'000, '\n'));
    EXPECT_TRUE(empty.processed) << empty.closing;
    const std::string paragraph = crlfLines({prefix, "", "\\par"});
    EXPECT_EQ(fs::file_size(dir / "out.rtf"), rtfHeader().size() + 10'000'000 * paragraph.size() + 3);
    EXPECT_EQ(readTail(dir / "out.rtf", paragraph.size() + 3), paragraph + "}\r\n");
}

// A folder, a FIFO without a writer, /dev/zero, a symbolic link loop and
// paths too long for the system: as the source, an include, a diagram or a
// picture, each gives exactly what a missing file gives.
TEST_F(HostileFixture, SpecialFilesFailLikeMissingOnes) {
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    const std::string longName(300, 'n');
    std::string longPath;
    while (longPath.size() < 5000) longPath += "d/";
    longPath += "x.txt";
    const std::vector<std::string> hostile = {"folder", "fifo", "/dev/zero", "loop1", longName, longPath};

    ProgramRun missingSource = convert({"missing.txt"});
    EXPECT_EQ(missingSource.said, countFailure + closingStart + " could not be written!\n");
    EXPECT_EQ(missingSource.problems, std::vector<std::string>{"kap: missing.txt: No such file or directory"});
    for (const std::string& path : hostile) {
        ProgramRun run = convert({path});
        EXPECT_EQ(run.said, missingSource.said) << path;
        EXPECT_EQ(run.exitCode, 1) << path;
        // Named once, right after the counting message, with why.
        ASSERT_EQ(run.problems.size(), 1u) << path;
        EXPECT_EQ(run.problems[0].rfind("kap: " + path + ": ", 0), 0u) << run.problems[0];
        EXPECT_EQ(run.errors.find("kap: "), countFailure.size()) << run.errors;
    }

    for (const std::string command : {"\\include", "\\diagram", "\\minipic"}) {
        writeFile(dir / "doc.txt", crlfLines({"\\output", "out.rtf", command, "missing", "after"}));
        ProgramRun missing = convert({"doc.txt"});
        EXPECT_TRUE(missing.processed) << missing.closing;
        const std::string expected = readFile(dir / "out.rtf");
        for (const std::string& path : hostile) {
            fs::remove(dir / "out.rtf");
            writeFile(dir / "doc.txt", crlfLines({"\\output", "out.rtf", command, path, "after"}));
            ProgramRun run = convert({"doc.txt"});
            EXPECT_EQ(run.said, missing.said) << command << " " << path;
            ASSERT_EQ(run.problems.size(), 1u) << command << " " << path;
            EXPECT_EQ(run.problems[0].rfind("kap: " + path + ": ", 0), 0u) << run.problems[0];
            EXPECT_EQ(readFile(dir / "out.rtf"), expected) << command << " " << path;
        }
    }
}

// A kernel file that looks regular but waits for data that may never come
// (/proc/kmsg, readable only by root): the run reads what is there, and the
// read that would wait fails instead, so the run ends and says the document
// could not be written whole. It may take pending kernel messages for lines.
TEST_F(HostileFixture, KernelFileThatOnlyLooksRegular) {
    if (access("/proc/kmsg", R_OK) != 0) GTEST_SKIP() << "/proc/kmsg is not readable here";
    convert({"/proc/kmsg"});
    // A picture reads as many bytes as the file's size, 0 here, so nothing
    // waits. A failed read keeps the previous document.
    for (const std::string command : {"\\include", "\\diagram", "\\minipic"}) {
        writeFile(dir / "out.rtf", "previous");
        ProgramRun run = convertSource(crlfLines({"\\output", "out.rtf", command, "/proc/kmsg", "after"}));
        const bool picture = command == "\\minipic";
        EXPECT_EQ(run.closing, picture ? "out.rtf processed!" : "out.rtf could not be written!") << command;
        EXPECT_EQ(run.exitCode, picture ? 0 : 1) << command;
        if (picture)
            EXPECT_NE(body("out.rtf").find("after\r\n\\par\r\n}\r\n"), std::string::npos) << command;
        else
            EXPECT_EQ(readFile(dir / "out.rtf"), "previous") << command;
    }
}

// As the output: a folder, a loop, a path too long and a folder that does not
// exist cannot be written, and say so; a FIFO is refused instead of filling
// up with nobody reading it.
TEST_F(HostileFixture, OutputsThatCannotBeWritten) {
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    std::string longPath;
    while (longPath.size() < 5000) longPath += "d/";
    std::vector<std::string> lines(20000, "a line long enough to fill a pipe's buffer many times over");
    for (const std::string& output :
         {std::string("folder"), std::string("fifo"), std::string("loop1"), std::string(300, 'n'), longPath + "x",
          std::string("no-such-folder/out.rtf"), std::string("")}) {
        std::vector<std::string> source = {"\\output", output};
        source.insert(source.end(), lines.begin(), lines.end());
        ProgramRun run = convertSource(crlfLines(source));
        EXPECT_EQ(run.closing, output + " could not be written!");
        EXPECT_EQ(run.exitCode, 1) << output;
    }
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

// Pipes as the output: /dev/stdout into a reader that takes everything, into
// one that stops early, and a FIFO that a reader holds open. The run writes
// only while somebody reads, and says so when the reader goes away.
TEST_F(HostileFixture, OutputsThatArePipes) {
    std::vector<std::string> lines(20000, "a line long enough to fill a pipe's buffer many times over");
    std::vector<std::string> source = {"\\output", "out.rtf"};
    source.insert(source.end(), lines.begin(), lines.end());
    writeFile(dir / "doc.txt", crlfLines(source));
    ASSERT_TRUE(convert({"doc.txt"}).processed);
    const std::string document = readFile(dir / "out.rtf");
    fs::remove(dir / "out.rtf");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);

    TempDir logs;
    auto shell = [&](const std::string& output, const std::string& pipeline) {
        source[1] = output;
        writeFile(dir / "doc.txt", crlfLines(source));
        std::string command = "cd ";
        command += shellQuoted(root.string());
        command += " && ";
        command += pipeline;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    };
    const std::string program = std::string("{ timeout 20 ") + KAP_PROGRAM + " doc.txt 2>" + shellQuoted(logs / "errors") +
                                "; echo $? >" + shellQuoted(logs / "status") + "; }";

    shell("/dev/stdout", program + " | cat >" + shellQuoted(logs / "received"));
    EXPECT_EQ(readFile(logs / "errors"), closingStart + "/dev/stdout processed!\n");
    EXPECT_EQ(readFile(logs / "status"), "0\n");
    EXPECT_EQ(readFile(logs / "received"), document);

    shell("/dev/stdout", program + " | head -c 100 >/dev/null");
    EXPECT_EQ(readFile(logs / "errors"),
              closingStart + "/dev/stdout could not be written!\nkap: /dev/stdout: Broken pipe\n");
    EXPECT_EQ(readFile(logs / "status"), "1\n");

    // The reader holds the FIFO before the run starts (a read-write open
    // never waits) and takes exactly the document.
    shell("fifo", "exec 4<>fifo; head -c " + std::to_string(document.size()) + " <&4 >" +
                      shellQuoted(logs / "received") + " & " + program + "; wait");
    EXPECT_EQ(readFile(logs / "errors"), closingStart + "fifo processed!\n");
    EXPECT_EQ(readFile(logs / "status"), "0\n");
    EXPECT_EQ(readFile(logs / "received"), document);
}

TEST_F(HostileFixture, OutputNamingTheSourceLeavesItUnchanged) {
    fs::create_directory(dir / "sub");
    writeFile(dir / "doc.txt", "");
    fs::create_symlink("doc.txt", dir / "link.txt");
    fs::create_hard_link(dir / "doc.txt", dir / "hard.txt");
    const std::string folderName = root.filename().string();
    struct Case {
        fs::path folder;
        std::string source;
        std::string output;
    };
    for (const Case& c : {Case{root, "doc.txt", "link.txt"}, Case{root, "doc.txt", "hard.txt"},
                          Case{root, "doc.txt", "sub/../doc.txt"}, Case{root, "doc.txt", "../" + folderName + "/doc.txt"},
                          Case{root / "sub", "../doc.txt", "../doc.txt"}, Case{root, "link.txt", "doc.txt"}}) {
        const std::string content = crlfLines({"\\output", c.output, "\\h1", "never written"});
        writeFile(dir / "doc.txt", content);
        ProgramRun run = convertIn(c.folder, {c.source});
        EXPECT_EQ(run.closing, c.output + " could not be written!");
        EXPECT_EQ(readFile(dir / "doc.txt"), content) << c.output;
    }
}

// The output is opened before anything is copied, so it wins: the picture or
// the included file becomes the document, and the command that wanted to
// read it finds it held (an empty picture group, a file that cannot be counted).
TEST_F(HostileFixture, OutputNamingAPictureOrAnIncludedFile) {
    writeFile(dir / "pic.png", randomBytes(1000, 5));
    ProgramRun picture = convertSource(crlfLines({"\\output", "pic.png", "\\minipic", "pic.png", "after"}));
    EXPECT_EQ(picture.said, closingStart + "pic.png processed!\n");
    EXPECT_EQ(picture.problems, std::vector<std::string>{"kap: pic.png: held open elsewhere, by this run or another program"});
    EXPECT_EQ(body("pic.png"), crlfLines({prefix, "{\\pict\\pngblip\\picwgoal4252\\pichgoal3189 ", "}", " ", prefix,
                                          "after", "\\par", "}"}));

    writeFile(dir / "part.txt", crlfLines({"included"}));
    ProgramRun include = convertSource(crlfLines({"\\output", "part.txt", "\\include", "part.txt", "after"}));
    EXPECT_EQ(include.errors, countFailure + "kap: part.txt: held open elsewhere, by this run or another program\n" + closingStart + "part.txt processed!\n");
    EXPECT_EQ(body("part.txt"), crlfLines({prefix, prefix, "after", "\\par", "}"}));
}

TEST_F(HostileFixture, ReadOnlySourceAndFilesConvert) {
    writeFile(dir / "part.txt", crlfLines({"included"}));
    writeFile(dir / "pic.jpg", std::string("\xff\xd8", 2));
    writeFile(dir / "doc.txt", crlfLines({"\\output", "out.rtf", "\\include", "part.txt", "\\bigpic", "pic.jpg"}));
    for (const char* name : {"doc.txt", "part.txt", "pic.jpg"}) fs::permissions(dir / name, fs::perms::owner_read);
    ProgramRun run = convert({"doc.txt"});
    EXPECT_TRUE(run.processed) << run.closing;
    EXPECT_EQ(body("out.rtf"), crlfLines({prefix, "included", "\\line", prefix,
                                          "{\\pict\\jpegblip\\picwgoal8504\\pichgoal6378", "ffd8}", " ", "}"}));
}

// Another program appends to the source, cuts it short and writes it anew
// while the run reads it (advisory locks hold off only cooperating writers).
// The run still ends, and what it says about its output is true: a source
// that changed under it is no document it set out to convert, so the run
// either read it whole before the change, or fails and leaves the previous
// document as it was.
TEST_F(HostileFixture, SourceThatChangesWhileBeingRead) {
    std::vector<std::string> lines = {"\\output", "out.rtf"};
    for (int i = 0; i < 200000; ++i) {
        lines.push_back("line " + std::to_string(i));
        if (i % 50000 == 0) lines.insert(lines.end(), {"\\include", "doc.txt"});
    }
    const std::string original = crlfLines(lines);
    writeFile(dir / "original.txt", original);
    for (const char* pause : {"0", "0.02", "0.05"}) {
        writeFile(dir / "doc.txt", original);
        writeFile(dir / "out.rtf", "previous");
        // Appends, a rewrite that cuts it short in the middle of a line, and
        // more appends, each while the run may be anywhere in it.
        const std::string during = std::string("sleep ") + pause +
                                   "; for i in $(seq 20); do printf 'added %d\\r\\n' $i >>doc.txt; done; "
                                   "head -c 600001 original.txt >doc.txt; "
                                   "for i in $(seq 20); do printf 'added %d\\r\\n' $i >>doc.txt; done;";
        ProgramRun run = runKap(root, {"doc.txt"}, during);
        if (run.outputPath != "out.rtf") {
            // Caught while cut to nothing, the source may name no output.
            EXPECT_FALSE(run.processed) << run.closing;
        } else if (run.processed) {
            const std::string document = body(run.outputPath);
            EXPECT_EQ(document.substr(document.size() - 3), "}\r\n");
        } else {
            EXPECT_EQ(readFile(dir / "out.rtf"), "previous");
        }
        EXPECT_EQ(readFile(dir / "original.txt"), original);
    }
}

// The run paused part-way (its output a FIFO that is read slowly) while
// another program rewrites the last megabyte of the source or of an include
// in place, with lines of the same size, or appends to the include: the run
// must not mix old and new lines into a document it calls processed.
TEST_F(HostileFixture, AFileRewrittenWhileTheRunIsPausedFailsTheRun) {
    std::vector<std::string> lines;
    for (int i = 0; i < 100000; ++i) lines.push_back("line " + std::to_string(1000000 + i) + std::string(20, '.'));
    const std::string big = crlfLines(lines);
    const std::size_t from = big.size() - 1024 * 1024;
    std::string tail = big.substr(from);
    for (char& c : tail)
        if (c == 'l' || c == 'i' || c == 'n' || c == 'e') c = static_cast<char>(c - 'a' + 'A');
    writeFile((root / "tail.txt").string(), tail);
    struct Case {
        const char* what;
        const char* changed;  // the file that changes
        bool append;
    };
    for (const Case& c : {Case{"the source rewritten", "doc.txt", false}, Case{"an include rewritten", "big.txt", false},
                          Case{"an include appended to", "big.txt", true}}) {
        SCOPED_TRACE(c.what);
        const bool source = std::string(c.changed) == "doc.txt";
        writeFile((root / "big.txt").string(), big);
        writeFile((root / "doc.txt").string(),
                  source ? crlfLines({"\\output", "out.fifo"}) + big
                         : crlfLines({"\\output", "out.fifo", "\\include", "big.txt", "end"}));
        fs::remove(root / "out.fifo");
        ASSERT_EQ(::mkfifo((root / "out.fifo").c_str(), 0600), 0);
        const std::string offset = std::to_string(source ? from + crlfLines({"\\output", "out.fifo"}).size() : from);
        const std::string change =
            c.append ? std::string("printf 'added line\\r\\n' >>big.txt")
                     : "dd if=tail.txt of=" + std::string(c.changed) + " bs=65536 seek=" + offset +
                           " oflag=seek_bytes conv=notrunc status=none";
        // The first 300 kB of the document come out; the run waits on the
        // FIFO, far from the file's end, while the change is made.
        const std::string during = "{ head -c 300000 >/dev/null; " + change + "; cat >/dev/null; } <out.fifo";
        // KAP opens a FIFO without waiting for a reader, and the shell may
        // come to it later: a reader that reads nothing holds it open first.
        const int holder = ::open((root / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ProgramRun run = runKap(root, {"doc.txt"}, during);
        ::close(holder);
        EXPECT_FALSE(run.processed) << run.closing;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.problems, std::vector<std::string>{"kap: " + std::string(c.changed) +
                                                         ": changed while it was being read"});
    }
}

}  // namespace
}  // namespace kap
