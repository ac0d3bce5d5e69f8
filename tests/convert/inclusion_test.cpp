#include "convert/include_spec.h"
#include "convert/inclusion.h"
#include "convert/text_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <limits>
#include <random>

#include "support/test_host.h"

namespace kap {
namespace {

using test::Message;
using test::TempDir;
using test::crlfLines;
using test::readFile;
using test::rtfHeader;
using test::writeFile;

const std::string doneTitle = "KAP R2011041210 terminated";
const Message countingMessage{"TotalAmountOfLines...", "Can not count lines in file... in use?"};
const std::string startPrefix = "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql";
const std::string diagramPrefix = "\\ulnone\\i0\\b0\\f1\\fs14\\cf1\\ql";

struct InclusionFixture : ::testing::Test {
    TempDir dir;
    std::string source = dir / "doc.txt";
    std::string out = dir / "out.rtf";
    std::vector<Message> messages;

    // What follows the header of the converted "\output", `out` and `lines`.
    std::string body(const std::vector<std::string>& lines) {
        return test::convertBody(source, out, lines, messages);
    }

    // A "\local" line for this test's folder, so arguments can be plain names.
    std::vector<std::string> local() { return {"\\local", dir.path.string() + "/"}; }

    std::vector<std::string> withLocal(const std::vector<std::string>& lines) {
        std::vector<std::string> all = local();
        all.insert(all.end(), lines.begin(), lines.end());
        return all;
    }
};

// Every copied line followed by a "\line" line.
std::vector<std::string> copied(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (const std::string& line : lines) {
        result.push_back(line);
        result.push_back("\\line");
    }
    return result;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- the text operations ----

struct FindCase {
    std::string text;
    std::string pattern;
    std::int64_t position;
};

TEST(InclusionText, FindTextGivesTheFirstOccurrence) {
    const FindCase cases[] = {
        {"abc", "b", 2},
        {"abc", "abc", 1},
        {"abc", "c", 3},
        {"abc", "abcd", 0},
        {"abc", "", 0},
        {"", "a", 0},
        {"", "", 0},
        {"aaa", "aa", 1},
        {"abab", "ab", 1},
        {"xabab", "bab", 3},
        {"ABC", "b", 0},
        // Restarts that a naive or a broken failure table gets wrong.
        {"aabaabaaab", "aabaaab", 4},
        {"abacabab", "abab", 5},
        {"aaaaaaaaab", "aaab", 7},
        {std::string("x\0y", 3), std::string("\0y", 2), 2},
        {"\xff\xfe\xff", "\xfe\xff", 2},
        {"C:\\docs\\notes.txt ts:[BEGIN] te:[END]", "ts:", 19},
        {"C:\\docs\\notes.txt ts:[BEGIN] te:[END]", "te:", 30},
    };
    for (const FindCase& c : cases) EXPECT_EQ(findText(c.text, c.pattern), c.position) << c.text << " / " << c.pattern;
}

TEST(InclusionText, FindTextOnALongRepetitiveLine) {
    // One match at the very end, after many near misses.
    const std::string pattern = std::string(1000, 'a') + "b";
    const std::string text = std::string(200000, 'a') + "b";
    EXPECT_EQ(findText(text, pattern), 200000 - 1000 + 1);
    EXPECT_EQ(findText(std::string(200000, 'a'), pattern), 0);
}

// The first occurrence from any start, as the standard library's search
// finds it, over texts and patterns of few letters (many near misses).
TEST(InclusionText, FindFromAgreesWithTheStandardSearch) {
    std::mt19937 random(11);
    auto word = [&](std::size_t most, const char* letters, std::size_t count) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, most)(random), 'a');
        for (char& c : text) c = letters[random() % count];
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = word(60, "aab", 3);
        const std::string pattern = word(8, "ab", 2);
        if (pattern.empty()) continue;
        const Pattern made = makePattern(pattern);
        const std::size_t from = text.empty() ? 0 : random() % text.size();
        EXPECT_EQ(findFrom(made, text, from), std::string_view(text).find(pattern, from))
            << text << " / " << pattern << " from " << from;
    }
}

struct MidCase {
    std::string text;
    std::int64_t start;
    std::int64_t length;
    std::string part;
};

