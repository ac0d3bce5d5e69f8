// Lines longer than any keyword go to the writer in pieces, as views into
// the reader's buffer. Whatever the pieces, the document must be the one the
// whole line gives: at every distance from the buffer's edge, with a CR LF
// or a UTF-8 sequence cut by it, for comments and for lines that begin like
// keywords.
#include <gtest/gtest.h>

#include <random>

#include "input/line_reader.h"
#include "rtf/rtf_text.h"
#include "rtf/rtf_writer.h"
#include "support/test_host.h"

namespace kap {
namespace {

using test::TempDir;
using test::crlfLines;
using test::readFile;
using test::rtfHeader;
using test::writeFile;

const std::string startPrefix = "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql";
constexpr std::size_t block = lineReadSize;  // the reader's buffer

std::string escapedWhole(const std::string& text) {
    return test::rtfTextOf(text);
}

struct StreamFixture : ::testing::Test {
    TempDir dir;

    // The body of the document made from `source` (written as doc.txt).
    std::string body(const std::string& source) { return test::convertBytesBody(dir / "doc.txt", dir / "out.rtf", source); }
};

TEST_F(StreamFixture, LongLinesAtEveryDistanceFromTheBufferEdge) {
    const std::string head = "\\output\n" + dir / "out.rtf" + "\n";
    for (std::size_t length : {block - head.size() - 2, block - head.size() - 1, block - head.size(),
                               block - head.size() + 1, block, 3 * block + 5}) {
        for (const std::string end : {"\n", "\r\n", "\r"}) {
            const std::string line(length, 'w');
            EXPECT_EQ(body(head + line + end + "after" + end),
                      crlfLines({startPrefix, line, "\\par", startPrefix, "after", "\\par", "}"}))
                << length << " " << testing::PrintToString(end);
        }
    }
}

TEST_F(StreamFixture, CommentsAndKeywordLookalikesLongerThanTheBuffer) {
    const std::string head = "\\output\n" + dir / "out.rtf" + "\n";
    const std::string tail(2 * block, 'x');
    EXPECT_EQ(body(head + "#" + tail + "\n\\h1\nafter\n"),
              crlfLines({"\\ulnone\\i0\\b1\\f1\\fs28\\cf1\\ql", "after", "\\par", "}"}));
    for (const std::string start : {"\\h1", "\\include", "\\nounderline"}) {
        EXPECT_EQ(body(head + start + tail + "\n"), crlfLines({startPrefix, start + tail, "\\par", "}"})) << start;
    }
    // A keyword whose line starts a few bytes before the buffer's edge is
    // still found whole.
    for (std::size_t before = 1; before < 14; ++before) {
        const std::string filler(block - head.size() - before - 1, 'f');
        EXPECT_EQ(body(head + filler + "\n\\nounderline\n\\h1\nz\n"),
                  crlfLines({startPrefix, filler, "\\par", "\\ulnone\\i0\\b1\\f1\\fs28\\cf1\\ql", "z", "\\par", "}"}))
            << before;
    }
}

TEST_F(StreamFixture, Utf8SequencesCutByTheBufferEdge) {
    const std::string head = "\\output\n" + dir / "out.rtf" + "\n";
    const std::string characters[] = {"\xc3\xbc", "\xe2\x82\xac", "\xe4\xbd\xa0", "\xf0\x9f\x98\x80"};
    for (const std::string& character : characters) {
        for (std::size_t shift = 0; shift < 4; ++shift) {
            std::string line(block - head.size() - shift - 1, 'u');
            for (int i = 0; i < 5; ++i) line += character;
            line += std::string(block, 'v');
            EXPECT_EQ(body(head + line + "\n"), crlfLines({startPrefix, escapedWhole(line), "\\par", "}"}))
                << testing::PrintToString(character) << " shifted by " << shift;
        }
    }
}

TEST_F(StreamFixture, CopiedLinesLongerThanTheBuffer) {
    const std::string line = std::string(block - 3, 'c') + "\xc3\xa4" + std::string(block, 'd');
    writeFile(dir / "part.txt", line + "\r\nshort\r\n");
    EXPECT_EQ(body("\\output\n" + dir / "out.rtf" + "\n\\include\n" + dir / "part.txt" + "\n"),
              crlfLines({startPrefix, escapedWhole(line), "\\line", "short", "\\line", "}"}));
}

// The writer's pieces against the whole, on random text cut at random places.
TEST(StreamedText, PiecesGiveTheBytesOfTheWhole) {
    test::TestHost testHost;
    test::setUpTestHost(testHost, {});
    FileChannels channels = makeFileChannels(testHost.host);
    TempDir dir;
    std::mt19937 random(7);
    const char* const parts[] = {"a", "{", "\\", "\xc3\xbc", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc3", "\x80",
                                 "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xbd"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) text += parts[random() % std::size(parts)];
        RtfWriter writer = makeRtfWriter(channels);
        open(writer, dir / "pieces.rtf");
        beginParagraph(writer, FormatState{});
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t piece = std::min<std::size_t>(text.size() - at, random() % 5);
            writeTextPiece(writer, std::string_view(text).substr(at, piece), TextEncoding::unicode);
            at += piece;
        }
        endParagraph(writer);
        finish(writer);
        ASSERT_EQ(readFile(dir / "pieces.rtf"), crlfLines({startPrefix, escapedWhole(text), "\\par", "}"}))
            << testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace kap
