// The built program, end to end, in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/version.h"
#include "support/test_host.h"

namespace kap {
namespace {

using test::TempDir;
using test::crlfLines;
using test::readFile;
using test::writeFile;

int runProgram(const std::string& commandLine) {
    int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KapProgram, ConvertsARelativePathAndReportsOnStandardError) {
    TempDir dir;
    writeFile(dir / "doc.txt", crlfLines({"\\output", "out.rtf", "\\h2", "Hello"}));
    const std::string command = "cd '" + dir.path.string() + "' && " + KAP_PROGRAM + " doc.txt </dev/null 2>err.txt";
    EXPECT_EQ(runProgram(command), 0);
    EXPECT_EQ(readFile(dir / "err.txt"), "KAP R2011041210 terminated: out.rtf processed!\n");
    EXPECT_EQ(readFile(dir / "out.rtf"),
              test::rtfHeader() + crlfLines({"\\ulnone\\i0\\b1\\f1\\fs24\\cf1\\ql", "Hello", "\\par", "}"}));
}

TEST(KapProgram, FullDiskExitsWithOne) {
    TempDir dir;
    writeFile(dir / "doc.txt", crlfLines({"\\output", "/dev/full", "text"}));
    const std::string command = "cd '" + dir.path.string() + "' && " + KAP_PROGRAM + " doc.txt </dev/null 2>err.txt";
    EXPECT_EQ(runProgram(command), 1);
    EXPECT_EQ(readFile(dir / "err.txt"), "KAP R2011041210 terminated: /dev/full could not be written!\n");
}

TEST(KapProgram, WithoutArgumentsAndWithoutTerminalItCancels) {
    TempDir dir;
    const std::string command = "cd '" + dir.path.string() + "' && " + KAP_PROGRAM + " </dev/null 2>err.txt";
    EXPECT_EQ(runProgram(command), 0);
    EXPECT_EQ(readFile(dir / "err.txt"), "KAP R2011041210 terminated: Sorry, no file processing done. processed!\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

// A lone --help, -h or --version is answered on standard output, and
// nothing but the two logs appears in the folder: nothing is converted.
TEST(KapProgram, AnswersALoneOptionOnStandardOutput) {
    struct Case {
        const char* option;
        const char* firstLine;
    };
    const Case cases[] = {
        {"--help", "Usage: kap DOCUMENT"},
        {"-h", "Usage: kap DOCUMENT"},
        {"--version", "KAP R2011041210, version " KAP_VERSION},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string command = "cd '" + dir.path.string() + "' && " + KAP_PROGRAM + " " + c.option +
                                    " </dev/null >out.txt 2>err.txt";
        EXPECT_EQ(runProgram(command), 0) << c.option;
        const std::string out = readFile(dir / "out.txt");
        EXPECT_EQ(out.substr(0, out.find('\n')), c.firstLine) << c.option;
        EXPECT_EQ(readFile(dir / "err.txt"), "") << c.option;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2) << c.option;
    }
}

TEST(KapProgram, AnAnswerThatCannotBeWrittenExitsWithOne) {
    EXPECT_EQ(runProgram(std::string(KAP_PROGRAM) + " --help >/dev/full 2>/dev/null"), 1);
    EXPECT_EQ(runProgram(std::string(KAP_PROGRAM) + " --version >/dev/full 2>/dev/null"), 1);
}

// Any other argument list is a document path, as it always was: a file named
// like an option is reached through ./, and an option with more arguments is
// joined with them into one name.
TEST(KapProgram, FilesNamedLikeOptionsAreStillConverted) {
    struct Case {
        const char* arguments;
        const char* file;
    };
    const Case cases[] = {
        {"./--help", "--help"},
        {"--help extra", "--helpextra"},
        {"-h -h", "-h-h"},
        {"--version ''", "--version"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir / c.file, crlfLines({"\\output", "out.rtf", "from the file"}));
        const std::string command = "cd '" + dir.path.string() + "' && " + KAP_PROGRAM + " " + c.arguments +
                                    " </dev/null >out.txt 2>err.txt";
        EXPECT_EQ(runProgram(command), 0) << c.arguments;
        EXPECT_EQ(readFile(dir / "out.txt"), "") << c.arguments;
        EXPECT_EQ(readFile(dir / "err.txt"), "KAP R2011041210 terminated: out.rtf processed!\n") << c.arguments;
        EXPECT_EQ(readFile(dir / "out.rtf"),
                  test::rtfHeader() + crlfLines({"\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql", "from the file", "\\par", "}"}))
            << c.arguments;
    }
}

}  // namespace
}  // namespace kap
