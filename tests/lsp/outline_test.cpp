// The outline of a document, as the language server reads it: what it holds
// (commands, headings, paths, the output and the line count) for documents
// of every encoding and shape, and that it reads the source once, as the
// conversion does: the output's name from the first bytes, the lines on the
// guess of UTF-8 while every byte is checked, walked again as ANSI when a
// byte is not UTF-8 after a letter of UTF-8. What the outline reads of the
// source is counted through the test host.
#include "lsp/outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "input/line_reader.h"
#include "input/text_encoding.h"
#include "support/failing_host.h"
#include "support/test_host.h"
#include "support/tree_run.h"

namespace kap {
namespace {

using test::TempDir;

// The Windows host's way with names, on any system: an ANSI name's bytes
// above ASCII are letters of their own (here Latin-1's, made UTF-8), a
// Unicode name is UTF-8 already. So a path beyond ASCII reads differently
// in the two encodings, as it does there, and ASCII reads the same.
std::string hostName(const std::string& text, TextEncoding encoding) {
    if (encoding == TextEncoding::unicode) return "u:" + text;
    std::string name = "u:";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            name += c;
            continue;
        }
        name += static_cast<char>(0xC0 | (byte >> 6));
        name += static_cast<char>(0x80 | (byte & 0x3F));
    }
    return name;
}

// An outline as one text, to compare and to show: a line for what it says
// of the whole, then a line per heading and per command.
std::string described(const Outline& outline) {
    if (!outline.read) return "unread";
    std::string text = "lines " + std::to_string(outline.lineCount) + ", output " +
                       std::to_string(outline.outputLine) + ", named on " +
                       std::to_string(outline.outputArgumentLine) + ": " + outline.outputPath +
                       (outline.cut ? ", cut" : "") + "\n";
    for (const OutlineHeading& heading : outline.headings)
        text += "h" + std::to_string(heading.level) + " " + std::to_string(heading.line) + " " +
                std::to_string(heading.textLine) + ": " + heading.text + "\n";
    for (const OutlineCommand& command : outline.commands) {
        text += std::string(command.keyword->text) + " " + std::to_string(command.line) + " " +
                std::to_string(command.argumentLine);
        if (!command.path.empty() || !command.localPrefix.empty())
            text += ": " + command.localPrefix + " | " + command.path;
        if (command.marked) text += " [" + command.marked->startMarker + "," + command.marked->endMarker + "]";
        text += "\n";
    }
    return text;
}

struct Outlined {
    std::string outline;            // described
    std::int32_t lineCount = 0;
    std::uint64_t sourceBytes = 0;  // read from the source, all opens together
};

// The outline of `bytes` as a file on disk, every read of it counted (each
// read cut to at most what `readCap` says); `missing` outlines a path that
// does not exist.
Outlined outlineOf(const std::string& bytes, const std::function<std::size_t(std::size_t)>& readCap = {},
                   bool missing = false) {
    TempDir dir;
    const std::string doc = dir / "doc.txt";
    if (!missing) test::writeFile(doc, bytes);
    test::TestHost testHost;
    test::setUpTestHost(testHost, {});
    testHost.host.hostText = hostName;
    test::FileFaults faults;
    faults.readCap = readCap;
    test::wrapFileOperations(testHost.host, faults);
    const Host below = testHost.host;
    Outlined outlined;
    auto source = std::make_shared<std::vector<std::intptr_t>>();
    testHost.host.openFile = [below, source, doc](const std::string& path, OpenMode mode, FileHandle& handle) {
        const bool opened = below.openFile(path, mode, handle);
        if (opened && path == doc) source->push_back(handle.value);
        return opened;
    };
    testHost.host.closeFile = [below, source](FileHandle handle) {
        std::erase(*source, handle.value);
        return below.closeFile(handle);
    };
    testHost.host.readBlock = [below, source, &outlined](FileHandle handle, char* data, std::size_t size) {
        const std::int64_t got = below.readBlock(handle, data, size);
        if (got > 0 && std::find(source->begin(), source->end(), handle.value) != source->end())
            outlined.sourceBytes += static_cast<std::uint64_t>(got);
        return got;
    };
    const Outline outline = outlineDocument(testHost.host, doc);
    outlined.outline = described(outline);
    outlined.lineCount = outline.lineCount;
    EXPECT_TRUE(source->empty()) << "the source is left open";
    return outlined;
}

