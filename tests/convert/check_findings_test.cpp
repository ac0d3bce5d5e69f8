// What --check keeps of its findings and how it reads: a fixed number of
// each kind told, the rest counted; every finding of a kind from the one
// table; the end column of a word; a file included again and again read as
// often as the conversion reads it, its groups counted every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "convert/check.h"
#include "support/failing_host.h"
#include "support/test_host.h"
#include "support/tree_run.h"

namespace kap {
namespace {

namespace fs = std::filesystem;
using test::InFolder;
using test::TempDir;
using test::crlfLines;
using test::lines;
using test::withOutput;
using test::writeFile;

// The check of `source` on the test host; `read` counts the bytes its reads
// returned.
CheckResult checked(const std::string& source, std::uint64_t* read = nullptr) {
    test::TestHost testHost;
    test::setUpTestHost(testHost, {});
    if (read != nullptr)
        testHost.host.readBlock = [real = testHost.host.readBlock, read](FileHandle handle, char* data,
                                                                        std::size_t size) {
            const std::int64_t got = real(handle, data, size);
            if (got > 0) *read += static_cast<std::uint64_t>(got);
            return got;
        };
    return checkDocumentCounted(testHost.host, source);
}

std::vector<std::string> repeated(const std::string& line, int count) { return std::vector<std::string>(count, line); }

std::int64_t untold(const CheckResult& result, std::string_view kind) {
    for (const UntoldFindings& more : result.untold)
        if (more.kind == kind) return more.count;
    return 0;
}

const std::string closesOne = "the line closes 1 group it did not open (write `\\}` for a brace to be seen)";

// Five thousand stray braces: the first hundred are told, with their lines,
// and the summary counts the rest; the exit code is the one all of them
// give.
TEST(CheckFindings, AtMostAHundredOfAKindAreToldAndTheRestCounted) {
    TempDir dir;
    InFolder inside(dir.path);
    writeFile("doc.txt", crlfLines(withOutput(repeated("}", 5000))));
    const CheckResult result = checked("doc.txt");
    ASSERT_EQ(result.findings.size(), 1 + findingsToldPerKind);
    EXPECT_EQ(result.findings[0].kind, "document-closed-early");
    for (std::size_t i = 1; i < result.findings.size(); ++i) {
        EXPECT_EQ(result.findings[i].kind, "unopened-group");
        EXPECT_EQ(result.findings[i].line, static_cast<std::int32_t>(i + 2));
        EXPECT_EQ(result.findings[i].text, closesOne);
    }
    EXPECT_EQ(result.untold, (std::vector<UntoldFindings>{{"unopened-group", Severity::warning, 4900}}));
    EXPECT_EQ(checkSummary("doc.txt", result),
              "doc.txt checked: 5001 warnings (not told: 4900 more lines that close groups they did not open)");
    EXPECT_EQ(checkExitCode(result), 1);
}

// The findings told are the first in the report's order, not the first
// found: a file included before the document's own lines comes after them.
TEST(CheckFindings, TheFindingsToldAreTheFirstOfTheReport) {
    TempDir dir;
    InFolder inside(dir.path);
    writeFile("part.txt", crlfLines(repeated("{", 150)));
    writeFile("doc.txt", crlfLines(withOutput({"\\include", "part.txt", "{ a", "{ b", "{ c"})));
    const CheckResult result = checked("doc.txt");
    std::vector<std::string> told;
    for (const Finding& finding : result.findings)
        if (finding.kind == "unclosed-group") told.push_back(finding.path + ":" + std::to_string(finding.line));
    ASSERT_EQ(told.size(), findingsToldPerKind);
    EXPECT_EQ(told[0], "doc.txt:5");
    EXPECT_EQ(told[2], "doc.txt:7");
    EXPECT_EQ(told[3], "part.txt:1");
    EXPECT_EQ(told.back(), "part.txt:97");
    EXPECT_EQ(untold(result, "unclosed-group"), 53);
    // Every other finding is told in full.
    EXPECT_EQ(result.untold.size(), 1u);
    EXPECT_EQ(result.findings[3].text,
              "the document ends with 153 groups still open; the first opens on line 1 of `part.txt`");
}

// A finding told twice (a file copied whole and listed) counts once, told
// or not.
TEST(CheckFindings, AFindingMadeAgainCountsOnce) {
    TempDir dir;
    InFolder inside(dir.path);
    writeFile("part.txt", crlfLines(repeated("x \\zz", 300)));
    writeFile("doc.txt", crlfLines(withOutput({"\\include", "part.txt", "\\diagram", "part.txt", "\\include",
                                               "part.txt"})));
    const CheckResult result = checked("doc.txt");
    EXPECT_EQ(result.findings.size(), findingsToldPerKind);
    EXPECT_EQ(untold(result, "unknown-control-word"), 200);
}

// Lines of many distinct unknown words, as the benchmark's: `\kap` and five
// letters counted up, `n` the first; after them one word again, a known
// word, and a word of 39 letters beside two cut at 40 that only differ later.
std::string wordOf(int n) {
    std::string word = "\\kap";
    for (int i = 0; i < 5; ++i, n /= 26) word += static_cast<char>('a' + n % 26);
    return word;
}

const std::string letters39(39, 'x');

std::string manyWordsLine(int first) {
    std::string line = "\\";
    line.append(letters39).append(" \\").append(letters39).append("abcdef \\").append(letters39).append("ghijkl");
    for (int k = 0; k < 25; ++k) line.append(" ").append(wordOf(first + k));
    return line.append(" ").append(wordOf(first)).append(" \\par");
}

// Thirty such lines: on each, the scan lists twenty distinct words (the long
// one, the cut ones as one, eighteen of the others) and counts the seven
// more; the check tells the first hundred words, of lines 3 to 7, each at
// its column and in its line's order, and counts the other five hundred.
TEST(CheckFindings, ManyDistinctWordsALineAreToldAndCountedAsTheyCome) {
    TempDir dir;
    InFolder inside(dir.path);
    std::vector<std::string> text;
    for (int i = 0; i < 30; ++i) text.push_back(manyWordsLine(i * 25));
    writeFile("doc.txt", crlfLines(withOutput(text)));
    const CheckResult result = checked("doc.txt");

    std::vector<std::string> expected;
    for (int i = 0; i < 5; ++i) {
        const std::string at = "doc.txt:" + std::to_string(i + 3) + ":";
        expected.push_back(at + "1 `\\" + letters39 + "`");
        expected.push_back(at + "42 `\\" + letters39 + "...`");
        for (int k = 0; k < 18; ++k) expected.push_back(at + std::to_string(136 + 10 * k) + " `" + wordOf(i * 25 + k) + "`");
    }
    std::vector<std::string> told;
    int more = 0;
    for (const Finding& finding : result.findings) {
        if (finding.kind == "unknown-control-word")
            told.push_back(finding.path + ":" + std::to_string(finding.line) + ":" + std::to_string(finding.column) +
                           " " + finding.text.substr(0, finding.text.find(" is no RTF")));
        if (finding.kind == "more-rtf-problems") {
            ++more;
            EXPECT_EQ(finding.text, "and 7 more words of the kind above on this line");
        }
    }
    EXPECT_EQ(told, expected);
    EXPECT_EQ(more, 30);
    EXPECT_EQ(result.untold, (std::vector<UntoldFindings>{{"unknown-control-word", Severity::warning, 500}}));
    EXPECT_EQ(checkSummary("doc.txt", result),
              "doc.txt checked: 630 warnings (not told: 500 more words that are no RTF control word)");
}

// Each finding's kind is a row of the one table, and its severity is the
// row's: over documents with findings of many kinds.
TEST(CheckFindings, EveryKindIsARowOfTheTable) {
    std::set<std::string_view> names;
    for (const FindingKindInfo& kind : findingKinds()) {
        EXPECT_TRUE(names.insert(kind.name).second) << kind.name;
        EXPECT_FALSE(kind.about.empty()) << kind.name;
        for (const char c : kind.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    }
    TempDir dir;
    InFolder inside(dir.path);
    writeFile("a.txt", "see \\part {\r\nna\xEFve\r\n");
    writeFile("p.png", "GIF89a");
    fs::create_directory("sub");
    writeFile("doc.txt",
              crlfLines({"\\output", "out.rtf", "\\H1", "text {", "\\include", "gone.txt", "\\include", "a.txt",
                         "\\include", "a.txt ts:[x] te:[y]", "\\minipic", "p.png", "\\diagram", "sub", "\\local",
                         "\\bold", "ends \\", "\\output", "x", "caf\xE9 \\% \\'4g", "\\size--", "\\size--", "\\size--",
                         "\\size--", "\\size--", "\\size--", "\\size--", "\\size--", "\\size--", "\\size--",
                         "\\local", "", "\\minipic"}));
    const CheckResult result = checked("doc.txt");
    std::set<std::string_view> seen;
    for (const Finding& finding : result.findings) {
        const auto kinds = findingKinds();
        const auto row = std::find_if(kinds.begin(), kinds.end(),
                                      [&](const FindingKindInfo& kind) { return kind.name == finding.kind; });
        ASSERT_NE(row, kinds.end()) << finding.text;
        EXPECT_EQ(row->severity, finding.severity) << finding.text;
        EXPECT_EQ(finding.kind.data(), row->name.data()) << "a kind points into the table";
        seen.insert(finding.kind);
    }
    const std::set<std::string_view> expected = {
        "lookalike-keyword", "unclosed-group", "missing-file", "unknown-control-word", "not-utf8",
        "start-marker-not-found", "not-a-picture", "not-regular-file", "argument-is-keyword", "trailing-backslash",
        "output-repeated", "unknown-control-symbol", "bad-hex-escape", "size-not-positive", "missing-argument",
        "empty-path", "groups-left-open", "sandbox-refuses"};
    EXPECT_EQ(seen, expected);
}

// Where a word ends, as a tool underlines it: past its letters, its
// parameter and the blank that belongs to it, in characters.
TEST(CheckFindings, AWordHasItsEndColumn) {
    TempDir dir;
    InFolder inside(dir.path);
    writeFile("doc.txt", crlfLines(withOutput({"C:\\Users\\anna\\new folder", "\xC3\xA4\\x12 \\% \\'4g"})));
    const CheckResult result = checked("doc.txt");
    std::vector<std::pair<std::int64_t, std::int64_t>> columns;
    for (const Finding& finding : result.findings) columns.emplace_back(finding.column, finding.endColumn);
    EXPECT_EQ(columns, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                           {3, 9}, {9, 14}, {14, 19}, {2, 7}, {7, 9}, {10, 13}}));
}

// A file included again and again is read as the conversion reads it: the
// second time it is named it is kept, and after that nothing of it is read;
// its findings are the first copy's, its groups counted every time.
TEST(CheckFindings, AFileIncludedOftenIsReadAsOftenAsTheConversionReadsIt) {
    TempDir dir;
    InFolder inside(dir.path);
    std::string part;
    for (int i = 0; i < 5000; ++i) part += "{ a line of the part, some forty bytes }\r\n";
    part += "{\r\n";
    writeFile("part.txt", part);
    std::vector<std::string> document;
    for (int i = 0; i < 40; ++i) document.insert(document.end(), {"\\include", "part.txt"});
    const std::string bytes = crlfLines(withOutput(document));
    writeFile("doc.txt", bytes);
    std::uint64_t read = 0;
    const CheckResult result = checked("doc.txt", &read);
    EXPECT_LE(read, 3 * part.size() + 3 * bytes.size() + 64 * 1024);
    EXPECT_EQ(checkReport("doc.txt", result),
              lines({"doc.txt:82: warning: the document ends with 40 groups still open; the first opens on line 5001 "
                     "of `part.txt`",
                     "part.txt:5001: warning: the line opens 1 group it does not close (write `\\{` for a brace to be "
                     "seen)",
                     "doc.txt checked: 2 warnings"}));
}

// The same for a document that includes itself: thousands of times, read a
// few times over, not once per inclusion.
TEST(CheckFindings, ADocumentThatIncludesItselfIsReadAFewTimesOver) {
    TempDir dir;
    InFolder inside(dir.path);
    std::vector<std::string> document;
    for (int i = 0; i < 2000; ++i) document.insert(document.end(), {"\\include", "doc.txt"});
    const std::string bytes = crlfLines(withOutput(document));
    writeFile("doc.txt", bytes);
    std::uint64_t read = 0;
    const CheckResult result = checked("doc.txt", &read);
    EXPECT_LE(read, 6 * bytes.size() + 64 * 1024);
    EXPECT_EQ(checkSummary("doc.txt", result),
              "doc.txt checked: 2001 warnings (not told: 1901 more words that are no RTF control word)");
}

// The groups a copy leaves open or closes are counted at every copy, also
// when a later copy, told by what the first one found, closes the
// document's own group: its line is found again.
TEST(CheckFindings, EveryCopyCountsItsGroups) {
    struct Case {
        std::vector<std::string> document;
        std::string part;
        std::vector<std::string> report;
    };
    const Case cases[] = {
        {withOutput({"\\include", "p.txt", "\\include", "p.txt", "\\include", "p.txt"}),
         "{\r\n",
         {"doc.txt:8: warning: the document ends with 3 groups still open; the first opens on line 1 of `p.txt`",
          "p.txt:1: warning: the line opens 1 group it does not close (write `\\{` for a brace to be seen)",
          "doc.txt checked: 2 warnings"}},
        {withOutput({"{{{", "\\include", "p.txt", "\\include", "p.txt", "text"}),
         "}\r\n}\r\n",
         {"doc.txt:3: warning: the line opens 3 groups it does not close (write `\\{` for a brace to be seen)",
          "p.txt:1: warning: " + closesOne, "p.txt:2: warning: " + closesOne,
          "p.txt:2: warning: a `}` here closes the document's own group: readers ignore everything after it",
          "doc.txt checked: 4 warnings"}},
        {withOutput({"{{", "\\include", "p.txt ts:[ te:]", "\\include", "p.txt ts:[ te:]", "\\include",
                     "p.txt ts:[ te:]"}),
         "[}]\r\nnot copied }\r\n",
         {"doc.txt:3: warning: the line opens 2 groups it does not close (write `\\{` for a brace to be seen)",
          "p.txt:1: warning: " + closesOne,
          "p.txt:1: warning: a `}` here closes the document's own group: readers ignore everything after it",
          "doc.txt checked: 3 warnings"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        InFolder inside(dir.path);
        writeFile("p.txt", c.part);
        writeFile("doc.txt", crlfLines(c.document));
        EXPECT_EQ(checkReport("doc.txt", checked("doc.txt")), lines(c.report)) << c.part;
    }
}

// What is told and what is counted does not depend on how the bytes arrive:
// every read cut short, CR, LF or CR LF line ends, a last line with or
// without one, a part in UTF-16; over documents whose findings pass the
// bound, that copy a file often (kept, and told by what its first copy
// found) or include themselves.
TEST(CheckFindings, WhatIsToldAndCountedDoesNotDependOnTheReads) {
    auto joined = [](const std::vector<std::string>& each, const std::string& end, bool last) {
        std::string text;
        for (std::size_t i = 0; i < each.size(); ++i) text += each[i] + (i + 1 < each.size() || last ? end : "");
        return text;
    };
    std::vector<std::string> part = repeated("{ \\zz", 150);
    part.push_back("}}");
    std::vector<std::string> braces = withOutput(repeated("}", 120));
    for (int i = 0; i < 30; ++i) braces.insert(braces.end(), {"\\include", "part.txt", "\\diagram", "part.txt"});
    braces.insert(braces.end(), {"\\include", "part.txt ts:{ te:}", "\\include", "part.txt ts:{ te:}"});
    std::vector<std::string> self = withOutput(repeated("\\word{", 3));
    for (int i = 0; i < 300; ++i) self.insert(self.end(), {"\\include", "doc.txt"});
    std::vector<std::string> words;
    for (int i = 0; i < 12; ++i) words.push_back(manyWordsLine(i * 25));
    words = withOutput(words);
    for (const auto& document : {braces, self, words}) {
        const test::FileTree reference = {{"doc.txt", joined(document, "\r\n", true)},
                                          {"part.txt", joined(part, "\r\n", true)}};
        const std::string whole = test::checkTree(reference, "doc.txt", {}, true);
        EXPECT_NE(whole.find("(not told: "), std::string::npos) << whole;
        for (const std::string end : {"\n", "\r", "\r\n"}) {
            for (const bool last : {true, false}) {
                SCOPED_TRACE(testing::PrintToString(end) + (last ? " at the end" : " not at the end"));
                test::FileTree tree = {{"doc.txt", joined(document, end, last)}, {"part.txt", joined(part, end, last)}};
                EXPECT_EQ(test::checkTree(tree, "doc.txt", {}, true), whole);
                EXPECT_EQ(test::checkTree(tree, "doc.txt", test::readsOfAtMost(1), true), whole);
                EXPECT_EQ(test::checkTree(tree, "doc.txt", test::readsOfRandomSize(17, 5), true), whole);
            }
        }
        test::FileTree utf16 = reference;
        utf16["part.txt"] = test::utf16Of(joined(part, "\r\n", true));
        EXPECT_EQ(test::checkTree(utf16, "doc.txt", test::readsOfRandomSize(17, 7), true), whole);
    }
}

}  // namespace
}  // namespace kap
