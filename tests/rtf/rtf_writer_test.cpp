#include "rtf/rtf_writer.h"

#include <gtest/gtest.h>

#include "support/test_host.h"

namespace kap {
namespace {

using test::TempDir;
using test::readFile;
using test::rtfHeader;
using test::writeFile;

struct WriterFixture : ::testing::Test {
    test::TestHost testHost;
    FileChannels channels;
    RtfWriter writer;
    TempDir dir;

    void SetUp() override {
        test::setUpTestHost(testHost, {});
        channels = makeFileChannels(testHost.host);
        writer = makeRtfWriter(channels);
    }
};

TEST_F(WriterFixture, HeaderIsTheFixed446Bytes) {
    const std::string path = dir / "out.rtf";
    open(writer, path);
    writeHeader(writer);
    finish(writer);
    EXPECT_TRUE(outputWritten(writer));
    const std::string document = readFile(path);
    EXPECT_EQ(rtfHeader().size(), 446u);
    EXPECT_EQ(document.size(), 449u);
    EXPECT_EQ(document, rtfHeader() + "}\r\n");
}

TEST_F(WriterFixture, TextAndLinesGoOutUnchanged) {
    const std::string path = dir / "out.rtf";
    open(writer, path);
    writeText(writer, "");
    writeLine(writer, "");
    writeText(writer, "\\tab");
    writeLine(writer, "{\\b raw} \\ text");
    writeLine(writer, std::string(100000, 'q'));  // larger than the buffer
    writeText(writer, "x");
    finish(writer);
    EXPECT_EQ(readFile(path), "\r\n\\tab{\\b raw} \\ text\r\n" + std::string(100000, 'q') + "\r\nx}\r\n");
}

TEST_F(WriterFixture, LongerOldFileIsCutShorterOneGrows) {
    const std::string path = dir / "out.rtf";
    writeFile(path, std::string(5000, 'o'));
    open(writer, path);
    writeLine(writer, "new");
    finish(writer);
    EXPECT_EQ(readFile(path), "new\r\n}\r\n");

    writeFile(path, "ab");
    RtfWriter again = makeRtfWriter(channels);
    open(again, path);
    writeLine(again, "longer than before");
    finish(again);
    EXPECT_EQ(readFile(path), "longer than before\r\n}\r\n");
}

TEST_F(WriterFixture, FailuresAreRemembered) {
    open(writer, dir / "no-such-folder/out.rtf");
    writeHeader(writer);
    finish(writer);
    EXPECT_FALSE(outputWritten(writer));

    RtfWriter folder = makeRtfWriter(channels);
    open(folder, dir.path.string());
    finish(folder);
    EXPECT_FALSE(outputWritten(folder));

    RtfWriter full = makeRtfWriter(channels);
    open(full, "/dev/full");
    writeHeader(full);
    finish(full);
    EXPECT_FALSE(outputWritten(full));

    RtfWriter null = makeRtfWriter(channels);
    open(null, "/dev/null");
    writeHeader(null);
    finish(null);
    EXPECT_TRUE(outputWritten(null));
}

}  // namespace
}  // namespace kap
