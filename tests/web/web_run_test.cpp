// The page's conversion, natively: what the browser gets for a document and
// its files (the check's findings, the run's messages, exit code and
// output) is what the command-line program gives for the same folder.
#include "web/web_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "convert/conversion_driver.h"
#include "support/test_host.h"

namespace kap {
namespace {

namespace fs = std::filesystem;
using test::crlfLines;
using test::readFile;

std::string sourceFile(const std::string& path) { return readFile(std::string(KAP_SOURCE_DIR) + "/" + path); }

// The files are listed by hand, so a new file that the tour refers to must be added here as well.
// "build" is given as a folder because the output is written into it.
WebDocument tour() {
    WebDocument document{"examples/tour/tour.txt", sourceFile("examples/tour/tour.txt"), {}, {"build"}};
    for (const char* name : {"tour-include.txt", "tour-diagram.txt", "tour-picture.png", "tour-picture.jpg"}) {
        const std::string path = std::string("examples/tour/") + name;
        document.files.push_back({path, sourceFile(path)});
    }
    return document;
}

std::vector<std::string> formatted(const std::vector<Finding>& findings) {
    std::vector<std::string> lines;
    for (const Finding& finding : findings) lines.push_back(formatFinding(finding));
    return lines;
}

// Runs the same tour twice, once through the program on a copy in a temporary folder and once
// through the page's conversion, and compares the documents byte for byte.
TEST(WebRun, TheTourGivesTheProgramsBytes) {
    test::TempDir dir;
    fs::copy(fs::path(KAP_SOURCE_DIR) / "examples", dir.path / "examples", fs::copy_options::recursive);
    fs::create_directory(dir.path / "build");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);
    const test::RunResult program = test::convert("examples/tour/tour.txt");
    // Restored before the assertion, which leaves the test at once when it fails, and before the
    // temporary folder is removed.
    fs::current_path(before);
    ASSERT_EQ(program.exitCode, 0);

    const WebConversion page = convertWebDocument(tour());
    EXPECT_EQ(page.exitCode, 0);
    EXPECT_EQ(page.outputPath, "build/tour.rtf");
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole documents.
    EXPECT_TRUE(page.rtf == readFile(dir / "build/tour.rtf"));
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(messageLine(page.messages.back()), "KAP R2011041210 terminated: build/tour.rtf processed!");
    EXPECT_TRUE(page.findings.empty());
    EXPECT_EQ(page.checkExitCode, 0);
    EXPECT_EQ(page.checkSummary, "examples/tour/tour.txt checked: nothing found");
    EXPECT_TRUE(page.rejected.empty());
    EXPECT_TRUE(page.refusals.empty());
}

TEST(WebRun, FindingsComeWithTheirLines) {
    const WebConversion page = convertWebDocument(
        {"notes.txt", crlfLines({"\\output", "out.rtf", "\\H1", "Title", "\\include", "gone.txt"}), {}, {}});
    // The numbers are lines of the source above, counted from 1: `\H1` is the third and `gone.txt`
    // the sixth.
    EXPECT_EQ(formatted(page.findings),
              (std::vector<std::string>{"notes.txt:3: warning: `\\H1` is text, not the keyword `\\h1` (the case differs)",
                                        "notes.txt:6: warning: cannot open `gone.txt` (No such file or directory), so nothing of it is copied"}));
    // Warnings alone give 1 here. The tour, with no findings, gives 0, and the error in the next
    // test gives 2.
    EXPECT_EQ(page.checkExitCode, 1);
    EXPECT_EQ(page.checkSummary, "notes.txt checked: 2 warnings");
    // The run goes on as the program's does: a message for the missing file,
    // and the document written.
    ASSERT_EQ(page.messages.size(), 2u);
    EXPECT_EQ(messageLine(page.messages.front()), "TotalAmountOfLines...: Can not count lines in file... in use?");
    EXPECT_EQ(page.exitCode, 0);
    EXPECT_EQ(page.outputPath, "out.rtf");
    EXPECT_EQ(page.rtf.compare(0, test::rtfHeader().size(), test::rtfHeader()), 0);
}

// No folder is listed in the document, so "build" does not exist. The run and the check have
// separate exit codes: the same failure is 1 for the run and 2 for the check.
TEST(WebRun, AnOutputThatCannotBeWrittenGivesNoBytes) {
    const WebConversion page = convertWebDocument({"doc.txt", crlfLines({"\\output", "build/out.rtf", "text"}), {}, {}});
    EXPECT_EQ(page.exitCode, 1);
    EXPECT_EQ(messageLine(page.messages.back()), "KAP R2011041210 terminated: build/out.rtf could not be written!");
    EXPECT_TRUE(page.outputPath.empty());
    EXPECT_TRUE(page.rtf.empty());
    EXPECT_EQ(formatted(page.findings),
              std::vector<std::string>{
                  "doc.txt:2: error: the output `build/out.rtf` cannot be written: its folder does not exist"});
    EXPECT_EQ(page.checkExitCode, 2);
}

// Each extra file tests one rule about names. "doc.txt" repeats the document's own name, so it is
// dropped in favour of the given text without being reported. "part.txt/under.txt" would need a
// file to be a folder, "sub" is already a folder, and "/etc/passwd" is an absolute path.
TEST(WebRun, TheEditorsTextWinsAndMisplacedFilesAreNamed) {
    WebDocument document{"doc.txt", crlfLines({"\\output", "out.rtf", "\\include", "part.txt", "\\include",
                                               "../secret.txt"}),
                         {{"doc.txt", "an older copy of the document"},
                          {"part.txt", "part\r\n"},
                          {"part.txt/under.txt", "beneath a file"},
                          {"sub", "a file where a folder is"},
                          {"/etc/passwd", "absolute"}},
                         {"sub"}};
    const WebConversion page = convertWebDocument(document);
    // Files that could not be placed are listed in the order they were given.
    EXPECT_EQ(page.rejected, (std::vector<std::string>{"part.txt/under.txt", "sub", "/etc/passwd"}));
    // This path comes from an `\include` line and not from the file list, so it is reported apart
    // from the rejected names. The run still ends with exit code 0.
    EXPECT_EQ(page.refusals, std::vector<std::string>{"../secret.txt"});
    EXPECT_EQ(page.exitCode, 0);
    // Finding the text of "part.txt" shows that rejecting the file named beneath it did not cost
    // the valid one.
    EXPECT_NE(page.rtf.find("part\r\n\\line"), std::string::npos);
    EXPECT_EQ(page.rtf.find("older copy"), std::string::npos);
}

}  // namespace
}  // namespace kap
