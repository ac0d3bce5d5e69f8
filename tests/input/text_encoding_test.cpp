// Which encoding a file is read in, and what its lines become: the rule, its
// strict UTF-8 edges, UTF-16 decoding, and the decision checked against the
// C library's own UTF-8 decoder on random bytes.
#include "input/text_encoding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <random>

#include "host/channel.h"
#include "input/line_reader.h"
#include "support/test_host.h"

namespace kap {
namespace {

using test::TempDir;
using test::writeFile;

// The decision for a whole file given in pieces of `piece` bytes.
bool wellFormedUtf8(const std::string& bytes, std::size_t piece) {
    Utf8Check check;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        checkUtf8(check, bytes.data() + at, std::min(piece, bytes.size() - at));
    return isUtf8(check);
}

struct ValidityCase {
    std::string bytes;
    bool utf8;
};

TEST(TextEncoding, StrictUtf8Edges) {
    const ValidityCase cases[] = {
        {"plain ASCII", false},  // no byte of 0x80 or above: ANSI, which reads the same
        {"Gr\xc3\xbc\xc3\x9f" "e", true},
        {"\xc0\x80", false},              // overlong NUL
        {"\xc1\xbf", false},              // overlong
        {"\xe0\x80\x80", false},          // overlong three-byte form
        {"\xe0\xa0\x80", true},           // U+0800, the first three-byte character
        {"\xed\xa0\x80", false},          // a surrogate
        {"\xed\x9f\xbf", true},           // U+D7FF
        {"\xef\xbf\xbf", true},           // U+FFFF
        {"\xf0\x80\x80\x80", false},      // overlong four-byte form
        {"\xf0\x90\x80\x80", true},       // U+10000
        {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
        {"\xf4\x90\x80\x80", false},      // above U+10FFFF
        {"\xf5\x80\x80\x80", false},      // no such lead byte
        {"\xff", false},
        {"ok \xc3", false},               // cut by the end of the file
        {"ok \xe2\x82", false},
        {"\x80", false},                  // a continuation byte on its own
        {"\xc3\xbc\xbc", false},          // one continuation too many
        {"Fu\xdf\x93", true},             // cp1252 "Fuß“" happens to be well-formed
    };
    for (const ValidityCase& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}})
            EXPECT_EQ(wellFormedUtf8(c.bytes, piece), c.utf8) << testing::PrintToString(c.bytes) << " in pieces of "
                                                              << piece;
    }
}

using test::libcSaysUtf8;

TEST(TextEncoding, DecisionAgreesWithTheCLibraryOnRandomBytes) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    std::mt19937 random(12);
    // Mostly well-formed text with a little noise, so both answers come up often.
    const char* const pieces[] = {"a", " ", "\xc3\xbc", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\x9f\xbf",
                                  "\xef\xbb\xbf", "\xc3", "\x80", "\xe0\x9f\x80", "\xf4\x90\x80\x80", "\xff"};
    int utf8 = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            const std::size_t pick = random() % 40;
            if (pick < std::size(pieces))
                bytes += pieces[pick];
            else if (pick < 30)
                bytes += static_cast<char>('a' + pick);
            else
                bytes += static_cast<char>(random() & 0xff);
        }
        const bool expected = libcSaysUtf8(bytes);
        utf8 += expected ? 1 : 0;
        ASSERT_EQ(wellFormedUtf8(bytes, 1 + random() % 4), expected) << testing::PrintToString(bytes);
    }
    std::setlocale(LC_CTYPE, "C");
    EXPECT_GT(utf8, 2000);
    EXPECT_LT(utf8, 18000);
}

struct EncodingFixture : ::testing::Test {
    test::TestHost testHost;
    FileChannels channels;
    LineReader reader;
    TempDir dir;

    void SetUp() override {
        test::setUpTestHost(testHost, {});
        channels = makeFileChannels(testHost.host);
        reader = makeLineReader(channels);
    }

    std::vector<std::string> lines(const std::string& bytes) {
        const std::string path = dir / "f.txt";
        writeFile(path, bytes);
        std::vector<std::string> result;
        const std::int32_t count = countLines(reader, path).value_or(-1);
        for (std::int32_t i = 1; i <= count; ++i) result.push_back(readLine(reader, path, i));
        return result;
    }
};