// ---- the documents ----------------------------------------------------------

const std::string utf8Letters = "Gr\xC3\xBC\xC3\x9F" "e \xCE\xB1";

// 3000 text lines, some 550 KB: far longer than the first look. Line i
// (from 0) is `at[i]` where it has one.
std::vector<std::string> filler(const std::string& text, std::vector<std::pair<int, std::string>> at = {}) {
    std::vector<std::string> lines;
    const std::string words = ": the quick brown fox jumps over the lazy dog, and again the quick brown fox jumps over "
                              "the lazy dog, and the quick brown fox jumps over the lazy dog once more, and then the "
                              "quick brown fox jumps over the lazy dog for the last time";
    for (int i = 0; i < 3000; ++i) lines.push_back(text + " " + std::to_string(i) + words);
    for (auto& [i, line] : at) lines[static_cast<std::size_t>(i)] = std::move(line);
    return lines;
}

// Lines 1 to 8, then `body` (3000 lines: 9 to 3008), then lines 3009 to
// 3014: headings, the local prefix, a marked include, a path beyond ASCII
// near the end, a comment, and `last`.
std::vector<std::string> documentLines(std::vector<std::string> body, const std::string& last = "end",
                                       const std::string& first = "\\output", const std::string& second = "out.rtf") {
    std::vector<std::string> lines = {first,     second, "\\h1",      "Title",
                                      "\\local", "sub/", "\\include", "a.txt ts:[s] te:[e]"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.insert(lines.end(), {"\\h2", "Gr\xC3\xBC/ part", "\\minipic", "Gr\xC3\xBC.png", "# a comment", last});
    return lines;
}

std::string crlf(const std::vector<std::string>& lines, bool final = true) {
    return test::joinLines(lines, "\r\n", final);
}

// What the document above outlines to, after its first line: its paths as
// a Unicode document names them, or an ANSI one.
std::string entries(bool ansi) {
    const std::string grue = ansi ? "Gr\xC3\x83\xC2\xBC" : "Gr\xC3\xBC";
    return "h1 3 4: Title\n"
           "h2 3009 3010: Gr\xC3\xBC/ part\n"
           "\\output 1 2\n"
           "\\h1 3 0\n"
           "\\local 5 6\n"
           "\\include 7 8: sub/ | u:sub/a.txt [[s],[e]]\n"
           "\\h2 3009 0\n"
           "\\minipic 3011 3012: sub/ | u:sub/" + grue + ".png\n";
}

const std::string head = "lines 3014, output 1, named on 2: u:out.rtf\n";

TEST(Outline, HoldsTheSameForEveryEncodingAndShapeOfTheDocument) {
    const std::string utf8 = crlf(documentLines(filler(utf8Letters)));
    const std::string ascii = crlf(documentLines(filler("plain")));
    struct Row {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    const Row rows[] = {
        {"UTF-8", utf8, head + entries(false)},
        {"UTF-8, no line end after the last line", crlf(documentLines(filler(utf8Letters)), false),
         head + entries(false)},
        {"UTF-8, LF", test::joinLines(documentLines(filler(utf8Letters)), "\n", true), head + entries(false)},
        {"UTF-8, CR, none after the last line", test::joinLines(documentLines(filler(utf8Letters)), "\r", false),
         head + entries(false)},
        {"UTF-8, NUL", test::joinLines(documentLines(filler(utf8Letters)), std::string(1, '\0'), true),
         head + entries(false)},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8, head + entries(false)},
        {"UTF-16 LE", test::utf16Of(utf8), head + entries(false)},
        {"UTF-16 BE", test::utf16Of(utf8, true), head + entries(false)},
        {"ASCII but for the path near the end", ascii, head + entries(false)},
        {"ANSI: the first byte that is not UTF-8 early",
         crlf(documentLines(filler(utf8Letters, {{0, "Fu\xDF"}}))), head + entries(true)},
        {"ANSI: the first byte that is not UTF-8 late, after UTF-8",
         crlf(documentLines(filler(utf8Letters, {{2000, "Fu\xDF"}}))), head + entries(true)},
        {"ANSI: the last byte, after UTF-8", crlf(documentLines(filler(utf8Letters), "Fu\xDF"), false),
         head + entries(true)},
        {"ANSI: a sequence cut off by the end", crlf(documentLines(filler(utf8Letters), "Fu\xC3"), false),
         head + entries(true)},
        {"ANSI: late, after ASCII", crlf(documentLines(filler("plain", {{2000, "Fu\xDF"}}))), head + entries(true)},
        {"ANSI: the last byte, after ASCII", crlf(documentLines(filler("plain"), "Fu\xDF"), false),
         head + entries(true)},
        {"a comment as the last line", crlf(documentLines(filler("plain"), "# the end")), head + entries(false)},
        {"an empty last line", crlf(documentLines(filler("plain"), "")), head + entries(false)},
        {"a keyword without its argument as the last line", crlf(documentLines(filler("plain"), "\\include")),
         head + entries(false) + "\\include 3014 0: sub/ | u:sub/\n"},
        {"the output past the first look",
         crlf(documentLines(filler(utf8Letters, {{2000, "\\output"}, {2001, "late.rtf"}}), "end", "one", "two")),
         "lines 3014, output 2009, named on 2010: u:late.rtf\n"
         "h1 3 4: Title\nh2 3009 3010: Gr\xC3\xBC/ part\n"
         "\\h1 3 0\n\\local 5 6\n\\include 7 8: sub/ | u:sub/a.txt [[s],[e]]\n\\output 2009 2010\n"
         "\\h2 3009 0\n\\minipic 3011 3012: sub/ | u:sub/Gr\xC3\xBC.png\n"},
        {"the output past the first look, ANSI after it",
         crlf(documentLines(filler(utf8Letters, {{2000, "\\output"}, {2001, "late.rtf"}, {2500, "Fu\xDF"}}), "end",
                            "one", "two")),
         "lines 3014, output 2009, named on 2010: u:late.rtf\n"
         "h1 3 4: Title\nh2 3009 3010: Gr\xC3\xBC/ part\n"
         "\\h1 3 0\n\\local 5 6\n\\include 7 8: sub/ | u:sub/a.txt [[s],[e]]\n\\output 2009 2010\n"
         "\\h2 3009 0\n\\minipic 3011 3012: sub/ | u:sub/Gr\xC3\x83\xC2\xBC.png\n"},
        {"no output line", crlf(documentLines(filler(utf8Letters), "end", "first line", "second")),
         "lines 3014, output 0, named on 1: u:first line\n"
         "h1 3 4: Title\nh2 3009 3010: Gr\xC3\xBC/ part\n"
         "\\h1 3 0\n\\local 5 6\n\\include 7 8: sub/ | u:sub/a.txt [[s],[e]]\n"
         "\\h2 3009 0\n\\minipic 3011 3012: sub/ | u:sub/Gr\xC3\xBC.png\n"},
        {"the output line the last line", crlf(documentLines(filler(utf8Letters), "\\output", "one", "two")),
         "lines 3014, output 3014, named on 0: u:\n"
         "h1 3 4: Title\nh2 3009 3010: Gr\xC3\xBC/ part\n"
         "\\h1 3 0\n\\local 5 6\n\\include 7 8: sub/ | u:sub/a.txt [[s],[e]]\n"
         "\\h2 3009 0\n\\minipic 3011 3012: sub/ | u:sub/Gr\xC3\xBC.png\n\\output 3014 0\n"},
        // Short documents, whole in the first look.
        {"empty", "", "lines 0, output 0, named on 0: u:\n"},
        {"one line without a line end", "out.rtf", "lines 1, output 0, named on 1: u:out.rtf\n"},
        {"one empty line", "\r\n", "lines 1, output 0, named on 1: u:\n"},
        {"short, the output line the last line", "text\n\\output\n",
         "lines 2, output 2, named on 0: u:\n\\output 2 0\n"},
        {"short, ANSI", "\\output\nout.rtf\n\\include\nFu\xDF.txt",
         "lines 4, output 1, named on 2: u:out.rtf\n\\output 1 2\n\\include 3 4:  | u:Fu\xC3\x9F.txt\n"},
        {"short, UTF-8", "\\output\nout.rtf\n\\h3\n\xCE\xB1\n\\include\nGr\xC3\xBC.txt\n",
         "lines 6, output 1, named on 2: u:out.rtf\nh3 3 4: \xCE\xB1\n\\output 1 2\n\\h3 3 0\n"
         "\\include 5 6:  | u:Gr\xC3\xBC.txt\n"},
        {"short UTF-16 LE", test::utf16Of("\\output\nout.rtf\n\\h4\n\xCE\xB1"),
         "lines 4, output 1, named on 2: u:out.rtf\nh4 3 4: \xCE\xB1\n\\output 1 2\n\\h4 3 0\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(outlineOf(row.bytes).outline, row.expected);
    }
    EXPECT_EQ(outlineOf("", {}, true).outline, "unread");
}

// A document whose output line lies in its first read is read once,
// whatever its encoding, and so is one that turns to ANSI after nothing but
// ASCII. One whose byte that is not UTF-8 comes after a letter of UTF-8 is
// walked again as ANSI: read twice at most. One whose output line lies
// further is read to that line, then walked from the first.
TEST(Outline, ReadsTheSourceOnce) {
    const std::size_t lookEnd = lineReadSize;
    struct Row {
        const char* what;
        std::string bytes;
        std::uint64_t least;  // as many times the size, more bytes
        std::uint64_t most;
    };
    const auto size = [](const std::string& bytes) { return static_cast<std::uint64_t>(bytes.size()); };
    const std::string utf8 = crlf(documentLines(filler(utf8Letters)));
    const std::string ansiEarly = crlf(documentLines(filler(utf8Letters, {{0, "Fu\xDF"}})));
    const std::string marked = "\xEF\xBB\xBF" + utf8;
    const std::string asciiThenAnsi = crlf(documentLines(filler("plain", {{2000, "Fu\xDF"}})));
    const std::string lastByte = crlf(documentLines(filler(utf8Letters), "Fu\xDF"), false);
    const std::string late =
        crlf(documentLines(filler(utf8Letters, {{2000, "\\output"}, {2001, "late.rtf"}}), "end", "one", "two"));
    const std::uint64_t toOutput = late.find("late.rtf");
    const Row rows[] = {
        {"UTF-8", utf8, size(utf8), size(utf8)},
        {"ANSI from the first look", ansiEarly, size(ansiEarly), size(ansiEarly)},
        {"UTF-8 with a mark", marked, size(marked), size(marked)},
        // The buffer read again after the guess ends.
        {"ANSI late, after ASCII", asciiThenAnsi, size(asciiThenAnsi), size(asciiThenAnsi) + lookEnd},
        {"ANSI as the last byte, after UTF-8", lastByte, 2 * size(lastByte), 2 * size(lastByte)},
        {"the output past the first look", late, toOutput + size(late), toOutput + lookEnd + size(late)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_GT(row.bytes.size(), 2 * lookEnd);
        const Outlined outlined = outlineOf(row.bytes);
        EXPECT_GE(outlined.sourceBytes, row.least);
        EXPECT_LE(outlined.sourceBytes, row.most);
        EXPECT_EQ(outlined.lineCount, 3014);
    }
}

// ---- properties over many documents -----------------------------------------

// A random document: keywords (on the last line too), arguments, comments,
// text short and long, bytes of UTF-8 and of ANSI, some longer than the
// first look.
std::string randomDocument(unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    const std::vector<std::string> keywords = {"\\output", "\\h1",     "\\h2",     "\\h3",     "\\h4",  "\\bold",
                                               "\\local",  "\\include", "\\diagram", "\\minipic", "\\page", "\\tab"};
    const std::vector<std::string> texts = {"word", "", "Gr\xC3\xBC\xC3\x9F" "e", "\xF0\x9F\x98\x80", "Fu\xDF",
                                            "# comment", "\\H1", "a.txt ts:[s] te:[e]", "sub/"};
    std::vector<std::string> lines;
    const int count = std::uniform_int_distribution<int>(0, 60)(random);
    const bool ansi = random() % 3 == 0;
    for (int i = 0; i < count; ++i) {
        switch (random() % 6) {
            case 0:
            case 1: lines.push_back(pick(keywords)); break;
            case 2: lines.push_back(std::string(std::uniform_int_distribution<int>(100, 40000)(random), 'L')); break;
            default: {
                std::string text = pick(texts);
                if (!ansi && text == "Fu\xDF") text = "Fu";
                lines.push_back(text);
            }
        }
    }
    return test::joinLines(lines, "\n", random() % 2 == 0);
}

std::vector<std::pair<std::string, std::string>> manyDocuments() {
    std::vector<std::pair<std::string, std::string>> documents;
    for (const auto& [name, tree] : test::fuzzCorpusTrees())
        documents.emplace_back("corpus " + name, tree.at("doc.txt"));
    documents.emplace_back("the tour", test::tourTree().at("examples/tour/tour.txt"));
    documents.emplace_back("UTF-8", crlf(documentLines(filler(utf8Letters))));
    documents.emplace_back("ANSI late", crlf(documentLines(filler(utf8Letters, {{2000, "Fu\xDF"}}))));
    documents.emplace_back("the output late",
                           crlf(documentLines(filler(utf8Letters, {{2000, "\\output"}, {2001, "late.rtf"}}), "end",
                                              "one", "two")));
    for (unsigned seed = 1; seed <= 40; ++seed)
        documents.emplace_back("random " + std::to_string(seed), randomDocument(seed));
    return documents;
}

bool isUtf16(const std::string& bytes) {
    return bytes.size() >= 2 &&
           ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

// However the reads of the source come, the outline is the same, and its
// line count is the number of lines the document has.
TEST(Outline, ReadsOfAnySizeGiveTheSameOutlineAndTheLineCount) {
    for (const auto& [name, bytes] : manyDocuments()) {
        SCOPED_TRACE(name);
        const Outlined whole = outlineOf(bytes);
        if (!isUtf16(bytes)) {
            EXPECT_EQ(whole.lineCount, static_cast<std::int32_t>(test::splitLines(bytes).size()));
        }
        for (const std::size_t most : {1, 7, 4095})
            EXPECT_EQ(outlineOf(bytes, test::readsOfAtMost(most)).outline, whole.outline)
                << "reads of at most " << most;
        EXPECT_EQ(outlineOf(bytes, test::readsOfRandomSize(13, 3)).outline, whole.outline) << "reads of random size";
        if (::testing::Test::HasFailure()) return;
    }
}

// The same lines with any line ends, with one after the last or not, give
// the same outline.
TEST(Outline, AnyLineEndsGiveTheSameOutline) {
    for (const auto& [name, bytes] : manyDocuments()) {
        if (isUtf16(bytes)) continue;
        SCOPED_TRACE(name);
        const std::vector<std::string> lines = test::splitLines(bytes);
        const std::string reference = outlineOf(test::joinLines(lines, "\n", true)).outline;
        for (const std::string terminator : {"\n", "\r\n", "\r"})
            for (const bool final : {true, false}) {
                // A last empty line needs a line end after it.
                if (!final && (lines.empty() || lines.back().empty())) continue;
                EXPECT_EQ(outlineOf(test::joinLines(lines, terminator, final)).outline, reference)
                    << (terminator == "\n" ? "LF" : terminator == "\r" ? "CR" : "CR LF")
                    << (final ? " after every line" : " between the lines");
            }
        if (::testing::Test::HasFailure()) return;
    }
}

// Text that is UTF-8 outlines the same without a mark (read on the guess),
// with one, and in UTF-16 of either order (which is counted first).
TEST(Outline, TheSameTextInEveryUnicodeFormGivesTheSameOutline) {
    int looked = 0;
    for (const auto& [name, bytes] : manyDocuments()) {
        // A mark again right after the first would start the text without one.
        if (isUtf16(bytes) || !isWellFormedUtf8(bytes) || bytes.rfind("\xEF\xBB\xBF", 0) == 0) continue;
        SCOPED_TRACE(name);
        ++looked;
        const std::string reference = outlineOf(test::utf16Of(bytes)).outline;
        EXPECT_EQ(outlineOf(test::utf16Of(bytes, true)).outline, reference) << "UTF-16 BE";
        EXPECT_EQ(outlineOf("\xEF\xBB\xBF" + bytes).outline, reference) << "UTF-8 with a mark";
        // ASCII alone reads as ANSI, which names every path the same.
        EXPECT_EQ(outlineOf(bytes).outline, reference) << "UTF-8 without a mark";
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(looked, 30);
}

}  // namespace
}  // namespace kap
