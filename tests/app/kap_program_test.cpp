// The built program, end to end, in a temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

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
    EXPECT_EQ(readFile(dir / "err.txt"), "KAP R2011041210 terminated: /dev/full could not be written!\n"
                                         "kap: /dev/full: No space left on device\n");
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
        {"--help", "Usage: kap [DOCUMENT...]"},
        {"-h", "Usage: kap [DOCUMENT...]"},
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
    // Standard output closed: nobody gets the answer.
    EXPECT_EQ(runProgram(std::string(KAP_PROGRAM) + " --help >&- 2>/dev/null"), 1);
    EXPECT_EQ(runProgram(std::string(KAP_PROGRAM) + " --version <&- >&- 2>&-"), 1);
}

// A path that would read as another on the terminal is shown as it is: the
// right-to-left override that turns exe.jpg into gpj.exe, and the overlong
// form of ESC that a lenient terminal would act on.
TEST(KapProgram, APathThatWouldReadAsAnotherIsShownByItsCharacters) {
    TempDir dir;
    writeFile(dir / "doc.txt", "\\output\nout.rtf\n\\minipic\nphoto\xe2\x80\xaegpj.exe\n\\midpic\n\xe0\x80\x9b[2K.png\n");
    const std::string command = "cd '" + dir.path.string() + "' && " + KAP_PROGRAM + " doc.txt </dev/null 2>err.txt";
    EXPECT_EQ(runProgram(command), 0);
    EXPECT_EQ(readFile(dir / "err.txt"), "kap: photo\\u202egpj.exe: No such file or directory\n"
                                         "kap: \\xe0\\x80\\x9b[2K.png: No such file or directory\n"
                                         "KAP R2011041210 terminated: out.rtf processed!\n");
}

// Started with standard descriptors closed (as cron, daemons and some
// launchers start programs), the output must not be opened as one of them:
// the messages would go into the document and the document would lose its
// end. Every combination writes the document it writes with them open.
TEST(KapProgram, ClosedStandardDescriptorsLeaveTheDocumentAlone) {
    TempDir dir;
    writeFile(dir / "doc.txt", "\\output\nout.rtf\nhello\n\\include\nmissing.txt\nbye\n");
    const std::string run = "cd '" + dir.path.string() + "' && " + KAP_PROGRAM + " doc.txt ";
    ASSERT_EQ(runProgram(run + "</dev/null >/dev/null 2>/dev/null"), 0);
    const std::string expected = readFile(dir / "out.rtf");
    ASSERT_NE(expected.find("bye"), std::string::npos);
    for (const char* closed : {"<&- >&- 2>&-", "2>&-", ">&- 2>&-", "<&- 2>&-", "<&- >&-", "<&-", ">&- 2>/dev/null"}) {
        SCOPED_TRACE(closed);
        std::filesystem::remove(dir / "out.rtf");
        EXPECT_EQ(runProgram(run + closed), 0);
        EXPECT_EQ(readFile(dir / "out.rtf"), expected);
        EXPECT_EQ(test::entryNames(dir.path), (std::set<std::string>{"doc.txt", "out.rtf"}));
    }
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

// --sandbox, end to end: paths count from the document's folder, not from
// where kap runs; each refusal is one line on standard error, below the
// message it belongs to; a refused read is a missing file and a refused
// output exits with 1 and makes nothing.
TEST(KapProgram, SandboxRefusesWhatLeavesTheDocumentsFolder) {
    struct Case {
        std::vector<std::string> lines;
        int exitCode;
        std::string stderrText;
        const char* shows;  // in the document written, or empty text for none
    };
    const std::string done = "KAP R2011041210 terminated: ";
    const std::string counting = "TotalAmountOfLines...: Can not count lines in file... in use?\n";
    const Case cases[] = {
        {{"\\output", "out.rtf", "\\include", "part.txt", "\\minipic", "/etc/passwd"}, 0,
         "/etc/passwd: outside the document's folder, refused\n" + done + "out.rtf processed!\n", "from the folder"},
        {{"\\output", "out.rtf", "\\local", "../", "\\include", "secret.txt"}, 0,
         counting + "../secret.txt: outside the document's folder, refused\n" + done + "out.rtf processed!\n", "\\rtf1"},
        {{"\\output", "../out.rtf", "text"}, 1,
         done + "../out.rtf could not be written!\n../out.rtf: outside the document's folder, refused\n", ""},
        {{"\\output", "/dev/null", "text"}, 1,
         done + "/dev/null could not be written!\n/dev/null: outside the document's folder, refused\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[1] + " " + c.lines.back());
        TempDir dir;
        std::filesystem::create_directory(dir.path / "my doc");
        writeFile(dir / "my doc/doc.txt", crlfLines(c.lines));
        writeFile(dir / "my doc/part.txt", "from the folder\r\n");
        writeFile(dir / "secret.txt", "secret\r\n");
        writeFile(dir / "part.txt", "from the current directory\r\n");
        const std::string command = "cd '" + dir.path.string() + "' && " + KAP_PROGRAM +
                                    " --sandbox 'my ' doc/doc.txt </dev/null 2>err.txt";
        EXPECT_EQ(runProgram(command), c.exitCode);
        EXPECT_EQ(readFile(dir / "err.txt"), c.stderrText);
        const std::string written = readFile(dir / "my doc/out.rtf");
        EXPECT_EQ(written.empty(), c.exitCode != 0);
        EXPECT_EQ(written.find("current directory"), std::string::npos);
        EXPECT_EQ(written.find("secret"), std::string::npos);
        EXPECT_NE(written.find(c.shows), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir / "out.rtf"));
    }
}

}  // namespace
}  // namespace kap

namespace kap {
namespace {

// After the design's lines, one more names the file a run could not open
// and why, in the form of the system's tools: for the document, an include
// and the output. The design's lines stay as they are, in their order.
TEST(KapProgram, AFileThatCannotBeOpenedIsNamedWithTheSystemsReason) {
    TempDir dir;
    writeFile(dir / "doc.txt", crlfLines({"\\output", "no folder/out.rtf", "\\include", "gone.txt", "text"}));
    struct Case {
        std::string argument;
        std::string said;
        int exitCode;
    };
    const std::string counting = "TotalAmountOfLines...: Can not count lines in file... in use?\n";
    const std::string done = "KAP R2011041210 terminated: ";
    const Case cases[] = {
        {"nosuch.txt", counting + "kap: nosuch.txt: No such file or directory\n" + done + " could not be written!\n", 1},
        {"doc.txt",
         counting + "kap: gone.txt: No such file or directory\n" + done +
             "no folder/out.rtf could not be written!\nkap: no folder/out.rtf: No such file or directory\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const std::string command =
            "cd '" + dir.path.string() + "' && " + KAP_PROGRAM + " " + c.argument + " </dev/null 2>err.txt";
        EXPECT_EQ(runProgram(command), c.exitCode);
        EXPECT_EQ(readFile(dir / "err.txt"), c.said);
    }
}

}  // namespace
}  // namespace kap
