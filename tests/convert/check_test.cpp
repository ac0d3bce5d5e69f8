/*
 * Runs the document check on small files in temporary folders and compares the whole report text
 * and the exit code, so wording, order and counts are all pinned. Most tests go through one
 * helper, which also proves that the check wrote nothing, showed no message and left no file open.
 * A large table covers the findings one by one, and the tests after it cover failing reads, the
 * number of bytes read, UTF-16, the host's view of the result and the paths that `--sandbox` would
 * refuse. Paths in the documents are mostly relative, so the current folder has to be set before a
 * check runs.
 */
#include "convert/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "input/line_reader.h"
#include "support/failing_host.h"
#include "support/test_host.h"

namespace kap {
namespace {

namespace fs = std::filesystem;
using test::InFolder;
using test::TempDir;
using test::crlfLines;
using test::lines;
using test::withOutput;
using test::writeFile;


// What a caller compares after one run. The exit code starts at -1, which no test expects, so a
// value that was never filled in cannot pass for a result.
struct Checked {
    std::string report;
    int exitCode = -1;
};

// Checks `source` with the test host under a layer that counts every file
// operation: the check must never open anything for writing, write or cut,
// show a message or leave a file open.
Checked check(const std::string& source, const std::function<void(Host&)>& adjust = {}) {
    test::TestHost testHost;
    test::setUpTestHost(testHost, {});
    // This layer only counts, as no failure is set in it. It must be in place before the check
    // starts, or an early open would be missed.
    test::FileFaults faults;
    test::wrapFileOperations(testHost.host, faults);
    // Runs after the counting layer is in place, so whatever a test puts over the host's functions
    // sits on top and still calls down through the counters.
    if (adjust) adjust(testHost.host);
    // Taken after the host is set up, so descriptors that the setup itself may hold do not count
    // against the check.
    const int descriptors = test::openDescriptorCount();
    const std::vector<Finding> findings = checkDocument(testHost.host, source);
    EXPECT_EQ(test::openDescriptorCount(), descriptors) << "a file was left open";
    EXPECT_EQ(faults.outputOpens, 0);
    EXPECT_EQ(faults.counts[test::writeOp], 0);
    EXPECT_EQ(faults.counts[test::cutOp], 0);
    // The text after << is evaluated only when the expectation fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(testHost.messages.empty()) << testHost.messages.front().text;
    // Report and code are both derived from the same findings, so they cannot come from two
    // different runs.
    return {checkReport(source, findings), checkExitCode(findings)};
}

// The 8-byte PNG signature followed by filler. Rows with this content under a `.png` name expect
// no finding, so the start of the file is enough and no real picture is needed.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR and the rest";
// The blank after E0 also ends the hexadecimal escape, which would otherwise take in any
// hexadecimal digit that follows.
const std::string jpeg = "\xFF\xD8\xFF\xE0 JFIF and the rest";

// Each line is balanced by itself: a group opened on one line and closed on the next gives this
// finding and the one below, although the document as a whole is balanced.
const std::string opensOne = "the line opens 1 group it does not close (write `\\{` for a brace to be seen)";
// For an included file the count follows the copied text: with `}` as end marker, a line `more}`
// loses its brace and gives no finding.
const std::string closesOne = "the line closes 1 group it did not open (write `\\}` for a brace to be seen)";
const std::string closesDocument = "a `}` here closes the document's own group: readers ignore everything after it";
// The number of backslashes at the end decides: two make one escaped backslash and are silent,
// while one or three leave a single one over.
const std::string singleBackslash =
    "the line ends in a single `\\`, which ends its paragraph there (write `\\\\` for a backslash to be seen)";
// Told once for a file, at its first such line, however many follow and however often the file is
// copied. Bytes that happen to form valid UTF-8 stay silent: DF 93 is a well-formed two-byte
// sequence.
const std::string notUtf8 = "the line is not UTF-8, so the whole file is read as ANSI (code page 1252)";

// Some 70 KB of lines, more than the first look of a run, then `tail`.
std::vector<std::string> pastTheLook(std::vector<std::string> tail, std::vector<std::string> middle = {}) {
    // Inside this function the name hides test::lines, which joins lines into the text of a
    // report.
    std::vector<std::string> lines;
    for (int i = 0; i < 9000; ++i) {
        if (i == 4500) lines.insert(lines.end(), middle.begin(), middle.end());
        lines.push_back("line " + std::to_string(i));
    }
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

// One row of the table. The member with a default that rows seldom change stands last, so a row
// can leave it out; moving members would silently shift what the rows mean.
struct CheckCase {
    std::string what;
    std::vector<std::string> document;  // its lines, each ended by CR LF
    // A folder has to be listed before the files in it, since entries are made in the order given.
    // The bytes are written as they stand, so line ends must be spelled out.
    std::vector<std::pair<std::string, std::string>> files;  // a name ending in "/" is a folder
    // The document's own findings come first in line order, then those of the files it copies. A
    // column is counted from 1 at the backslash: `Save it to C:` is 13 characters, so `\Users`
    // stands at column 14 and `\anna`, 6 characters on, at 20.
    std::vector<std::string> report;    // every line, the summary included
    // 0 for no finding, 1 when there are only warnings, 2 as soon as there is one error.
    int exitCode = 0;
    // The name given to the check, which is also the one that starts the document's lines in the
    // report.
    std::string source = "doc.txt";
};

const CheckCase checkCases[] = {
    {"a clean document",
     withOutput({"\\h1", "Title", "\\standard", "{\\b bold} text", "\\page", "# a comment {"}),
     {},
     {"doc.txt checked: nothing found"},
     0},
    {"escaped braces, and braces after an escaped backslash",
     withOutput({"\\{ \\} seen, \\\\{\\b a group}"}),
     {},
     {"doc.txt checked: nothing found"},
     0},
    {"a line that opens a group",
     withOutput({"text {\\b bold"}),
     {},
     {"doc.txt:3: warning: " + opensOne,
      "doc.txt:3: warning: the document ends with 1 group still open; the first opens on line 3",
      "doc.txt checked: 2 warnings"},
     1},
    {"a group over two lines: each line, not the document",
     withOutput({"{\\b bold", "still bold}"}),
     {},
     {"doc.txt:3: warning: " + opensOne, "doc.txt:4: warning: " + closesOne, "doc.txt checked: 2 warnings"},
     1},
    {"two groups left open",
     withOutput({"{{", "\\par"}),
     {},
     {"doc.txt:3: warning: the line opens 2 groups it does not close (write `\\{` for a brace to be seen)",
      "doc.txt:4: warning: the document ends with 2 groups still open; the first opens on line 3",
      "doc.txt checked: 2 warnings"},
     1},
    {"a stray } closes the document early",
     withOutput({"text}", "lost"}),
     {},
     {"doc.txt:3: warning: " + closesDocument, "doc.txt:3: warning: " + closesOne, "doc.txt checked: 2 warnings"},
     1},
    {"lines that only look like keywords",
     withOutput({"\\H1", "\\h1 ", " \\bold", "\\size+1", "\\include ", "\\Size-- ", "\\pard", "\\tab2"}),
     {},
     {"doc.txt:3: warning: `\\H1` is text, not the keyword `\\h1` (the case differs)",
      "doc.txt:4: warning: `\\h1 ` is text, not the keyword `\\h1` (blanks around it)",
      "doc.txt:5: warning: ` \\bold` is text, not the keyword `\\bold` (blanks around it)",
      "doc.txt:6: warning: `\\size+1` is text, not the keyword `\\size+` (a character after it)",
      "doc.txt:7: warning: `\\include ` is text, not the keyword `\\include` (blanks around it)",
      "doc.txt:8: warning: `\\Size-- ` is text, not the keyword `\\size--` (blanks around it, the case differs)",
      "doc.txt:10: warning: `\\tab2` is text, not the keyword `\\tab` (a character after it)",
      "doc.txt checked: 7 warnings"},
     1},
    {"a text line ending in a single backslash",
     withOutput({"ends \\", "ends \\\\", "ends \\\\\\"}),
     {},
     {"doc.txt:3: warning: " + singleBackslash, "doc.txt:5: warning: " + singleBackslash,
      "doc.txt checked: 2 warnings"},
     1},
    {"argument lines that look like a comment or a keyword",
     withOutput({"\\local", "# not a comment", "\\local", "\\bold", "\\local", ""}),
     {},
     {"doc.txt:4: warning: the line after `\\local` is its argument, so `# not a comment` is not a comment here",
      "doc.txt:6: warning: the line after `\\local` is its argument, so `\\bold` is not a keyword here",
      "doc.txt checked: 2 warnings"},
     1},
    {"a file command on the last line",
     withOutput({"text", "\\diagram"}),
     {},
     {"doc.txt:4: warning: `\\diagram` is on the last line, so it has no argument",
      "doc.txt:4: warning: the path is empty, so nothing is copied", "doc.txt checked: 2 warnings"},
     1},
    {"\\local on the last line",
     withOutput({"\\local"}),
     {},
     {"doc.txt:3: warning: `\\local` is on the last line, so it has no argument", "doc.txt checked: 1 warning"},
     1},
    {"files that cannot be opened, named as the conversion names them",
     withOutput({"\\include", "missing.txt", "\\diagram", "gone.txt", "\\midpic", "none.jpg", "\\local", "sub/",
                 "\\include", "a.txt"}),
     {},
     {"doc.txt:4: warning: cannot open `missing.txt` (No such file or directory), so nothing of it is copied",
      "doc.txt:6: warning: cannot open `gone.txt` (No such file or directory), so nothing of it is copied",
      "doc.txt:8: warning: cannot open `none.jpg` (No such file or directory), so the picture stays empty",
      "doc.txt:12: warning: cannot open `sub/a.txt` (No such file or directory), so nothing of it is copied", "doc.txt checked: 4 warnings"},
     1},
    {"a marked include whose start marker never appears",
     withOutput({"\\include", "notes.txt ts:[BEGIN] te:[to]", "\\include", "notes.txt ts: te:[to]", "\\include",
                 "notes.txt ts:[from] te:[to]"}),
     {{"notes.txt", "intro\r\n[from]kept\r\nthe end[to]\r\n"}},
     {"doc.txt:4: warning: the start marker `[BEGIN]` never appears in `notes.txt`, so no range of it opens",
      "doc.txt:6: warning: the start marker is empty, so no range of `notes.txt` opens",
      "doc.txt checked: 2 warnings"},
     1},
    {"copied lines count, once per line however often they are copied",
     withOutput({"\\include", "a.txt", "\\diagram", "a.txt"}),
     {{"a.txt", "plain\r\nx {\r\n"}},
     {"doc.txt:6: warning: the document ends with 2 groups still open; the first opens on line 2 of `a.txt`",
      "a.txt:2: warning: " + opensOne, "doc.txt checked: 2 warnings"},
     1},
    {"a marked include counts only the lines it copies, as copied",
     withOutput({"\\include", "b.txt ts:[s] te:[e]", "\\include", "c.txt ts:{ te:}"}),
     {{"b.txt", "{ outside\r\n[s]inside {\r\n} closed[e]\r\n{ after\r\n"}, {"c.txt", "{text\r\nmore}\r\n"}},
     {"b.txt:2: warning: " + opensOne, "b.txt:3: warning: " + closesOne, "doc.txt checked: 2 warnings"},
     1},
    {"pictures: their bytes against their names",
     withOutput({"\\minipic", "png.jpg", "\\midpic", "jpeg.png", "\\bigpic", "text.png", "\\minipic", "empty.jpg",
                 "\\minipic", "good.PNG", "\\minipic", "good.jpeg"}),
     {{"png.jpg", png}, {"jpeg.png", jpeg}, {"text.png", "hello"}, {"empty.jpg", ""}, {"good.PNG", png},
      {"good.jpeg", jpeg}},
     {"doc.txt:4: warning: `png.jpg` is a PNG picture but is written as JPEG: only a name ending in `.png` makes "
      "it PNG",
      "doc.txt:6: warning: `jpeg.png` is a JPEG picture but is written as PNG, since its name ends in `.png`",
      "doc.txt:8: warning: `text.png` is neither a PNG nor a JPEG picture",
      "doc.txt:10: warning: `empty.jpg` is empty, so the picture stays empty", "doc.txt checked: 4 warnings"},
     1},
    {"a picture that is the document itself",
     withOutput({"\\minipic", "doc.txt"}),
     {},
     {"doc.txt:4: warning: `doc.txt` is the document itself, so the picture stays empty",
      "doc.txt checked: 1 warning"},
     1},
    {"the output names the document, which can then be read as ever",
     {"\\output", "./doc.txt", "\\include", "doc.txt"},
     {},
     // Copied into itself, its keyword lines are RTF that no reader shows.
     {"doc.txt:1:1: warning: `\\output` is no RTF control word: readers drop it and show nothing in its place "
      "(write `\\\\` for a backslash)",
      "doc.txt:2: error: the output `./doc.txt` is the document itself: it cannot be written while it is read",
      "doc.txt:3:1: warning: `\\include` is no RTF control word: readers drop it and show nothing in its place "
      "(write `\\\\` for a backslash)",
      "doc.txt checked: 1 error, 2 warnings"},
     2},
    {"the output names files the document reads",
     {"\\output", "a.txt", "\\include", "a.txt", "\\minipic", "./a.txt"},
     {{"a.txt", "line\r\n"}},
     {"doc.txt:4: warning: `a.txt` is the output: the conversion writes over it, so nothing is copied",
      "doc.txt:6: warning: `./a.txt` is the output: the conversion writes over it, so the picture stays empty",
      "doc.txt checked: 2 warnings"},
     1},
    {"the output that the run would create, named by a picture",
     {"\\output", "new.rtf", "\\minipic", "new.rtf"},
     {},
     {"doc.txt:4: warning: `new.rtf` is the output: the conversion writes over it, so the picture stays empty",
      "doc.txt checked: 1 warning"},
     1},
    {"no \\output line",
     {"My title", "text"},
     {},
     {"doc.txt:1: warning: there is no `\\output` line, so line 1 is the output path: `My title`",
      "doc.txt checked: 1 warning"},
     1},
    {"\\output twice",
     withOutput({"\\output", "other.rtf", "text"}),
     {},
     {"doc.txt:3: warning: only the first `\\output`, on line 1, counts: this one and the line after it are left "
      "out",
      "doc.txt checked: 1 warning"},
     1},
    {"\\output on the last line",
     {"text", "\\output"},
     {},
     {"doc.txt:2: error: `\\output` is on the last line: the output path is empty and nothing is written",
      "doc.txt checked: 1 error"},
     2},
    {"an empty output path",
     {"\\output", "", "text"},
     {},
     {"doc.txt:2: error: the output path is empty: nothing is written", "doc.txt checked: 1 error"},
     2},
    {"the output is a folder",
     {"\\output", "sub", "text"},
     {{"sub/", ""}},
     {"doc.txt:2: error: the output `sub` is a folder", "doc.txt checked: 1 error"},
     2},
    {"the output's folder does not exist",
     {"\\output", "nowhere/out.rtf", "text"},
     {},
     {"doc.txt:2: error: the output `nowhere/out.rtf` cannot be written: its folder does not exist",
      "doc.txt checked: 1 error"},
     2},
    {"size steps to 0 half-points and below",
     withOutput({"\\size--", "\\size--", "\\size--", "\\size--", "\\size--", "\\size--", "\\size--", "\\size--",
                 "\\size--", "\\size--", "\\size--", "\\size+", "\\h1", "\\size-", "text"}),
     {},
     {"doc.txt:12: warning: `\\size--` takes the font size to 0 half-points; it must stay above 0",
      "doc.txt:13: warning: `\\size--` takes the font size to -2 half-points; it must stay above 0",
      "doc.txt:14: warning: `\\size+` takes the font size to -1 half-points; it must stay above 0",
      "doc.txt checked: 3 warnings"},
     1},
    {"ANSI files with bytes that are not UTF-8, each named once",
     withOutput({"plain", "Gr\xFC\xDF" "e", "caf\xE9", "\\include", "a.txt", "\\diagram", "a.txt"}),
     {{"a.txt", "ok\r\nna\xEFve\r\nd\xE9j\xE0\r\n"}},
     {"doc.txt:4: warning: " + notUtf8, "a.txt:2: warning: " + notUtf8, "doc.txt checked: 2 warnings"},
     1},
    {"an ANSI line whose high bytes happen to be UTF-8 cannot be told apart",
     withOutput({"Fu\xDF\x93"}),
     {},
     {"doc.txt checked: nothing found"},
     0},
    {"several findings, in line order, the document's first",
     withOutput({"\\H1", "caf\xE9 {", "\\include", "a.txt", "ends \\"}),
     {{"a.txt", "}\r\n"}},
     {"doc.txt:3: warning: `\\H1` is text, not the keyword `\\h1` (the case differs)",
      "doc.txt:4: warning: " + notUtf8, "doc.txt:4: warning: " + opensOne, "doc.txt:7: warning: " + singleBackslash,
      "a.txt:1: warning: " + closesOne, "doc.txt checked: 5 warnings"},
     1},
    {"paths with blanks and letters beyond ASCII",
     {"\\output", "Bericht März.rtf", "\\local", "Texte und Bilder/", "\\include", "Grüße.txt", "\\include",
      "a b.txt"},
     {{"Texte und Bilder/", ""}, {"Texte und Bilder/a b.txt", "{\r\n}\r\n"}},
     {"Bericht – März.txt:6: warning: cannot open `Texte und Bilder/Grüße.txt` (No such file or directory), so nothing of it is copied",
      "Texte und Bilder/a b.txt:1: warning: " + opensOne, "Texte und Bilder/a b.txt:2: warning: " + closesOne,
      "Bericht – März.txt checked: 3 warnings"},
     1,
     "Bericht – März.txt"},
    {"a Windows path: every backslash word in it is no RTF control word, each named once with its column",
     withOutput({"Save it to C:\\Users\\anna\\new folder\\report.txt please.", "\\anna and \\anna again"}),
     {},
     {"doc.txt:3:14: warning: `\\Users` is no RTF control word: readers drop it and show nothing in its place "
      "(write `\\\\` for a backslash)",
      "doc.txt:3:20: warning: `\\anna` is no RTF control word: readers drop it and show nothing in its place "
      "(write `\\\\` for a backslash)",
      "doc.txt:3:25: warning: `\\new` is no RTF control word: readers drop it and show nothing in its place "
      "(write `\\\\` for a backslash)",
      "doc.txt:3:36: warning: `\\report` is no RTF control word: readers drop it and show nothing in its place "
      "(write `\\\\` for a backslash)",
      "doc.txt:4:1: warning: `\\anna` is no RTF control word: readers drop it and show nothing in its place "
      "(write `\\\\` for a backslash)",
      "doc.txt checked: 5 warnings"},
     1},
    {"control symbols and escapes: the defined ones are silent, an undefined one and a bad \\' are named",
     withOutput({"x \\% y \\'4g and \\'e9 \\u8364 ? ok \\~ \\- \\_ \\{ \\} \\\\ {\\*\\foo hidden}",
                 "{\\b bold} \\par \\line \\tab \\pard\\plain \\fs24 \\cf2 \\ul \\ulnone \\'E9 \\u-3?"}),
     {},
     {"doc.txt:3:3: warning: `\\%` is no RTF control symbol: readers drop it (write `\\\\` for a backslash)",
      "doc.txt:3:8: warning: `\\'4g` is no character: `\\'` takes two hexadecimal digits",
      "doc.txt checked: 2 warnings"},
     1},
    {"copied and diagram lines are RTF too; argument lines are paths",
     withOutput({"\\include", "C:\\docs\\part.txt", "\\diagram", "d.txt"}),
     {{"C:\\docs\\part.txt", "see \\part\r\n"}, {"d.txt", "box \\drawing\r\n"}},
     {"C:\\docs\\part.txt:1:5: warning: `\\part` is no RTF control word: readers drop it and show nothing in its "
      "place (write `\\\\` for a backslash)",
      "d.txt:1:5: warning: `\\drawing` is no RTF control word: readers drop it and show nothing in its place (write "
      "`\\\\` for a backslash)",
      "doc.txt checked: 2 warnings"},
     1},
    {"an output line past the first look, after a line that is not UTF-8",
     pastTheLook({"\\output", "out.rtf", "{"}, {"caf\xE9"}),
     {},
     {"doc.txt:4501: warning: " + notUtf8, "doc.txt:9004: warning: " + opensOne,
      "doc.txt:9004: warning: the document ends with 1 group still open; the first opens on line 9004",
      "doc.txt checked: 3 warnings"},
     1},
    {"an output line past the first look, a comment that is not UTF-8 after it",
     pastTheLook({"\\output", "out.rtf", "{", "# caf\xE9", "text}"}),
     {},
     {"doc.txt:9003: warning: " + opensOne, "doc.txt:9004: warning: " + notUtf8,
      "doc.txt:9005: warning: " + closesOne, "doc.txt checked: 3 warnings"},
     1},
    {"an output line past the first look, an argument that is not UTF-8 after it",
     pastTheLook({"\\output", "out.rtf", "\\local", "d\xE9/", "\\include", "x.txt"}),
     {{"d\xE9/", ""}},
     {"doc.txt:9004: warning: " + notUtf8,
      "doc.txt:9006: warning: cannot open `d\xE9/x.txt` (No such file or directory), so nothing of it is copied",
      "doc.txt checked: 2 warnings"},
     1},
    {"the last line not UTF-8, and a group on it: the line is told not UTF-8 first",
     pastTheLook({"\\output", "out.rtf", "caf\xE9 {"}),
     {},
     {"doc.txt:9003: warning: " + notUtf8, "doc.txt:9003: warning: " + opensOne,
      "doc.txt:9003: warning: the document ends with 1 group still open; the first opens on line 9003",
      "doc.txt checked: 3 warnings"},
     1},
    {"an output line past the first look as the last line",
     pastTheLook({"\\output"}),
     {},
     {"doc.txt:9001: error: `\\output` is on the last line: the output path is empty and nothing is written",
      "doc.txt checked: 1 error"},
     2},
    {"a second output line past the first look",
     pastTheLook({"\\output", "out.rtf", "\\output", "again.rtf"}),
     {},
     {"doc.txt:9003: warning: only the first `\\output`, on line 9001, counts: this one and the line after it are "
      "left out",
      "doc.txt checked: 1 warning"},
     1},
    {"an empty document",
     {},
     {},
     {"doc.txt: error: the document is empty: it names no output and nothing is written", "doc.txt checked: 1 error"},
     2},
};

TEST(Check, EachFindingWithItsLineAndExitCode) {
    for (const CheckCase& c : checkCases) {
        // All rows share one test, so a failure would not tell which row it came from without
        // this.
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Declared after the folder and so destroyed before it: the temporary folder outlives the
        // object that works inside it. The order of these two lines matters in each test that uses
        // both.
        InFolder inside(dir.path);
        for (const auto& [name, bytes] : c.files) {
            if (name.back() == '/')
                fs::create_directories(name);
            else
                writeFile(name, bytes);
        }
        writeFile(c.source, crlfLines(c.document));
        // Taken once all files of the row exist, the document included, so that any difference
        // afterwards is the check's doing.
        const auto before = test::snapshot(dir.path);
        const Checked checked = check(c.source);
        // The whole text is compared, so an extra finding fails a row just as a missing one does.
        EXPECT_EQ(checked.report, lines(c.report));
        EXPECT_EQ(checked.exitCode, c.exitCode);
        // Also catches an output file created by mistake, which the row's report would not show.
        EXPECT_EQ(test::snapshot(dir.path), before) << "the check changed a file";
    }
}

TEST(Check, AMissingSourceIsAnError) {
    TempDir dir;
    InFolder inside(dir.path);
    const Checked checked = check("gone.txt");
    // The finding has no line number, since there is no line to point at, and the summary still
    // counts it.
    EXPECT_EQ(checked.report, lines({"gone.txt: error: cannot open the document (No such file or directory)", "gone.txt checked: 1 error"}));
    EXPECT_EQ(checked.exitCode, 2);
    // Opening a file in a wrong mode could create it, so the folder must be as empty as before.
    EXPECT_TRUE(fs::is_empty(dir.path)) << "the check created the source";
}

// A read of the document that fails once, in the first look, on the way
// to a late output line, or along the lines: the document is not read to
// its end, and nothing else is said, as when it was counted first. A short
// document fails at its one read.
TEST(Check, ADocumentThatFailsToReadOnceIsAnErrorWhereverItFails) {
    // One document and the reads to fail in it, each in a run of its own.
    struct Row {
        const char* what;
        std::vector<std::string> lines;
        // Counted from 1. The short document has only read 1, as a later one might never come and
        // the failure would not happen.
        std::vector<int> reads;  // which read fails
    };
    const Row rows[] = {{"a short document", withOutput({"text"}), {1}},
                        {"early output", withOutput(pastTheLook({"text {"})), {1, 2}},
                        {"late output", pastTheLook({"\\output", "out.rtf", "text {"}), {1, 2}}};
    for (const Row& row : rows) {
        for (const int read : row.reads) {
            SCOPED_TRACE(std::string(row.what) + ", read " + std::to_string(read));
            TempDir dir;
            InFolder inside(dir.path);
            writeFile("doc.txt", crlfLines(row.lines));
            // A second layer, apart from the counting one in check(): it is wrapped around the
            // host last and fails the chosen read before the check sees any data from it.
            test::FileFaults faults;
            faults.failOperation = test::readOp;
            faults.failAt = read;
            const Checked checked = check("doc.txt", [&](Host& host) { test::wrapFileOperations(host, faults); });
            // Without this a row could pass or fail for the wrong reason, as the chosen read may
            // never have been reached.
            EXPECT_TRUE(faults.failed);
            EXPECT_EQ(checked.report,
                      lines({"doc.txt: error: could not read the document to its end", "doc.txt checked: 1 error"}));
            // A document that was not read whole is an error, while a file it names that cannot be
            // read is only a warning, as a later test shows.
            EXPECT_EQ(checked.exitCode, 2);
        }
    }
}

// The check reads the document as the conversion does: once along its
// lines, from the look that found its output; a byte that is not UTF-8 past
// the look, after a letter of UTF-8, has it read once more, as ANSI (after
// ASCII alone it reads on as ANSI). One whose output line lies past the look
// is read to that line, then along its lines.
TEST(Check, ReadsTheDocumentAsTheConversionDoes) {
    // One document shape with the number of times its bytes are expected to be read in full.
    struct Row {
        const char* what;
        // When set, the output command stands some 40000 lines down instead of at the top.
        bool lateOutput;
        // The text decides whether the reader has seen a UTF-8 letter before the bad byte. An
        // empty string still adds a line, so the line numbers are the same in each row.
        const char* early;  // a line near the start
        // False adds a last line with the byte E9, which is not UTF-8. It says nothing of the
        // early line, which may hold a UTF-8 letter.
        bool ascii;
        // The reading up to a late output line is not counted here; it is added apart in the
        // bounds below.
        std::uint64_t passes;  // whole reads of the document
    };
    for (const Row row : {Row{"ASCII", false, "", true, 1},
                          Row{"ASCII, then a byte that is not UTF-8", false, "", false, 1},
                          Row{"UTF-8, then a byte that is not", false, "Gr\xC3\xBC", false, 2},
                          Row{"a late output line", true, "", true, 1},
                          Row{"a late output line, UTF-8, then a byte that is not", true, "Gr\xC3\xBC", false, 2}}) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        InFolder inside(dir.path);
        std::vector<std::string> text;
        // The document is made long so that a needless second pass adds far more bytes than the
        // one buffer of slack allowed below.
        for (int i = 0; i < 120000; ++i) {
            if (i == 5) text.push_back(row.early);
            if (row.lateOutput && i == 40000) text.insert(text.end(), {"\\output", "out.rtf"});
            text.push_back("line " + std::to_string(i));
        }
        if (!row.ascii) text.push_back("caf\xE9");
        // The late rows carry their own output command, so a second one at the top would change
        // what they test.
        const std::vector<std::string> document = row.lateOutput ? text : withOutput(text);
        const std::string bytes = crlfLines(document);
        // The offset where the output path starts, the least that has to be read before the output
        // is known. It is 0 for an early output, which the first look already holds.
        const std::uint64_t through = row.lateOutput ? bytes.find("out.rtf") : 0;
        if (row.lateOutput) {
            // A guard on the test's own data: if the output path lay within one buffer, the late
            // rows would no longer test a late output. It stops the test instead of letting the
            // bounds below pass by chance.
            ASSERT_GT(through, lineReadSize);
        }
        writeFile("doc.txt", bytes);
        std::uint64_t read = 0;
        const Checked checked = check("doc.txt", [&](Host& host) {
            // The capture copies the host's present function before the new one replaces it, so
            // the call below goes to the old one and not back into itself.
            host.readBlock = [real = host.readBlock, &read](FileHandle handle, char* data, std::size_t size) {
                const std::int64_t got = real(handle, data, size);
                // 0 at the end and -1 on failure must not be added: cast to unsigned, -1 would
                // become a huge number.
                if (got > 0) read += static_cast<std::uint64_t>(got);
                return got;
            };
        });
        // The byte E9 is the only thing to find, and it is a warning, so the code is 1 with it and
        // 0 without.
        EXPECT_EQ(checked.exitCode, row.ascii ? 0 : 1) << checked.report;
        if (!row.ascii) {
            // The bad line was added last, so its number equals the count of lines, with the two
            // output lines at the top included where withOutput added them.
            const std::string last = "doc.txt:" + std::to_string(document.size()) + ": warning: " + notUtf8;
            EXPECT_NE(checked.report.find(last), std::string::npos) << checked.report;
        }
        // To the output's line, the reads go on by whole buffers.
        EXPECT_GE(read, row.passes * bytes.size() + through);
        // With an early output both bounds are the same, so the number of bytes must be exact.
        // With a late one, up to one more buffer may be read, since the read that reaches the
        // output line seldom ends right at it.
        EXPECT_LE(read, row.passes * bytes.size() + (row.lateOutput ? through + lineReadSize : 0));
    }
}

// A file the document names that cannot be read is told at its argument;
// the document itself was read whole, and the report does not say otherwise.
TEST(Check, AFileThatCannotBeReadIsToldAtItsArgumentOnly) {
    // A command, the file it names and the only finding expected for the pair.
    struct Case {
        std::string command;
        std::string file;
        std::string finding;
    };
    // Copied files and pictures are worded differently: a copied file is not read to its end,
    // while a picture is not read at all.
    const std::vector<Case> cases = {
        {"\\include", "part.txt", "doc.txt:4: warning: could not read `part.txt` to its end"},
        {"\\diagram", "part.txt", "doc.txt:4: warning: could not read `part.txt` to its end"},
        {"\\minipic", "pic.png", "doc.txt:4: warning: could not read `pic.png`"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        InFolder inside(dir.path);
        // Each file gets the PNG signature, so the picture's name and its bytes agree and nothing
        // but the failed read can be reported.
        writeFile(c.file, "\x89PNG\r\n\x1A\n");
        writeFile("doc.txt", crlfLines(withOutput({c.command, c.file, "text"})));
        const Checked checked = check("doc.txt", [&](Host& host) {
            // The named file's reads fail, while its handle is open.
            auto failing = std::make_shared<std::set<std::intptr_t>>();
            // The set is shared by the three functions below, which live on in the host after this
            // callback returns, so it is held by a shared pointer. The case is captured by value
            // for the same reason.
            host.openFile = [open = host.openFile, failing, c](const std::string& path, OpenMode mode, FileHandle& handle) {
                if (!open(path, mode, handle)) return false;
                // Done after the open succeeded, as the handle has no useful value before. The
                // comparison is by the path's end, so it holds whether or not a folder stands in
                // front, and `doc.txt` matches none of the names.
                if (path.ends_with(c.file)) failing->insert(handle.value);
                return true;
            };
            host.readBlock = [read = host.readBlock, failing](FileHandle handle, char* data, std::size_t size) -> std::int64_t {
                // -1 is how a read reports failure; 0 would look like an empty file and lead to
                // another finding. Handles not in the set read as usual, the document's among
                // them.
                return failing->contains(handle.value) ? -1 : read(handle, data, size);
            };
            host.closeFile = [close = host.closeFile, failing](FileHandle handle) {
                // The system may give the same handle value to the next file opened. If it stayed
                // in the set, that file's reads would fail as well, and it could be the document.
                failing->erase(handle.value);
                return close(handle);
            };
        });
        // Only one warning: the line after the argument is still read, and no error says that the
        // document itself was cut short.
        EXPECT_EQ(checked.report, lines({c.finding, "doc.txt checked: 1 warning"})) << c.command;
        EXPECT_EQ(checked.exitCode, 1) << c.command;
    }
}

// A UTF-16 document is decoded by the same reader as in a conversion, so a
// keyword's lookalike is found in it, and it is no ANSI file.
TEST(Check, AUtf16DocumentIsReadAsTheConversionReadsIt) {
    TempDir dir;
    InFolder inside(dir.path);
    // The byte order mark of little-endian UTF-16, so the low byte of each character comes first
    // below.
    std::string bytes = "\xFF\xFE";
    // For ASCII text the high byte is zero, so a pair of the character and a zero byte is its
    // UTF-16 form: `H` becomes 48 00. This would not do for letters beyond ASCII. The braces build
    // a string of two characters, the zero included.
    for (char c : crlfLines(withOutput({"\\H1", "text"}))) bytes += std::string{c, '\0'};
    writeFile("doc.txt", bytes);
    const Checked checked = check("doc.txt");
    // FF and FE are not valid in UTF-8, so a reader that missed the mark would also report the
    // file as ANSI. The line number shows that the line ends were decoded too.
    EXPECT_EQ(checked.report, lines({"doc.txt:3: warning: `\\H1` is text, not the keyword `\\h1` (the case differs)",
                                     "doc.txt checked: 1 warning"}));
}

// From the top folder, where the tour's paths start. Its output folder,
// build/, need not be there when the build is elsewhere; the host answers
// for it.
TEST(Check, TheTourHasNoFinding) {
    // Set before the snapshot, because `examples` is a relative path as well.
    InFolder top(KAP_SOURCE_DIR);
    const auto before = test::snapshot("examples");
    const Checked checked = check("examples/tour/tour.txt", [](Host& host) {
        // Replaces the look at the real disk, so the result does not depend on which folders a
        // build has made. The expectation inside also pins the path as the check asks for it.
        host.outputAccess = [](const std::string& path) {
            EXPECT_EQ(path, "build/tour.rtf");
            return OutputAccess::writable;
        };
    });
    EXPECT_EQ(checked.report, "examples/tour/tour.txt checked: nothing found\n");
    EXPECT_EQ(checked.exitCode, 0);
    // The check runs on the source tree itself here, so a stray file would stay behind in it.
    EXPECT_EQ(test::snapshot("examples"), before);
}

TEST(Check, FindingsInGnuForm) {
    // Line and severity follow the path as it is: blanks and letters beyond ASCII are neither
    // quoted nor escaped. The column is left out of the braces and so out of the text.
    EXPECT_EQ(formatFinding({"a b/ü.txt", 12, Severity::warning, "text"}), "a b/ü.txt:12: warning: text");
    EXPECT_EQ(formatFinding({"doc.txt", 3, Severity::error, "text"}), "doc.txt:3: error: text");
    EXPECT_EQ(formatFinding({"doc.txt", 0, Severity::error, "text"}), "doc.txt: error: text");
    const std::vector<Finding> both = {{"d", 1, Severity::warning, "w"}, {"d", 2, Severity::error, "e"}};
    // The findings keep the order they are given in, while the summary names errors before
    // warnings and uses the singular for a count of 1.
    EXPECT_EQ(checkReport("d", both), "d:1: warning: w\nd:2: error: e\nd checked: 1 error, 1 warning\n");
    EXPECT_EQ(checkExitCode(both), 2);
    EXPECT_EQ(checkExitCode({both[0]}), 1);
    EXPECT_EQ(checkExitCode(std::vector<Finding>{}), 0);
}

// The whole --check hands the host its lines and the kind of the worst
// finding, which picks the icon of the Windows box: an error outweighs any
// number of warnings before it.
TEST(Check, TheHostIsToldTheWorstFinding) {
    // Each row pairs an exit code with the kind the host must be given, as the two have to agree:
    // 0 with information, 1 with warning, 2 with error.
    const struct {
        std::vector<std::string> document;
        int exitCode;
        MessageKind worst;
    } cases[] = {
        {withOutput({"text"}), 0, MessageKind::information},
        {withOutput({"text {", "more {"}), 1, MessageKind::warning},
        {{"text {", "\\output", "nowhere/out.rtf", "more {"}, 2, MessageKind::error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        TempDir dir;
        InFolder inside(dir.path);
        writeFile("doc.txt", crlfLines(c.document));
        test::TestHost testHost;
        test::setUpTestHost(testHost, {});
        // A value that no row expects, so that the row without findings fails too if the kind is
        // never set.
        testHost.findingsKind = MessageKind(99);  // none of the kinds: the host must be told one
        // This goes through the host, unlike the helper, so it needs a host of its own whose
        // findings can be looked at afterwards.
        EXPECT_EQ(runCheck(testHost.host, "doc.txt"), c.exitCode);
        EXPECT_EQ(testHost.findingsKind, c.worst);
        // The second check reads the same file with a fresh host. The lines handed to the host
        // must equal that report, summary included, so the two ways cannot drift apart.
        EXPECT_EQ(lines(testHost.findings), check("doc.txt").report);
    }
}

}  // namespace
}  // namespace kap

namespace kap {
namespace {

// Every path that `--sandbox` would refuse, named before the document is
// converted so: an include beside the document's folder, a picture by an
// absolute path, a diagram through a link out, and an output above it; what
// lies inside is not named.
TEST(Check, NamesThePathsTheSandboxWouldRefuse) {
    // The document lies in `doc`, with `elsewhere` beside it as the place outside. The check runs
    // from the folder above both.
    TempDir dir;
    InFolder inside(dir.path);
    fs::create_directories("doc/sub");
    fs::create_directories("elsewhere");
    writeFile("doc/sub/part.txt", "inside\n");
    writeFile("elsewhere/secret.txt", "outside\n");
    writeFile("elsewhere/pic.png", "\x89PNG\r\n\x1a\n....");
    // A relative link is resolved from the folder it lies in, so from `doc` this leads to
    // `elsewhere` beside it. The path `out/...` looks as if it stayed inside, and only following
    // the link shows that it does not.
    fs::create_directory_symlink("../elsewhere", "doc/out");
    // The check reads as a plain conversion does, from the current folder;
    // the paths are written so that they open from here and from doc/ alike.
    fs::create_directory_symlink("doc/sub", "sub");
    // A link to a link: `out` leads to `doc/out` and on to `elsewhere`. Without these two, the
    // includes would not open from the current folder, and the report would hold findings about
    // missing files as well.
    fs::create_directory_symlink("doc/out", "out");
    const std::string picture = (dir.path / "elsewhere/pic.png").string();
    writeFile("doc/doc.txt", crlfLines({"\\output", "../result.rtf", "\\include", "sub/part.txt", "\\include",
                                        "out/secret.txt", "\\midpic", picture}));
    const Checked checked = check("doc/doc.txt");
    EXPECT_EQ(checked.report,
              lines({"doc/doc.txt:2: warning: `../result.rtf` lies outside the document's folder: `--sandbox` would "
                     "refuse it",
                     "doc/doc.txt:6: warning: `out/secret.txt` lies outside the document's folder: `--sandbox` would "
                     "refuse it",
                     "doc/doc.txt:8: warning: `" + picture +
                         "` lies outside the document's folder: `--sandbox` would refuse it",
                     "doc/doc.txt checked: 3 warnings"}));
    // The sandbox findings are warnings: a conversion without `--sandbox` is not stopped by them.
    EXPECT_EQ(checked.exitCode, 1);
}

}  // namespace
}  // namespace kap

namespace kap {
namespace {

// The design takes the first line that reads `\output` wherever it stands,
// so a `\local` whose argument reads so names the output with the line
// after it, which is also a text line of the document: one finding says
// all of it.
TEST(Check, AnOutputLineThatIsAnotherCommandsArgumentGetsOneTrueFinding) {
    TempDir dir;
    InFolder inside(dir.path);
    writeFile("doc.txt", crlfLines({"\\local", "\\output", "out.rtf", "text"}));
    const Checked checked = check("doc.txt");
    // Without joining them, the same line could give one finding that it is no keyword and another
    // that it names the output, which would contradict each other.
    EXPECT_EQ(checked.report,
              lines({"doc.txt:2: warning: the line after `\\local` is its argument, so `\\output` is not a keyword "
                     "here; but it is the document's first line reading `\\output`, so line 3 names the output file "
                     "(and is a line of the document as well)",
                     "doc.txt checked: 1 warning"}));
}

// The sandbox's rule is asked from the document's folder whatever the
// current folder, and for paths that do not open from here as well.
TEST(Check, NamesWhatTheSandboxWouldRefuseFromAnyCurrentFolder) {
    TempDir dir;
    // Two folders lie between `home` and the document, so `../../.ssh` is `home/.ssh` when taken
    // from the document's folder. It is never created.
    fs::create_directories(dir.path / "home/Downloads/report");
    writeFile((dir.path / "home/Downloads/report/report.txt").string(),
              crlfLines({"\\output", "out.rtf", "\\include", "../../.ssh/id_ed25519", "\\minipic", "/etc/passwd"}));
    // The document was written by its full path, so the current folder matters only from here on,
    // for the relative name given to the check.
    InFolder inside(dir.path);
    const Checked checked = check("home/Downloads/report/report.txt");
    const std::string doc = "home/Downloads/report/report.txt";
    // Each argument gives two findings on its line, the sandbox's first and then what a plain
    // conversion meets: the include cannot be opened, while the picture opens but holds neither
    // signature. A path that fails to open must not hide that it also lies outside.
    EXPECT_EQ(checked.report,
              lines({doc + ":4: warning: `../../.ssh/id_ed25519` lies outside the document's folder: `--sandbox` "
                           "would refuse it",
                     doc + ":4: warning: cannot open `../../.ssh/id_ed25519` (No such file or directory), so nothing "
                           "of it is copied",
                     doc + ":6: warning: `/etc/passwd` lies outside the document's folder: `--sandbox` would refuse it",
                     doc + ":6: warning: `/etc/passwd` is neither a PNG nor a JPEG picture",
                     doc + " checked: 4 warnings"}));
}

}  // namespace
}  // namespace kap

namespace kap {
namespace {

// A path longer than the system opens is named once, by its length, and
// nothing is tried or kept for it.
TEST(Check, APathLongerThanTheSystemOpensIsNamedByItsLength) {
    TempDir dir;
    InFolder inside(dir.path);
    // Longer than the 4096 bytes that Linux allows for a path, so any name put behind this folder
    // is too long as well.
    const std::string local(5000, 'L');
    writeFile("doc.txt", crlfLines({"\\output", "out.rtf", "\\local", local + "/", "\\include", "part.txt",
                                    "\\minipic", "p.png"}));
    const Checked checked = check("doc.txt");
    // The length is that of the joined path: 5000 letters, a slash and the 8 bytes of `part.txt`
    // make 5009, and the 5 bytes of `p.png` make 5006. The sandbox's answer stands in brackets in
    // the same finding, not in one of its own, and the `\local` line is not reported.
    EXPECT_EQ(checked.report,
              lines({"doc.txt:6: warning: the path is 5009 bytes long, longer than the system opens, so nothing is "
                     "copied (and `--sandbox` would refuse it)",
                     "doc.txt:8: warning: the path is 5006 bytes long, longer than the system opens, so the picture "
                     "stays empty (and `--sandbox` would refuse it)",
                     "doc.txt checked: 2 warnings"}));
}

}  // namespace
}  // namespace kap