TEST(InclusionText, MidTextClampsItsArguments) {
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    const MidCase cases[] = {
        {"hello", 1, 2, "he"},
        {"hello", 2, 3, "ell"},
        {"hello", 0, 2, "he"},
        {"hello", -7, 2, "he"},
        {"hello", 1, 0, ""},
        {"hello", 2, -1, ""},
        {"hello", 5, 1, "o"},
        {"hello", 5, 10, "o"},
        {"hello", 6, 1, ""},
        {"hello", 3, huge, "llo"},
        {"hello", huge, 1, ""},
        {"hello", -huge, huge, "hello"},
        {"", 1, 1, ""},
        {"", 0, 0, ""},
    };
    for (const MidCase& c : cases)
        EXPECT_EQ(midText(c.text, c.start, c.length), c.part) << c.text << " " << c.start << " " << c.length;
}

struct RemoveCase {
    std::string text;
    std::string pattern;
    std::string result;
};

TEST(InclusionText, RemovingAMarkerScansOnceFromTheLeft) {
    const RemoveCase cases[] = {
        // What a removal joins together is not scanned again.
        {"aabb", "ab", "ab"},
        {"aaab", "aab", "a"},
        {"xaabbx", "ab", "xabx"},
        // Matches do not overlap.
        {"aaa", "aa", "a"},
        {"aaaa", "aa", ""},
        {"ababa", "aba", "ba"},
        {"abab", "ab", ""},
        {"[A]x[A]y[A]", "[A]", "xy"},
        {"abc", "abcd", "abc"},
        {"abc", "x", "abc"},
        {"x", "", "x"},
        {"", "", ""},
        {"", "a", ""},
        {"  keep  blanks  ", "k", "  eep  blans  "},
    };
    for (const RemoveCase& c : cases)
        EXPECT_EQ(removeEvery(makePattern(c.pattern), c.text), c.result) << c.text << " / " << c.pattern;
}

// ---- the cut arithmetic of the marked form ----

struct CutCase {
    std::string spec;
    std::string includePath;
    std::string startMarker;
    std::string endMarker;
};

TEST(InclusionText, MarkedSpecIsCutByPositions) {
    const CutCase cases[] = {
        // The regular layout, the worked example among it.
        {"C:\\docs\\notes.txt ts:[BEGIN] te:[END]", "C:\\docs\\notes.txt", "[BEGIN]", "[END]"},
        {"f ts:A te:B", "f", "A", "B"},
        {"dir/file.txt ts:start here te:end here", "dir/file.txt", "start here", "end here"},
        // Each separator is one byte of any value, dropped whatever it is.
        {"fXts:SYte:E", "f", "S", "E"},
        {"f\tts:S\x01te:E", "f", "S", "E"},
        {std::string("f\0ts:S\0te:E", 11), "f", "S", "E"},
        // Further blanks belong to the neighbouring field.
        {"f  ts:S te:E", "f ", "S", "E"},
        {"f ts:S  te:E", "f", "S ", "E"},
        {"f ts: S te:E", "f", " S", "E"},
        {"f ts:S te: E", "f", "S", " E"},
        // Trailing blanks of the argument belong to the end marker.
        {"f ts:S te:E  ", "f", "S", "E  "},
        // No "te:": the end marker is the argument without its first two bytes.
        {"file ts:abc", "file", "", "le ts:abc"},
        {"ab ts:", "ab", "", " ts:"},
        // "te:" before "ts:": the path holds the "te:" part, the end marker the "ts:" part.
        {"a te:X ts:Y", "a te:X", "", "X ts:Y"},
        {"te:ts:", "te", "", "ts:"},
        // Empty markers.
        {"f ts: te:", "f", "", ""},
        {"f ts: te:E", "f", "", "E"},
        {"f ts:S te:", "f", "S", ""},
        {"f ts:te:E", "f", "", "E"},
        // "ts:" at byte 1 or 2: no path. At byte 1 the path length is 0, not
        // -1, so the start marker loses the byte before "te:" and one more.
        {"ts:ABC te:E", "", "AB", "E"},
        {"xts:ABC te:E", "", "ABC", "E"},
        {" ts:ABC te:E", "", "ABC", "E"},
        {"ts:", "", "", ":"},
        // The first occurrence of each tag counts.
        {"dir/ts:x/file ts:S te:E", "dir", "x/file ts:S", "E"},
        {"f ts:A te:B te:C", "f", "A", "B te:C"},
        {"f ts:Ate:B", "f", "", "B"},
        {"f ts:S ts:T te:E", "f", "S ts:T", "E"},
        {"f ts:S te:E ts:F", "f", "S", "E ts:F"},
    };
    for (const CutCase& c : cases) {
        EXPECT_TRUE(isMarkedSpec(c.spec)) << c.spec;
        MarkedInclude cut = cutMarkedSpec(c.spec);
        EXPECT_EQ(cut.includePath, c.includePath) << c.spec;
        EXPECT_EQ(cut.startMarker, c.startMarker) << c.spec;
        EXPECT_EQ(cut.endMarker, c.endMarker) << c.spec;
    }
}

