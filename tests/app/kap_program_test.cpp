// The built program, end to end, in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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

}  // namespace
}  // namespace kap
