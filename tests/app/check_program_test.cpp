// `kap --check DOCUMENT`, the built program end to end: the report on
// standard error, the exit code, and not one file written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "support/program_run.h"
#include "support/test_host.h"

namespace kap {
namespace {

using test::TempDir;
using test::crlfLines;
using test::readFile;
using test::writeFile;

using test::ProgramRun;

// The arguments name files relative to the folder, so the messages expected below hold bare names
// and not the temporary path.
ProgramRun runIn(const TempDir& folder, const std::vector<std::string>& arguments) {
    return test::runProgramIn(folder.path, arguments);
}

TEST(CheckProgram, ReportsOnStandardErrorAndWritesNothing) {
    TempDir dir;
    writeFile(dir / "my doc.txt", crlfLines({"\\output", "out.rtf", "\\H1", "text {", "\\include", "gone.txt"}));
    // Taken once the source is in place, so the comparison at the end catches a changed source as
    // well as a new `out.rtf`.
    const auto before = test::snapshot(dir.path);
    const ProgramRun run = runIn(dir, {"--check", "my doc.txt"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError,
              "my doc.txt:3: warning: `\\H1` is text, not the keyword `\\h1` (the case differs)\n"
              "my doc.txt:4: warning: the line opens 1 group it does not close (write `\\{` for a brace to be seen)\n"
              "my doc.txt:6: warning: cannot open `gone.txt` (No such file or directory), so nothing of it is copied\n"
              "my doc.txt:6: warning: the document ends with 1 group still open; the first opens on line 4\n"
              "my doc.txt checked: 4 warnings\n");
    EXPECT_EQ(test::snapshot(dir.path), before);
}

TEST(CheckProgram, ACleanDocumentExitsWithZero) {
    TempDir dir;
    writeFile(dir / "doc.txt", crlfLines({"\\output", "out.rtf", "\\h1", "Title"}));
    const ProgramRun run = runIn(dir, {"--check", "doc.txt"});
    // The exit code grades the report: 0 for nothing found, 1 for warnings alone, 2 for an error.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, "doc.txt checked: nothing found\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.rtf"));
}

TEST(CheckProgram, AMissingSourceExitsWithTwo) {
    TempDir dir;
    const ProgramRun run = runIn(dir, {"--check", "gone.txt"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.standardError, "gone.txt: error: cannot open the document (No such file or directory)\ngone.txt checked: 1 error\n");
    // The folder started out empty, so this rules out leftovers under any name.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(CheckProgram, AnOutputThatCannotBeWrittenExitsWithTwo) {
    TempDir dir;
    writeFile(dir / "doc.txt", crlfLines({"\\output", "no folder/out.rtf", "text"}));
    const ProgramRun run = runIn(dir, {"--check", "doc.txt"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.standardError,
              "doc.txt:2: error: the output `no folder/out.rtf` cannot be written: its folder does not exist\n"
              "doc.txt checked: 1 error\n");
}

// Only `--check` followed by exactly one path checks; any other command
// line is a conversion as always, whose arguments are joined into the path.
TEST(CheckProgram, OtherCommandLinesStillConvert) {
    TempDir dir;
    writeFile(dir / "--check", crlfLines({"\\output", "one.rtf", "text"}));
    // The arguments join with nothing between them: `--check`, `doc` and `.txt` give
    // `--checkdoc.txt`. Each source names its own output, so the closing message tells which one
    // was read.
    writeFile(dir / "--checkdoc.txt", crlfLines({"\\output", "two.rtf", "text"}));
    ProgramRun run = runIn(dir, {"--check"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, "KAP R2011041210 terminated: one.rtf processed!\n");
    run = runIn(dir, {"--check", "doc", ".txt"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, "KAP R2011041210 terminated: two.rtf processed!\n");
}

}  // namespace
}  // namespace kap