TEST(InclusionText, OnlyTsMakesTheMarkedForm) {
    for (const std::string spec : {"notes.txt", "notes.txt te:[END]", "notes TS:x te:y", "t s:", "ts", ""})
        EXPECT_FALSE(isMarkedSpec(spec)) << spec;
    for (const std::string spec : {"ts:", "a ts:", "xts:y", "notes.txt ts:[A]"}) EXPECT_TRUE(isMarkedSpec(spec)) << spec;
}

// ---- whole conversions ----

TEST_F(InclusionFixture, WorkedExampleOfTheMarkedForm) {
    writeFile(dir / "notes.txt", crlfLines({"intro", "[BEGIN]first kept line", "second kept line",
                                            "last kept line[END]", "outro", "x[END]y"}));
    std::vector<std::string> source = withLocal({"# line 5", "\\include", "notes.txt ts:[BEGIN] te:[END]", "next"});
    EXPECT_EQ(body(source), crlfLines({
                                startPrefix,
                                "first kept line",
                                "\\line",
                                "second kept line",
                                "\\line",
                                "last kept line",
                                "\\line",
                                "xy",
                                "\\line",
                                // The driver goes on with the line after the argument.
                                startPrefix,
                                "next",
                                "\\par",
                                "}",
                            }));
    EXPECT_TRUE(messages.empty());
}

TEST_F(InclusionFixture, RangeStateOverAFile) {
    // Markers of two bytes each, so that a removal can join bytes into the
    // other marker: the order of the two removals shows.
    writeFile(dir / "ranges.txt", crlfLines({
                                      "none",          // outside: skipped
                                      "AB open",       // opens a range
                                      "CABD",          // inside: start removed first, which makes CD, then removed
                                      "mid AB again",  // a start inside an open range is only removed
                                      "AABB",          // removal does not rescan what it joins
                                      "x CD close",    // closes the range
                                      "after",         // outside again
                                      "ACDB",          // end alone while outside: end removed first, then AB
                                      "CD alone",      // an end without a start: copied on its own
                                      "still out",     //
                                      "AB both CD",    // both markers while outside: copied alone
                                      "not copied",    //
                                      "ABtail",        // a start with no end after it copies to the last line
                                      "",              //
                                      "# last {\\b}",  //
                                  }));
    EXPECT_EQ(body(withLocal({"\\include", "ranges.txt ts:AB te:CD"})),
              crlfLines(join({startPrefix}, join(copied({" open", "", "mid  again", "AB", "x  close", "", " alone",
                                                          " both ", "tail", "", "# last {\\b}"}),
                                                 {"}"}))));
}

TEST_F(InclusionFixture, SeveralRangesAndMarkersEverywhereInALine) {
    writeFile(dir / "multi.txt", crlfLines({"[s]one [s]and[s]", "two[e] tail [e]", "skip [e]", "skip", "[s][e]",
                                            "[s]three", "[s]", "four[e]"}));
    // "skip [e]" closes nothing open but is still copied on its own.
    EXPECT_EQ(body(withLocal({"\\include", "multi.txt ts:[s] te:[e]"})),
              crlfLines(join({startPrefix},
                             join(copied({"one and", "two tail ", "skip ", "", "three", "", "four"}), {"}"}))));
}