std::string utf16(const std::u16string& units, bool littleEndian) {
    std::string bytes = littleEndian ? "\xff\xfe" : "\xfe\xff";
    for (char16_t unit : units) {
        const char low = static_cast<char>(unit & 0xff);
        const char high = static_cast<char>(unit >> 8);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

TEST_F(EncodingFixture, Utf16Decoding) {
    struct Case {
        std::u16string units;
        std::string odd;  // a last byte on its own
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {u"", "", {}},  // only the mark
        {u"a\r\nb\rc\nd", "", {"a", "b", "c", "d"}},
        {std::u16string(u"a\0b", 3), "", {"a", "b"}},  // U+0000 ends a line
        {u"\u00fc\u20ac\U0001F600", "", {"\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"}},
        {u"x\xd800y", "", {"x\xef\xbf\xbdy"}},       // a lone high surrogate
        {u"x\xdc00y", "", {"x\xef\xbf\xbdy"}},       // a lone low surrogate
        {u"\xd800\xd800\xdc00", "", {"\xef\xbf\xbd\xf0\x90\x80\x80"}},
        {u"x\xd800", "", {"x\xef\xbf\xbd"}},         // a high surrogate at the very end
        {u"x\xd800\n", "", {"x\xef\xbf\xbd"}},
        {u"ab", "Z", {"ab\xef\xbf\xbd"}},            // an odd last byte
        {u"ab\n", "Z", {"ab", "\xef\xbf\xbd"}},
        {u"\r", "", {""}},
        {u"a\r", "", {"a"}},
        {u"\ufeffa", "", {"\xef\xbb\xbf" "a"}},      // a second mark is a character
    };
    for (bool littleEndian : {true, false}) {
        for (const Case& c : cases) {
            EXPECT_EQ(lines(utf16(c.units, littleEndian) + c.odd), c.lines)
                << (littleEndian ? "LE " : "BE ") << c.units.size() << " units";
            EXPECT_EQ(encodingOf(reader, dir / "f.txt"),
                      littleEndian ? FileEncoding::utf16le : FileEncoding::utf16be);
        }
    }
    // A CR LF split across the reader's 64 KiB buffer is one terminator.
    std::u16string units(32767, u'x');
    units += u"\r\ny";
    EXPECT_EQ(lines(utf16(units, true)), (std::vector<std::string>{std::string(32767, 'x'), "y"}));
    // So is a surrogate pair.
    std::u16string pair(32766, u'x');
    pair += u"\U0001F600";
    EXPECT_EQ(lines(utf16(pair, true)), (std::vector<std::string>{std::string(32766, 'x') + "\xf0\x9f\x98\x80"}));
}

TEST_F(EncodingFixture, TheMarkIsNotPartOfTheFirstLine) {
    EXPECT_EQ(lines("\xef\xbb\xbf\\output\nout.rtf\n"), (std::vector<std::string>{"\\output", "out.rtf"}));
    EXPECT_EQ(encodingOf(reader, dir / "f.txt"), FileEncoding::utf8WithMark);
    EXPECT_EQ(lines("\xef\xbb\xbf"), std::vector<std::string>{});
    EXPECT_EQ(lines("\xef\xbb\xbf\n"), std::vector<std::string>{""});
    // With a mark, bytes that are no UTF-8 stay in the line as they are.
    EXPECT_EQ(lines("\xef\xbb\xbf" "a\xfc" "b"), std::vector<std::string>{"a\xfc" "b"});
    EXPECT_EQ(encodingOf(reader, dir / "f.txt"), FileEncoding::utf8WithMark);
    // A mark cut short is ANSI text.
    EXPECT_EQ(lines("\xef\xbb"), std::vector<std::string>{"\xef\xbb"});
    EXPECT_EQ(encodingOf(reader, dir / "f.txt"), FileEncoding::ansi);
}

// A file read without being counted first (or changed since) is still read
// in the encoding its whole content decides.
TEST_F(EncodingFixture, EncodingOfAFileThatWasNeverCounted) {
    const std::string path = dir / "never.txt";
    writeFile(path, utf16(u"first\nsecond", true));
    EXPECT_EQ(readLine(reader, path, 2), "second");
    EXPECT_EQ(reader.lineEncoding, TextEncoding::unicode);
    writeFile(path, "plain\n\xfc\n");
    EXPECT_EQ(readLine(reader, path, 2), "\xfc");
    EXPECT_EQ(reader.lineEncoding, TextEncoding::ansi);
}

// A well-formed sequence whose bytes straddle the reader's 64 KiB block.
TEST_F(EncodingFixture, SequenceAcrossTheBlockEdge) {
    for (std::size_t before : {65535u, 65534u, 65533u}) {
        const std::string text = std::string(before, 'x') + "\xf0\x9f\x98\x80" + "y";
        EXPECT_EQ(lines(text), std::vector<std::string>{text}) << before;
        EXPECT_EQ(encodingOf(reader, dir / "f.txt"), FileEncoding::utf8) << before;
        EXPECT_EQ(lines(std::string(before, 'x') + "\xf0\x9f\x98"), std::vector<std::string>{std::string(before, 'x') + "\xf0\x9f\x98"});
        EXPECT_EQ(encodingOf(reader, dir / "f.txt"), FileEncoding::ansi) << before;
    }
}

}  // namespace
}  // namespace kap
