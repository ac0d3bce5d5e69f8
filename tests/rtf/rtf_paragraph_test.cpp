// writeParagraph and writeFormatPrefix put their lines straight into the
// writer's buffer when they fit and take the piecewise way when they do
// not; either way the bytes must be those of plain writeLine calls.
#include <gtest/gtest.h>

#include <string>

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
    // Fill the buffer to every distance from its end (it holds 64 KiB), then
    // write a paragraph, a prefix line and a paragraph larger than the buffer.
    const std::string big(70000, 'p');
    for (std::size_t fill : {0, 65400, 65480, 65490, 65500, 65510, 65520, 65530, 65534, 65535, 65536}) {
        const std::string path = dir / "out.rtf";
        open(writer, path);
        writeText(writer, std::string(fill, 'f'));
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