TEST_F(InclusionFixture, MalformedSpecsCopyWhatTheirCutsFind) {
    writeFile(dir / "f.txt", crlfLines({"S first", "middle", "E last", "tail"}));
    struct Case {
        std::string argument;
        std::vector<std::string> copiedLines;
        bool failed;  // the path cut is no file
    };
    const Case cases[] = {
        // Only the end marker: every line holding it, on its own.
        {"f.txt ts: te:E", {" last"}, false},
        // Only the start marker: from its first line to the end.
        {"f.txt ts:S te:", {" first", "middle", "E last", "tail"}, false},
        {"f.txt ts: te:", {}, false},
        // "ts:" without "te:": the end marker is "txt ts:S", found nowhere.
        {"f.txt ts:S", {}, false},
        // "ts:" at byte 1: no path at all once the local prefix is empty
        // (here it is the folder, which is no file).
        {"ts:S te:E", {}, true},
    };
    for (const Case& c : cases) {
        std::string expected = crlfLines(join({startPrefix}, join(copied(c.copiedLines), {"}"})));
        EXPECT_EQ(body(withLocal({"\\include", c.argument})), expected) << c.argument;
        EXPECT_EQ(messages, c.failed ? std::vector<Message>{countingMessage} : std::vector<Message>{}) << c.argument;
    }
}

TEST_F(InclusionFixture, SpecWithTsAtTheStartAndNoLocalPrefixFailsOnce) {
    for (const std::string argument : {"ts:[A] te:[B]", "xts:[A] te:[B]"}) {
        EXPECT_EQ(body({"\\include", argument, "after"}), crlfLines({startPrefix, startPrefix, "after", "\\par", "}"}))
            << argument;
        EXPECT_EQ(messages, std::vector<Message>{countingMessage}) << argument;
    }
}

