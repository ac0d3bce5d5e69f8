/*
 * Runs whole conversions through a test host and checks the files they write, the exit codes and
 * the messages. A typical test writes a source into the fixture's temporary folder, converts it
 * and reads the output back. `body` serves the tests about the text after the fixed RTF header,
 * while those about output paths, arguments and the dialog set up their source or host themselves.
 */
#include "app/options.h"
#include "convert/conversion_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_host.h"

namespace kap {
namespace {

using test::Message;
using test::TempDir;
using test::crlfLines;
using test::readFile;
using test::rtfHeader;
using test::writeFile;

// The closing message has this title after success, failure and a cancelled dialog alike, so its
// text and the exit code have to tell them apart.
const std::string doneTitle = "KAP R2011041210 terminated";

// Google Test builds a new fixture for each test, so no output or message carries over to the
// next.
struct DriverFixture : ::testing::Test {
    TempDir dir;
    // Initialised from `dir`, which therefore has to be declared before it.
    std::string out = dir / "out.rtf";

    std::vector<Message> messages;

    // Converts a source that starts with "\output" and the output path, and
    // gives what follows the header.
    std::string body(const std::vector<std::string>& lines) {
        return test::convertBody(dir / "doc.txt", out, lines, messages);
    }
};

TEST_F(DriverFixture, WorkedExample) {
    // The sizes can be followed through: `\h1` sets 28 half-points, `\standard` 16, and `\size++`
    // adds 2 to give 18, which stays for later blocks, as color 2 does. The empty line is a block
    // as well. `\tab` ends no line, so it stands right before the next block's settings.
    const std::string source = crlfLines({
        "# Example", "\\output", out, "\\h1", "Introduction", "\\standard", "\\tab", "First paragraph.",
        "\\size++", "\\color2", "Raw {\\b RTF} passes through.", "", "\\page"});
    writeFile(dir / "example.txt", source);
    test::RunResult result = test::convert(dir / "example.txt");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readFile(out), rtfHeader() + crlfLines({
                                               "\\ulnone\\i0\\b1\\f1\\fs28\\cf1\\ql",
                                               "Introduction",
                                               "\\par",
                                               "\\tab\\ulnone\\i0\\b0\\f1\\fs16\\cf1\\ql",
                                               "First paragraph.",
                                               "\\par",
                                               "\\ulnone\\i0\\b0\\f1\\fs18\\cf2\\ql",
                                               "Raw {\\b RTF} passes through.",
                                               "\\par",
                                               "\\ulnone\\i0\\b0\\f1\\fs18\\cf2\\ql",
                                               "",
                                               "\\par",
                                               "\\page",
                                               "}",
                                           }));
    EXPECT_EQ(result.messages, (std::vector<Message>{{doneTitle, out + " processed!"}}));
}

// `\h1` and `\size--` change settings that are written with a block, and none follows. The body is
// the brace and CR LF, 3 of the 449 bytes, which fixes the header at 446.
TEST_F(DriverFixture, DocumentWithoutBlocksIsHeaderAndBrace) {
    EXPECT_EQ(body({"# only comments", "#", "\\h1", "\\size--"}), "}\r\n");
    EXPECT_EQ(readFile(out).size(), 449u);
}

// `\line`, `\page` and `\par` are followed by CR LF, `\tab` is not, so the closing brace comes
// directly after the last `\tab`.
TEST_F(DriverFixture, EverySimpleCommand) {
    EXPECT_EQ(body({"\\tab", "\\tab", "\\line", "\\tab", "\\page", "\\par", "\\tab"}),
              "\\tab\\tab\\line\r\n\\tab\\page\r\n\\par\r\n\\tab}\r\n");
}

// From the starting 20 half-points, eleven steps of 2 give 20 - 22 = -2, and the conversion writes
// that size without a lower limit.
TEST_F(DriverFixture, ElevenSizeStepsDownReachMinusTwo) {
    std::vector<std::string> lines(11, "\\size--");
    lines.push_back("tiny");
    EXPECT_EQ(body(lines), crlfLines({"\\ulnone\\i0\\b0\\f1\\fs-2\\cf1\\ql", "tiny", "\\par", "}"}));
}

TEST_F(DriverFixture, NearKeywordsAndIndentedCommentsAreText) {
    const std::string prefix = "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql";
    for (const std::string line : {"\\H1", "\\h1 ", " \\h1", "\\size+1", " # not a comment", "\\Page", "\\pars"}) {
        EXPECT_EQ(body({line}), crlfLines({prefix, line, "\\par", "}"})) << line;
    }
    EXPECT_EQ(body({"#\\h1", "# anything"}), "}\r\n");
}

// `body` already puts an `\output` in front, so the one listed here is a later one: it is skipped
// together with `\h1`, and the text keeps `\b0` and 20 half-points.
TEST_F(DriverFixture, ArgumentLinesAreNeverInterpreted) {
    const std::string prefix = "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql";
    // "\local" takes "#x" as the prefix, "\output" hides "\h1".
    EXPECT_EQ(body({"\\local", "#x", "\\output", "\\h1", "text"}), crlfLines({prefix, "text", "\\par", "}"}));
    // A file command consumes its argument line whatever it holds.
    EXPECT_EQ(body({"\\include", "\\h1", "text"}).find("\\b1"), std::string::npos);
}

TEST_F(DriverFixture, OutputRules) {
    // The first "\output" wins.
    writeFile(dir / "doc.txt", crlfLines({"\\output", dir / "first.rtf", "\\output", dir / "second.rtf", "x"}));
    EXPECT_EQ(test::convert(dir / "doc.txt").exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "first.rtf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "second.rtf"));

    // Without "\output", line 1 names the output (and is a text line itself).
    writeFile(dir / "doc.txt", crlfLines({dir / "line1.rtf", "x"}));
    EXPECT_EQ(test::convert(dir / "doc.txt").exitCode, 0);
    EXPECT_EQ(readFile(dir / "line1.rtf"),
              rtfHeader() + crlfLines({"\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql", dir / "line1.rtf", "\\par",
                                       "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql", "x", "\\par", "}"}));

    // "\output" on the last line: an empty output path, which cannot be written.
    writeFile(dir / "doc.txt", crlfLines({"x", "\\output"}));
    test::RunResult last = test::convert(dir / "doc.txt");
    EXPECT_EQ(last.exitCode, 1);
    // The text starts with a blank because the path in front of it is empty.
    EXPECT_EQ(last.messages, (std::vector<Message>{{doneTitle, " could not be written!"}}));

    // An "\output" that is another command's argument still names the output,
    // and the path after it is then visited as text.
    writeFile(dir / "doc.txt", crlfLines({"\\local", "\\output", dir / "arg.rtf"}));
    EXPECT_EQ(test::convert(dir / "doc.txt").exitCode, 0);
    EXPECT_EQ(readFile(dir / "arg.rtf"),
              rtfHeader() + crlfLines({"\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql", dir / "arg.rtf", "\\par", "}"}));
}

TEST_F(DriverFixture, OutputNamingTheSourceLeavesItUnchanged) {
    std::filesystem::create_directory(dir.path / "sub");
    const std::string source = dir / "doc.txt";
    writeFile(source, "");
    std::filesystem::create_symlink(source, dir / "link.txt");
    std::filesystem::create_hard_link(source, dir / "hard.txt");
    // Comparing the path texts would recognise the first spelling and, with the dots resolved, the
    // next two, but neither of the links.
    for (const std::string& outputPath :
         {source, dir / "./doc.txt", dir / "sub/../doc.txt", dir / "link.txt", dir / "hard.txt"}) {
        const std::string content = crlfLines({"\\output", outputPath, "\\h1", "text"});
        writeFile(source, content);
        test::RunResult result = test::convert(source);
        EXPECT_EQ(readFile(source), content) << outputPath;
        EXPECT_EQ(result.exitCode, 1) << outputPath;
        EXPECT_EQ(result.messages, (std::vector<Message>{{doneTitle, outputPath + " could not be written!"}}));
    }
}

// Three ways to fail on Linux: `/dev/full` opens but refuses writes for lack of space, the second
// path has no folder, and the third is a folder itself.
TEST_F(DriverFixture, UnwritableOutputsAreReported) {
    for (const std::string& outputPath : {std::string("/dev/full"), dir / "missing-folder/out.rtf", dir.path.string()}) {
        writeFile(dir / "doc.txt", crlfLines({"\\output", outputPath, "text"}));
        test::RunResult result = test::convert(dir / "doc.txt");
        EXPECT_EQ(result.exitCode, 1) << outputPath;
        EXPECT_EQ(result.messages, (std::vector<Message>{{doneTitle, outputPath + " could not be written!"}}));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

// Without a readable source no output path is known, so the closing message has an empty one,
// after a first message about the line count.
TEST_F(DriverFixture, MissingSourceCountsNothingAndWritesNothing) {
    test::RunResult result = test::convert(dir / "missing.txt");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.messages,
              (std::vector<Message>{{"TotalAmountOfLines...", "Can not count lines in file... in use?"},
                                    {doneTitle, " could not be written!"}}));
}

// `my` and `doc.txt` become `mydoc.txt`, the one source in the folder. With arguments given, no
// dialog is shown.
TEST_F(DriverFixture, ArgumentsAreJoinedWithNothingBetween) {
    writeFile(dir / "mydoc.txt", crlfLines({"\\output", out, "joined"}));
    test::TestHost testHost;
    test::setUpTestHost(testHost, {(dir / "my"), "doc.txt"});
    EXPECT_EQ(runProgram(testHost.host, ProgramForm::commandLine), 0);
    EXPECT_NE(readFile(out).find("joined"), std::string::npos);
    EXPECT_TRUE(testHost.dialogTitles.empty());
}

TEST_F(DriverFixture, DialogChoosesTheSourceOrCancels) {
    writeFile(dir / "doc.txt", crlfLines({"\\output", out, "chosen"}));
    test::TestHost chooser;
    test::setUpTestHost(chooser, {});
    chooser.dialogAnswer = dir / "doc.txt";
    EXPECT_EQ(runProgram(chooser.host, ProgramForm::commandLine), 0);
    EXPECT_EQ(chooser.dialogTitles, (std::vector<std::string>{"KAP R2011041210 - Select file: "}));
    EXPECT_NE(readFile(out).find("chosen"), std::string::npos);

    // The first run's output has to go, or the last expectation would find it.
    std::filesystem::remove(out);
    test::TestHost canceller;
    test::setUpTestHost(canceller, {});
    // No answer is set here, which counts as cancelling. The exit code is still 0, and the
    // sentence stands where the closing message otherwise has the path.
    EXPECT_EQ(runProgram(canceller.host, ProgramForm::commandLine), 0);
    EXPECT_EQ(canceller.messages, (std::vector<Message>{{doneTitle, "Sorry, no file processing done. processed!"}}));
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Without write permission, opening the source for both reading and writing would fail for an
// ordinary user, so the conversion has to ask for reading alone.
TEST_F(DriverFixture, ReadOnlySourceConverts) {
    const std::string source = dir / "doc.txt";
    writeFile(source, crlfLines({"\\output", out, "read only"}));
    std::filesystem::permissions(source, std::filesystem::perms::owner_read);
    EXPECT_EQ(test::convert(source).exitCode, 0);
    EXPECT_NE(readFile(out).find("read only"), std::string::npos);
}

}  // namespace
}  // namespace kap
