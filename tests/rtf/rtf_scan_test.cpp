// What the scan of a line of RTF text finds: the words and symbols a reader
// drops, bad \' escapes, the groups the line opens and closes; the same
// whatever pieces the line comes in; and nothing in the RTF KAP writes.
#include "rtf/rtf_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rtf/rtf_words.h"
#include "support/test_host.h"

namespace kap {
namespace {

using enum RtfProblemKind;

RtfLineScan scanned(std::string_view line, bool unicode = false) {
    RtfLineScan scan;
    scanRtfLine(scan, line, unicode);
    return scan;
}

std::string describe(const std::vector<RtfProblem>& problems) {
    std::string out;
    for (const RtfProblem& problem : problems) {
        const char* kind = problem.kind == unknownWord ? "word" : problem.kind == unknownSymbol ? "symbol" : "hex";
        out += std::string(kind) + "@" + std::to_string(problem.column) + " " + problem.text + "; ";
    }
    return out;
}

struct Case {
    std::string line;
    std::vector<RtfProblem> problems;
    std::int64_t depth = 0;
    std::int64_t minDepth = 0;
    bool endsInBackslash = false;
    bool unicode = false;
};

TEST(RtfScan, LinesAndWhatTheyHide) {
    const Case cases[] = {
        // A Windows path: every folder that starts a word is gone, "\new" with its blank.
        {"Save it to C:\\Users\\anna\\new folder\\report.txt",
         {{unknownWord, 14, "\\Users"}, {unknownWord, 20, "\\anna"}, {unknownWord, 25, "\\new"},
          {unknownWord, 36, "\\report"}}},
        {"{\\b bold} and {\\i italic}", {}},
        {"\\par", {}},
        {"\\line", {}},
        {"\\tab", {}},
        {"one\\par two\\line three\\tab four\\page", {}},
        {"\\fs24 big\\f1\\cf2 red\\ul0\\b0\\ulnone", {}},
        {"\\users and \\Users", {{unknownWord, 1, "\\users"}, {unknownWord, 12, "\\Users"}}},
        {"\\foo12 bar \\x-1 y", {{unknownWord, 1, "\\foo"}, {unknownWord, 12, "\\x"}}},
        {"\\b-x", {}},  // the hyphen that no digit follows is text
        // A capital letter starts no word but the one the index spells so.
        {"\\B \\Par \\ApplyBrkRules \\H1",
         {{unknownWord, 1, "\\B"}, {unknownWord, 4, "\\Par"}, {unknownWord, 24, "\\H"}}},
        {"\\h1 ", {{unknownWord, 1, "\\h"}}},
        // The same word twice is one problem, at its first place.
        {"\\anna and \\anna, \\Anna", {{unknownWord, 1, "\\anna"}, {unknownWord, 18, "\\Anna"}}},
        // Control symbols.
        {"\\\\ \\{ \\} \\~ \\- \\_ \\: \\| \\'e4", {}},
        {"100\\% \\1 \\@ \\ x", {{unknownSymbol, 4, "\\%"}, {unknownSymbol, 7, "\\1"}, {unknownSymbol, 10, "\\@"},
                               {unknownSymbol, 13, "\\ "}}},
        {"a\\!b", {{unknownSymbol, 2, "\\!"}}},
        // \' and its two digits.
        {"caf\\'e9 \\'C4\\'dF\\'00", {}},
        {"\\'4g \\'g1 \\'", {{badHexEscape, 1, "\\'4g"}, {badHexEscape, 6, "\\'g"}, {badHexEscape, 11, "\\'"}}},
        {"x\\'4", {{badHexEscape, 2, "\\'4"}}},
        {"\\'4\\par", {{badHexEscape, 1, "\\'4"}}},
        {"\\'4 x", {{badHexEscape, 1, "\\'4"}}},
        {"\\'{x", {{badHexEscape, 1, "\\'"}}, 1},
        {"\\'4\\Users", {{badHexEscape, 1, "\\'4"}, {unknownWord, 4, "\\Users"}}},
        // Unicode characters with their fallbacks.
        {"\\u8364 \\u-3? \\uc1\\u20320?", {}},
        // After \* the group is the reader's to skip.
        {"{\\*\\foo bar \\Users}", {}},
        {"{\\*\\foo {\\b x\\Users}} \\anna", {{unknownWord, 23, "\\anna"}}},
        {"\\*\\foo \\Users} \\anna", {{unknownWord, 16, "\\anna"}}, -1, -1},
        {"{\\*\\bkmkstart a\\b}{\\*\\bkmkend a\\b}", {}},
        // Groups of destinations without text for the page, and with text.
        {"{\\fonttbl{\\f0\\fnil Foo\\Bar;}}\\Baz", {{unknownWord, 30, "\\Baz"}}},
        {"{\\pict\\pngblip\\picw10 89504e47}", {}},
        {"{\\info{\\title A\\B}}", {}},
        {"{\\footnote \\Users}", {{unknownWord, 12, "\\Users"}}},
        {"{\\b\\fonttbl \\Users}", {{unknownWord, 13, "\\Users"}}},  // not the group's first word
        {"{\\field{\\*\\fldinst HYPERLINK \"C:\\Users\"}{\\fldrslt C:\\Users}}", {{unknownWord, 53, "\\Users"}}},
        // \bin's data is no RTF; its braces count for nothing.
        {"\\bin3 \\Q}x\\Users", {{unknownWord, 11, "\\Users"}}},
        {"\\bin3\\Q}x\\Users", {{unknownWord, 10, "\\Users"}}},
        {"\\bin0 \\Users", {{unknownWord, 7, "\\Users"}}},
        {"\\bin \\Users", {{unknownWord, 6, "\\Users"}}},
        {"{\\*\\x \\bin2 }}}", {}, 0, 0},
        // Groups: escaped braces do not count, braces after an escaped backslash do.
        {"a}b}{", {}, -1, -2},
        {"\\{ \\} {x}", {}},
        {"}{", {}, 0, -1},
        {"{{{", {}, 3, 0},
        {"\\\\{", {}, 1, 0},
        {"\\\\}", {}, -1, -1},
        // The line's last backslash.
        {"text\\", {}, 0, 0, true},
        {"text\\\\", {}},
        {"text\\\\\\", {}, 0, 0, true},
        {"\\", {}, 0, 0, true},
        {"{\\*\\x a\\", {}, 1, 0, true},
        {"", {}},
        // Columns count characters in a Unicode line, bytes in an ANSI one.
        {"Gr\xc3\xbc\xc3\x9f" "e an C:\\Users", {{unknownWord, 12, "\\Users"}}, 0, 0, false, true},
        {"Gr\xc3\xbc\xc3\x9f" "e an C:\\Users", {{unknownWord, 14, "\\Users"}}},
        {"\xe2\x82\xac\\x \xf0\x9f\x98\x80\\y", {{unknownWord, 2, "\\x"}, {unknownWord, 6, "\\y"}}, 0, 0, false, true},
        {"\xe2\x82\xac\\x \xf0\x9f\x98\x80\\y", {{unknownWord, 4, "\\x"}, {unknownWord, 11, "\\y"}}},
        {"\\\xc3\xbc", {{unknownSymbol, 1, "\\\xc3\xbc"}}, 0, 0, false, true},
        {"\\\xfc", {{unknownSymbol, 1, "\\\xfc"}}},
        {"\\'4\xc3\xbc\\x", {{badHexEscape, 1, "\\'4\xc3\xbc"}, {unknownWord, 5, "\\x"}}, 0, 0, false, true},
        {"\\'4\xfc\\x", {{badHexEscape, 1, "\\'4\xfc"}, {unknownWord, 5, "\\x"}}},
        {"\\'\xe2\x82\xac", {{badHexEscape, 1, "\\'\xe2\x82\xac"}}, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        const RtfLineScan scan = scanned(c.line, c.unicode);
        EXPECT_EQ(describe(scan.problems), describe(c.problems)) << testing::PrintToString(c.line);
        EXPECT_EQ(scan.depth, c.depth) << testing::PrintToString(c.line);
        EXPECT_EQ(scan.minDepth, c.minDepth) << testing::PrintToString(c.line);
        EXPECT_EQ(scan.endsInBackslash, c.endsInBackslash) << testing::PrintToString(c.line);
        EXPECT_EQ(scan.problemsLeftOut, 0) << testing::PrintToString(c.line);
    }
}

TEST(RtfScan, LongWordIsCut) {
    const RtfLineScan scan = scanned("x\\" + std::string(100000, 'q') + " y");
    ASSERT_EQ(scan.problems.size(), 1u);
    std::string cut = "\\";
    cut.append(maxRtfProblemText - 1, 'q');
    cut.append("...");
    EXPECT_EQ(scan.problems[0].text, cut);
    EXPECT_EQ(scan.problems[0].column, 2);
    // A run of letters as long as no word is never one, even where it starts like one.
    EXPECT_EQ(scanned("\\par" + std::string(maxRtfProblemText, 'a')).problems.size(), 1u);
}

// A word ends at the first byte that is no ASCII letter, however long its
// run of letters and whatever byte stops it: the bytes next to the letters
// ("@" "[" "`" "{", and those that differ from a letter only in their top
// bit) among them.
TEST(RtfScan, AWordEndsAtItsFirstByteThatIsNoLetter) {
    const std::string letters = "qQzZaAmMyYbBqQzZaAmMyYbBqQzZaAmMyYbB";
    const char stops[] = {'@', '[', '`', '^', '_', '~', '.', '\x7F', '\x80', '\xC1', '\xDA', '\xE1', '\xFA', '\xFF'};
    for (std::size_t length = 1; length <= letters.size(); ++length) {
        const std::string word = std::string("\\").append(letters, 0, length);
        for (const char stop : stops) {
            const std::string line = word + stop + "x";
            const std::vector<RtfProblem> expected = {
                {unknownWord, 1, word, static_cast<std::int64_t>(length) + 2}};
            EXPECT_EQ(scanned(line).problems, expected) << testing::PrintToString(line);
        }
        // And where the line ends with it.
        EXPECT_EQ(scanned(word).problems,
                  (std::vector<RtfProblem>{{unknownWord, 1, word, static_cast<std::int64_t>(length) + 2}}))
            << word;
    }
}

// A line tells each distinct text once, in the order of its first place:
// words alike in their length and their first and last eight bytes are
// still two; a word cut at maxRtfProblemText bytes is the same as every
// other cut there, never the same as an uncut one.
TEST(RtfScan, EachDistinctTextOnceALine) {
    const std::string at39(maxRtfProblemText - 1, 'x');
    const struct {
        std::string line;
        std::vector<std::string> texts;
    } cases[] = {
        {"\\abcdefghXijklmnop \\abcdefghYijklmnop \\abcdefghXijklmnop",
         {"\\abcdefghXijklmnop", "\\abcdefghYijklmnop"}},
        {"\\zq \\zq \\qz\\zq", {"\\zq", "\\qz"}},
        {"\\kapaaaaa\\kapbaaaa \\kapaaaaa\\kapaaaab", {"\\kapaaaaa", "\\kapbaaaa", "\\kapaaaab"}},
        {"\\'4g \\'4g \\'4h \\% \\%", {"\\'4g", "\\'4h", "\\%"}},
        {"\\" + at39 + " \\" + at39 + "a \\" + at39 + "bcd \\" + at39,
         {"\\" + at39, "\\" + at39 + "..."}},
        {"\\" + at39 + "ab \\" + at39 + "cd", {"\\" + at39 + "..."}},
        // The same letters as a word and as the start of a longer one.
        {"\\abcdefgh \\abcdefghabcdefgh \\abcdefgh", {"\\abcdefgh", "\\abcdefghabcdefgh"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        for (const RtfProblem& problem : scanned(c.line).problems) texts.push_back(problem.text);
        EXPECT_EQ(texts, c.texts) << testing::PrintToString(c.line);
    }
}

// Words \qqa, \qqb, ... that RTF does not have.
std::string strangeWord(int n) {
    std::string word = "\\qq";
    do {
        word += static_cast<char>('a' + n % 26);
        n /= 26;
    } while (n > 0);
    return word;
}

TEST(RtfScan, ProblemsBeyondTheListAreCountedOnceEach) {
    std::string line;
    for (int round = 0; round < 3; ++round)
        for (int n = 0; n < 25; ++n) line += strangeWord(n) + " ";
    const RtfLineScan scan = scanned(line);
    ASSERT_EQ(scan.problems.size(), maxRtfProblems);
    for (int n = 0; n < 20; ++n) EXPECT_EQ(scan.problems[n].text, strangeWord(n));
    EXPECT_EQ(scan.problemsLeftOut, 5);

    std::string many;
    for (int round = 0; round < 2; ++round)
        for (int n = 0; n < 1500; ++n) many += strangeWord(n) + "\\'zz\\%";
    const RtfLineScan manyScan = scanned(many);
    EXPECT_EQ(manyScan.problems.size(), maxRtfProblems);
    EXPECT_EQ(manyScan.problemsLeftOut, 1500 + 2 - 20);  // the words, \'z and \%

    // Beyond the list, too, words cut alike are one and an uncut one is
    // another.
    const std::string at39(maxRtfProblemText - 1, 'x');
    std::string cutOnes;
    for (int n = 0; n < 20; ++n) cutOnes += strangeWord(n);
    cutOnes += " \\" + at39 + "ab \\" + at39 + "cd \\" + at39 + " \\" + at39;
    EXPECT_EQ(scanned(cutOnes).problemsLeftOut, 2);
}

// Where each problem ends: past the word's letters, its parameter and the
// blank that belongs to it, past a symbol, past an escape's digits; in
// characters of a Unicode line.
TEST(RtfScan, EachProblemEndsWhereItsTokenEnds) {
    const struct {
        std::string line;
        bool unicode;
        std::vector<std::pair<std::int64_t, std::int64_t>> columns;
    } cases[] = {
        {"\\anna\\x12 y", false, {{1, 6}, {6, 11}}},
        {"\\x-y \\w-3 z", false, {{1, 3}, {6, 11}}},
        {"\\% \\'4g \\'4", false, {{1, 3}, {4, 7}, {9, 12}}},
        {"\xC3\xA4\\zz\xC3\xA4", true, {{2, 5}}},
        // The letter that stops a Unicode line's \' is taken with it.
        {"\\\xC3\xA4 and \\'\xC3\xA4", true, {{1, 3}, {8, 11}}},
        {"end \\word", false, {{5, 10}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::int64_t, std::int64_t>> columns;
        for (const RtfProblem& problem : scanned(c.line, c.unicode).problems)
            columns.emplace_back(problem.column, problem.endColumn);
        EXPECT_EQ(columns, c.columns) << testing::PrintToString(c.line);
    }
}

TEST(RtfScan, AScanServesLineAfterLine) {
    RtfLineScan scan;
    std::string many;
    for (int n = 0; n < 100; ++n) many += strangeWord(n);
    scanRtfLine(scan, "{\\*\\x " + many + "\\", true);
    scanRtfLine(scan, many, false);
    EXPECT_EQ(scan.problemsLeftOut, 80);
    scanRtfLine(scan, "}\\anna\\'4", false);
    EXPECT_EQ(scan.problems, (std::vector<RtfProblem>{{unknownWord, 2, "\\anna", 7}, {badHexEscape, 7, "\\'4", 10}}));
    EXPECT_EQ(scan.problemsLeftOut, 0);
    EXPECT_EQ(scan.depth, -1);
    EXPECT_FALSE(scan.endsInBackslash);
    scanRtfLine(scan, many, false);
    EXPECT_EQ(scan.problemsLeftOut, 80);  // the left-out ones of the line before are forgotten
}

// A random line from the pieces text lines are made of.
std::string randomLine(std::mt19937& random, bool unicode) {
    const auto words = rtfWords();
    const char* const pieces[] = {
        "\\Users",   "\\anna",   "\\new ",  "\\x",       "\\ABC",   "{",      "}",      "\\{",   "\\}",
        "\\\\",      "\\%",      "\\1",     "\\ ",       "\\'e4",   "\\'4g",  "\\'",    "\\'F",  "\\u8364?",
        "\\u-3?",    "{\\*\\foo ", "{\\fonttbl ", "{\\footnote ", "\\bin3 ", "\\bin2", "\\*",  " ",     "text",
        "-",         "12",       "\\-",     "\\~",       "\\",      "\\b-",   "\\fs-24 ",
        // Runs of letters past eight at a time, and bytes beside the letters.
        "\\kapaaaaa", "\\kapbaaaa ", "\\qQzZaAmMyYbBqQ", "\\abcdefghXijklmnop", "\\qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq",
        "@",         "[",        "`",       "\\ab@",     "\\abcdefgh[", "\\abcdefghi`", "\\ParD",
    };
    const char* const utf8[] = {"\xc3\xbc", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\\\xc3\xbc", "\\'4\xc3\xbc"};
    std::string line;
    const int parts = static_cast<int>(random() % 40);
    for (int i = 0; i < parts; ++i) {
        const unsigned pick = random() % 10;
        if (pick < 3) {
            line += "\\";
            line += words[random() % words.size()].name;
            if (random() % 3 == 0) line += std::to_string(static_cast<int>(random() % 2000) - 1000);
            if (random() % 2 == 0) line += " ";
        } else if (pick < 4) {
            line += strangeWord(static_cast<int>(random() % 40));
        } else if (pick < 5 && unicode) {
            line += utf8[random() % std::size(utf8)];
        } else if (pick < 5) {
            line += static_cast<char>(0x80 + random() % 128);
        } else {
            line += pieces[random() % std::size(pieces)];
        }
    }
    return line;
}

void expectSameScan(const RtfLineScan& whole, const RtfLineScan& cut, const std::string& line) {
    EXPECT_EQ(cut.depth, whole.depth) << testing::PrintToString(line);
    EXPECT_EQ(cut.minDepth, whole.minDepth) << testing::PrintToString(line);
    EXPECT_EQ(cut.problems, whole.problems) << testing::PrintToString(line);
    EXPECT_EQ(cut.problemsLeftOut, whole.problemsLeftOut) << testing::PrintToString(line);
    EXPECT_EQ(cut.endsInBackslash, whole.endsInBackslash) << testing::PrintToString(line);
}

TEST(RtfScan, PiecesCutAnywhereGiveTheWholeLinesScan) {
    std::mt19937 random(20240611);
    RtfLineScan cut;
    int withProblems = 0;
    int leftOut = 0;
    for (int round = 0; round < 4000; ++round) {
        const bool unicode = round % 2 == 0;
        std::string line = randomLine(random, unicode);
        if (round % 50 == 0)
            for (int n = 0; n < 30; ++n) line += strangeWord(n);
        const RtfLineScan whole = scanned(line, unicode);
        withProblems += !whole.problems.empty();
        leftOut += whole.problemsLeftOut > 0;

        // Random cuts, empty pieces among them.
        startRtfLine(cut, unicode);
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t length = std::min<std::size_t>(random() % 6, line.size() - at);
            scanRtfPiece(cut, std::string_view(line).substr(at, length));
            at += length;
        }
        endRtfLine(cut);
        expectSameScan(whole, cut, line);

        // One byte at a time.
        startRtfLine(cut, unicode);
        for (const char c : line) scanRtfPiece(cut, std::string_view(&c, 1));
        endRtfLine(cut);
        expectSameScan(whole, cut, line);
        if (testing::Test::HasFailure()) break;
    }
    // The lines did exercise the scan.
    EXPECT_GT(withProblems, 2000);
    EXPECT_GT(leftOut, 40);
}

std::vector<std::string> linesOf(const std::string& document) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < document.size()) {
        std::size_t end = document.find("\r\n", start);
        if (end == std::string::npos) end = document.size();
        lines.push_back(document.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// KAP's own RTF is all words a reader knows: the header, every format's
// prefix, the breaks and a picture group.
TEST(RtfScan, KapsOwnRtfHasNothingUnknown) {
    test::TestHost host;
    test::setUpTestHost(host, {});
    test::TempDir dir;
    const std::vector<std::string> styles = {
        "\\h1", "\\h2", "\\h3", "\\h4", "\\standard", "\\subscript", "\\quote", "\\note", "\\font1", "\\font2",
        "\\font3", "\\font4", "\\bold", "\\nobold", "\\italic", "\\noitalic", "\\underline", "\\nounderline",
        "\\left", "\\right", "\\center", "\\distributed", "\\justified", "\\color1", "\\color2", "\\color3",
        "\\color4", "\\color5", "\\size+", "\\size++", "\\size-", "\\size--"};
    std::vector<std::string> lines;
    for (const std::string& style : styles) {
        lines.push_back(style);
        lines.push_back("text");
    }
    for (const char* command : {"\\tab", "\\line", "\\page", "\\par"}) lines.push_back(command);
    lines.push_back("\\minipic");
    lines.push_back(std::string(KAP_SOURCE_DIR) + "/examples/tour/tour-picture.png");
    lines.push_back("\\bigpic");
    lines.push_back(std::string(KAP_SOURCE_DIR) + "/examples/tour/tour-picture.jpg");
    std::vector<test::Message> messages;
    const std::string body = test::convertBody(dir / "doc.txt", dir / "doc.rtf", lines, messages);
    EXPECT_TRUE(messages.empty());
    EXPECT_NE(body.find("\\pngblip"), std::string::npos);
    RtfLineScan scan;
    for (const std::string& line : linesOf(test::rtfHeader() + body)) {
        scanRtfLine(scan, line, false);
        EXPECT_TRUE(scan.problems.empty()) << line << ": " << describe(scan.problems);
        EXPECT_FALSE(scan.endsInBackslash) << line;
    }
}

}  // namespace
}  // namespace kap
