// writeParagraph and writeFormatPrefix put their lines straight into the
// writer's buffer when they fit and take the piecewise way when they do
// not; either way the bytes must be those of plain writeLine calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtf/rtf_writer.h"
#include "support/test_host.h"

namespace kap {
namespace {

struct ParagraphFixture : ::testing::Test {
    test::TestHost testHost;
    FileChannels channels;
    RtfWriter writer;
    test::TempDir dir;

    void SetUp() override {
        test::setUpTestHost(testHost, {});
        channels = makeFileChannels(testHost.host);
        writer = makeRtfWriter(channels);
    }
};

TEST_F(ParagraphFixture, SameBytesWhereverTheBufferEnds) {
    FormatState format;
    format.fontSize = -123456789012;  // a long field
    const std::string prefix = test::prefixLineOf(format);
    // Fill the buffer to every distance from its end (it holds one unit of
    // writing), then write a paragraph, a prefix line and a paragraph larger
    // than the buffer.
    const std::string big(writerUnit + 5000, 'p');
    for (std::size_t back : {writerUnit, std::size_t{600}, std::size_t{56}, std::size_t{46}, std::size_t{36},
                             std::size_t{26}, std::size_t{16}, std::size_t{6}, std::size_t{2}, std::size_t{1},
                             std::size_t{0}}) {
        const std::size_t fill = writerUnit - back;
        const std::string path = dir / "out.rtf";
        open(writer, path);
        writeTextPiece(writer, std::string(fill, 'f'), TextEncoding::ansi);
        writeParagraph(writer, format, "text {\\b x}");
        writeFormatPrefix(writer, format);
        writeParagraph(writer, format, "");
        writeParagraph(writer, format, big);
        finish(writer);
        ASSERT_TRUE(outputWritten(writer));
        const std::string expected = std::string(fill, 'f') + prefix + "\r\ntext {\\b x}\r\n\\par\r\n" + prefix +
                                     "\r\n" + prefix + "\r\n\r\n\\par\r\n" + prefix + "\r\n" + big +
                                     "\r\n\\par\r\n}\r\n";
        EXPECT_EQ(test::readFile(path), expected) << "after " << fill << " bytes";
        writer = makeRtfWriter(channels);
    }
    EXPECT_EQ(prefix, "\\ulnone\\i0\\b0\\f1\\fs-123456789012\\cf1\\ql");
}

// A prefix line, and the paragraphs around it, parted by the buffer's end
// at every byte (its line end among them): the same bytes, reaching the
// file in whole units.
TEST_F(ParagraphFixture, PrefixLinePartedAtEveryByte) {
    std::vector<std::size_t> sizes;
    test::recordWriteSizes(testHost.host, sizes);
    FormatState format;
    format.fontSize = -123456789012;
    const std::string prefix = test::prefixLineOf(format) + "\r\n";
    for (std::size_t back = 0; back <= 2 * prefix.size() + 20; ++back) {
        sizes.clear();
        const std::size_t fill = writerUnit - back;
        const std::string path = dir / "out.rtf";
        open(writer, path);
        writeTextPiece(writer, std::string(fill, 'f'), TextEncoding::ansi);
        writeFormatPrefix(writer, format);
        writeParagraph(writer, format, "x");
        writeFormatPrefix(writer, format);
        finish(writer);
        ASSERT_TRUE(outputWritten(writer));
        const std::string expected = std::string(fill, 'f') + prefix + prefix + "x\r\n\\par\r\n" + prefix + "}\r\n";
        EXPECT_EQ(test::readFile(path), expected) << "after " << fill << " bytes";
        ASSERT_EQ(sizes.size(), 2u) << "after " << fill << " bytes";
        EXPECT_EQ(sizes[0], writerUnit) << "after " << fill << " bytes";
        EXPECT_EQ(sizes[1], expected.size() - writerUnit) << "after " << fill << " bytes";
        writer = makeRtfWriter(channels);
    }
}

// ANSI paragraphs of every length up to past the longest that is copied
// without a call, each in a format that differs from the one before by one
// field (or in the same one), through one writer: every prefix line is the
// one its own format makes alone, and every text comes out whole, whatever
// bytes lie around it where it is read.
TEST_F(ParagraphFixture, EveryLengthInEveryFormat) {
    std::vector<FormatState> formats(9);
    formats[1].underline = true;
    formats[2].italic = true;
    formats[3].bold = true;
    formats[4].font = 3;
    formats[5].fontSize = 21;
    formats[6].color = 2;
    formats[7].alignment = Alignment::justified;
    formats[8].fontSize = 20 + (std::int64_t{1} << 40);
    std::vector<std::string> prefixes;
    for (const FormatState& format : formats) prefixes.push_back(test::prefixLineOf(format) + "\r\n");
    std::string source(400, '#');
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('0' + i % 64);
    const std::string path = dir / "out.rtf";
    open(writer, path);
    std::string expected;
    std::size_t step = 0;
    for (std::size_t size = 0; size <= 200; ++size) {
        for (std::size_t from : {std::size_t{1}, std::size_t{100}}) {
            // Back to the start format between the others, and twice in the same one.
            const std::size_t which = step % 2 == 0 ? 0 : (step / 2) % formats.size();
            ++step;
            const std::string_view text = std::string_view(source).substr(from, size);
            writeParagraph(writer, formats[which], text);
            expected += prefixes[which];
            expected.append(text);
            expected += "\r\n\\par\r\n";
        }
    }
    finish(writer);
    ASSERT_TRUE(outputWritten(writer));
    EXPECT_EQ(test::readFile(path), expected + "}\r\n");
}

TEST_F(ParagraphFixture, NothingWithoutAFile) {
    open(writer, dir / "missing-folder/out.rtf");
    writeParagraph(writer, FormatState{}, "text");
    writeFormatPrefix(writer, FormatState{});
    finish(writer);
    EXPECT_FALSE(outputWritten(writer));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing-folder"));
}

}  // namespace
}  // namespace kap