TEST_F(InclusionFixture, WholeFileIsCopiedByteForByteInTheCurrentFormat) {
    const std::vector<std::string> lines = {"plain", "# a comment", "\\h1", "\\include", "other.txt", "{\\b raw} \\par }",
                                            "", "  blanks  ", "\xe4\xf6\xfc\x80\xff", "last te:x"};
    writeFile(dir / "whole.txt", crlfLines(lines));
    const std::string bold = "\\ulnone\\i0\\b1\\f1\\fs20\\cf1\\ql";
    // "te:" without "ts:" is still the whole-file form; such a file is named here.
    writeFile(dir / "name te:x", "te line\n");
    EXPECT_EQ(body(withLocal({"\\bold", "\\include", "whole.txt", "\\include", "name te:x", "after"})),
              crlfLines(join(join({bold}, copied(lines)), join({bold}, join(copied({"te line"}),
                                                                             {bold, "after", "\\par", "}"})))));
    EXPECT_FALSE(std::filesystem::exists(dir / "other.txt"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(InclusionFixture, EveryLineEndOfTheCopiedFileBecomesCrLf) {
    writeFile(dir / "ends.txt", std::string("lf\ncrlf\r\ncr\rnul") + std::string(1, '\0') + "cr-cr-lf\r\r\nlf-cr\n\rlast");
    const std::vector<std::string> lines = {"lf", "crlf", "cr", "nul", "cr-cr-lf", "", "lf-cr", "", "last"};
    EXPECT_EQ(body(withLocal({"\\include", "ends.txt"})), crlfLines(join(join({startPrefix}, copied(lines)), {"}"})));
    EXPECT_EQ(body(withLocal({"\\diagram", "ends.txt"})),
              crlfLines(join(join({startPrefix, diagramPrefix}, copied(lines)), {"}"})));
    EXPECT_EQ(body(withLocal({"\\include", "ends.txt ts:cr te:last"})),
              crlfLines(join(join({startPrefix}, copied({"lf", "", "nul", "--lf", "", "lf-", "", ""})), {"}"})));
}

TEST_F(InclusionFixture, DiagramWritesTwoPrefixesAndTheFormatStays) {
    writeFile(dir / "box.txt", "+--+\n|{}|\n\n+--+");
    const std::string italic = "\\ulnone\\i1\\b1\\f3\\fs20\\cf2\\qc";
    EXPECT_EQ(body(withLocal({"\\italic", "\\bold", "\\font3", "\\color2", "\\center", "\\diagram", "box.txt",
                              "after", "\\bold", "bold again"})),
              crlfLines(join(join({italic, diagramPrefix}, copied({"+--+", "|{}|", "", "+--+"})),
                             {diagramPrefix, "after", "\\par", "\\ulnone\\i0\\b1\\f1\\fs14\\cf1\\ql", "bold again",
                              "\\par", "}"})));
}

TEST_F(InclusionFixture, DiagramPathMayHoldTs) {
    writeFile(dir / "d ts:x te:y", "diagram line\n");
    EXPECT_EQ(body(withLocal({"\\diagram", "d ts:x te:y"})),
              crlfLines(join(join({startPrefix, diagramPrefix}, copied({"diagram line"})), {"}"})));
    EXPECT_TRUE(messages.empty());
}

TEST_F(InclusionFixture, EmptyFileWritesOnlyThePrefixes) {
    writeFile(dir / "empty.txt", "");
    EXPECT_EQ(body(withLocal({"\\include", "empty.txt", "\\include", "empty.txt ts:a te:b", "\\diagram", "empty.txt"})),
              crlfLines({startPrefix, startPrefix, startPrefix, diagramPrefix, "}"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(InclusionFixture, MissingFileShowsTheMessageOnceAndCreatesNothing) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {{"\\include", "missing.txt"}, {startPrefix}},
        {{"\\include", "missing.txt ts:a te:b"}, {startPrefix}},
        // The diagram format takes effect all the same.
        {{"\\diagram", "missing.txt", "after"}, {startPrefix, diagramPrefix, diagramPrefix, "after", "\\par"}},
        {{"\\include", "no-folder/missing.txt"}, {startPrefix}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(body(withLocal(c.lines)), crlfLines(join(c.written, {"}"}))) << c.lines[1];
        EXPECT_EQ(messages, std::vector<Message>{countingMessage}) << c.lines[1];
        EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));
        EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));
    }
}

TEST_F(InclusionFixture, OnlyRegularFilesAreCopied) {
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const std::string& path : {dir / "folder", dir / "fifo", std::string("/dev/zero"), std::string("/dev/null")}) {
        EXPECT_EQ(body({"\\include", path, "after"}), crlfLines({startPrefix, startPrefix, "after", "\\par", "}"}))
            << path;
        EXPECT_EQ(messages, std::vector<Message>{countingMessage}) << path;
    }
}

TEST_F(InclusionFixture, CommandOnTheLastLineUsesTheLocalPrefixAlone) {
    writeFile(dir / "part.txt", "one\ntwo\n");
    EXPECT_EQ(body({"\\local", dir / "part.txt", "\\include"}), crlfLines(join({startPrefix}, join(copied({"one", "two"}), {"}"}))));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(body({"\\local", dir / "part.txt", "\\diagram"}),
              crlfLines(join({startPrefix, diagramPrefix}, join(copied({"one", "two"}), {"}"}))));

    // Without a local prefix the path is empty, which cannot be opened.
    EXPECT_EQ(body({"text", "\\include"}), crlfLines({startPrefix, "text", "\\par", startPrefix, "}"}));
    EXPECT_EQ(messages, std::vector<Message>{countingMessage});
    EXPECT_EQ(body({"\\diagram"}), crlfLines({startPrefix, diagramPrefix, "}"}));
    EXPECT_EQ(messages, std::vector<Message>{countingMessage});
}

TEST_F(InclusionFixture, ArgumentThatLooksLikeACommentOrAKeywordIsAPath) {
    writeFile(dir / "#notes", "from the comment-like name\n");
    writeFile(dir / "\\h1", "from the keyword-like name\n");
    writeFile(dir / "\\include", "named like the command\n");
    EXPECT_EQ(body(withLocal({"\\include", "#notes", "\\include", "\\h1", "\\diagram", "\\include", "after"})),
              crlfLines(join(join({startPrefix}, copied({"from the comment-like name"})),
                             join(join({startPrefix}, copied({"from the keyword-like name"})),
                                  join(join({startPrefix, diagramPrefix}, copied({"named like the command"})),
                                       {diagramPrefix, "after", "\\par", "}"})))));
    EXPECT_TRUE(messages.empty());
}

TEST_F(InclusionFixture, IncludingTheSourceItselfWorks) {
    const std::vector<std::string> lines = {"\\output", out, "\\include", source, "after"};
    EXPECT_EQ(body({"\\include", source, "after"}),
              crlfLines(join(join({startPrefix}, copied(lines)), {startPrefix, "after", "\\par", "}"})));
    EXPECT_TRUE(messages.empty());
    // Between markers, and as a diagram.
    EXPECT_EQ(body({"\\include", source + " ts:\\inc te:aft", "after"}),
              crlfLines({startPrefix, "lude", "\\line", source + " ts: te:", "\\line", "er", "\\line",
                         startPrefix, "after", "\\par", "}"}));
    EXPECT_EQ(body({"\\diagram", source}),
              crlfLines(join(join({startPrefix, diagramPrefix}, copied({"\\output", out, "\\diagram", source})), {"}"})));
}

TEST_F(InclusionFixture, IncludingTheOutputFailsWhileTheWriterHoldsIt) {
    std::filesystem::create_symlink(out, dir / "link.rtf");
    for (const std::string& path : {out, dir / "link.rtf", dir / "./out.rtf"}) {
        EXPECT_EQ(body({"\\include", path, "after"}), crlfLines({startPrefix, startPrefix, "after", "\\par", "}"})) << path;
        EXPECT_EQ(messages, std::vector<Message>{countingMessage}) << path;
        EXPECT_EQ(body({"\\include", path + " ts:a te:b"}), crlfLines({startPrefix, "}"})) << path;
        EXPECT_EQ(messages, std::vector<Message>{countingMessage}) << path;
        EXPECT_EQ(body({"\\diagram", path}), crlfLines({startPrefix, diagramPrefix, "}"})) << path;
        EXPECT_EQ(messages, std::vector<Message>{countingMessage}) << path;
    }
}

TEST_F(InclusionFixture, ManyInclusionsKeepTheSourceInOrder) {
    // Going back and forth between the source and other files must never
    // lose or repeat a source line.
    writeFile(dir / "a.txt", "a1\na2\n");
    writeFile(dir / "b.txt", "b1\n");
    std::vector<std::string> lines = local();
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i) {
        const std::string file = i % 3 == 2 ? "b.txt" : "a.txt";
        lines.insert(lines.end(), {"\\include", file, "text " + std::to_string(i)});
        expected.push_back(startPrefix);
        for (const std::string& line : file == "a.txt" ? std::vector<std::string>{"a1", "a2"} : std::vector<std::string>{"b1"})
            expected.insert(expected.end(), {line, "\\line"});
        expected.insert(expected.end(), {startPrefix, "text " + std::to_string(i), "\\par"});
    }
    expected.push_back("}");
    EXPECT_EQ(body(lines), crlfLines(expected));
}

}  // namespace
}  // namespace kap

namespace kap {
namespace {

// A file the reader keeps whole, copied from memory and from the block made
// of it the first time, gives the bytes of one read line by line: for every
// line end, NUL, CR at the end, ANSI and UTF-8 files, whole or marked, as
// often as it is named.
TEST(HeldFiles, CopiedFromMemoryAsReadLineByLine) {
    std::mt19937 random(5);
    const std::vector<std::string> pieces = {"text", " ", "[s]", "[e]", "\r\n", "\n", "\r", std::string(1, '\0'),
                                             "\xC3\xA4", "\xE2\x82\xAC", "\xE9", "{\\b x}", "\\"};
    for (int round = 0; round < 60; ++round) {
        TempDir dir;
        std::string bytes = round % 5 == 0 ? "\xEF\xBB\xBF" : "";
        const int count = std::uniform_int_distribution<int>(0, 200)(random);
        for (int i = 0; i < count; ++i) bytes += pieces[random() % pieces.size()];
        writeFile(dir / "part.txt", bytes);
        auto copied = [&](std::size_t holdLimit) {
            test::TestHost testHost;
            test::setUpTestHost(testHost, {});
            FileChannels channels = makeFileChannels(testHost.host);
            LineReader reader = makeLineReader(channels);
            reader.kept.limit = holdLimit;
            RtfWriter writer = makeRtfWriter(channels);
            CopyCache cache;
            open(writer, dir / "out.rtf");
            IncludeTarget whole{dir / "part.txt", std::nullopt};
            MarkedInclude marked = cutMarkedSpec(dir / "part.txt ts:[s] te:[e]");
            IncludeTarget ranges{marked.includePath, marked};
            for (int i = 0; i < 3; ++i) {
                includeFile(reader, cache, writer, whole);
                includeFile(reader, cache, writer, ranges);
                listDiagram(reader, cache, writer, dir / "part.txt");
            }
            finish(writer);
            closeAllChannels(channels);
            return readFile(dir / "out.rtf");
        };
        EXPECT_EQ(copied(16 * 1024 * 1024), copied(0)) << "round " << round;
    }
}

// A file is kept the second time it is counted to be copied: one named
// once costs no copy in memory. A file counted only to be read is not kept.
TEST(HeldFiles, KeptTheSecondTimeAFileIsNamed) {
    TempDir dir;
    writeFile(dir / "part.txt", "a\nb\n");
    writeFile(dir / "read.txt", "c\n");
    test::TestHost testHost;
    test::setUpTestHost(testHost, {});
    FileChannels channels = makeFileChannels(testHost.host);
    LineReader reader = makeLineReader(channels);
    EXPECT_EQ(countLinesToCopy(reader, dir / "part.txt"), 2);
    EXPECT_EQ(keptFile(reader, dir / "part.txt"), nullptr);
    EXPECT_EQ(countLinesToCopy(reader, dir / "part.txt"), 2);
    ASSERT_NE(keptFile(reader, dir / "part.txt"), nullptr);
    EXPECT_EQ(keptFile(reader, dir / "part.txt")->bytes, "a\nb\n");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(countLines(reader, dir / "read.txt"), 1);
    EXPECT_EQ(keptFile(reader, dir / "read.txt"), nullptr);
    closeAllChannels(channels);
}

// The source, counted as the run began, is kept like any file it includes
// once it includes itself again: read a few times, not once per inclusion, and
// copied as a line-by-line read of it copies it, while the reader keeps its
// place in it.
TEST(HeldFiles, TheSourceIncludingItselfIsReadOnce) {
    TempDir dir;
    const std::string source = dir / "doc.txt";
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) lines.insert(lines.end(), {"\\include", source, "line " + std::to_string(i)});
    const std::string content = crlfLines(lines);
    writeFile(source, content);
    auto converted = [&](std::size_t holdLimit, std::uint64_t& bytesRead) {
        test::TestHost testHost;
        test::setUpTestHost(testHost, {});
        const Host real = testHost.host;
        testHost.host.readBlock = [real, &bytesRead](FileHandle handle, char* data, std::size_t size) {
            const std::int64_t got = real.readBlock(handle, data, size);
            if (got > 0) bytesRead += static_cast<std::uint64_t>(got);
            return got;
        };
        FileChannels channels = makeFileChannels(testHost.host);
        LineReader reader = makeLineReader(channels);
        reader.kept.limit = holdLimit;
        RtfWriter writer = makeRtfWriter(channels);
        CopyCache cache;
        open(writer, dir / "out.rtf");
        const std::int32_t count = countLines(reader, source).value_or(0);
        std::string line;
        for (std::int32_t n = 1; n <= count; ++n) {
            readLine(reader, source, n, line);
            if (line != "\\include") {
                writeCopiedLine(writer, line, TextEncoding::ansi);
                continue;
            }
            includeFile(reader, cache, writer, IncludeTarget{source, std::nullopt});
            ++n;  // past the path line
        }
        finish(writer);
        closeAllChannels(channels);
        return readFile(dir / "out.rtf");
    };
    std::uint64_t held = 0;
    std::uint64_t streamed = 0;
    EXPECT_EQ(converted(16 * 1024 * 1024, held), converted(0, streamed));
    // The count, the first inclusion, copied as it is read, the read that
    // keeps it at the second, and its lines read around them; not once more
    // for each of the 40.
    EXPECT_LE(held, 8 * content.size());
    EXPECT_GE(streamed, 40 * content.size());
}

}  // namespace
}  // namespace kap
