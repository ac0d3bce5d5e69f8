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
        // Order matters: the channels are built from the host's operations and the writer from the
        // channels, so the host has to be filled in first.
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
    // 446 bytes of header and the 3 of the closing brace, CR and LF that finish adds.
    EXPECT_EQ(document.size(), 449u);
    EXPECT_EQ(document, rtfHeader() + "}\r\n");
}

TEST_F(WriterFixture, TextAndLinesGoOutUnchanged) {
    const std::string path = dir / "out.rtf";
    open(writer, path);
    writeTextPiece(writer, "", TextEncoding::ansi);
    writeTab(writer);
    writeTextPiece(writer, "{\\b raw} \\ text", TextEncoding::ansi);
    endCopiedLine(writer);
    writeCopiedLine(writer, std::string(600000, 'q'));  // larger than the buffer
    writeTextPiece(writer, "x", TextEncoding::ansi);
    finish(writer);
    EXPECT_EQ(readFile(path), "\\tab{\\b raw} \\ text\r\n\\line\r\n" + std::string(600000, 'q') +
                                  "\r\n\\line\r\nx}\r\n");
}

// Every write but the last is one whole unit at a multiple of it, whatever
// the pieces the document was made of: a paragraph, a long line, picture
// digits; and long pieces that fill the buffer at every level it can be
// filled to, handed over together with it where the host writes two runs
// as one, or copied into it where it does not: the same bytes either way.
TEST_F(WriterFixture, WholeUnitsAtTheirOwnOffsets) {
    std::vector<std::size_t> sizes;
    int twoRunWrites = 0;
    const Host real = testHost.host;
    // A text line in pieces of these sizes, after the buffer was filled to
    // `fill`: around the least that goes out with the buffer (16 KiB), the
    // room left, a whole unit and more.
    const std::size_t pieces[] = {1, 16383, 16384, 16385, writerUnit - 1, writerUnit, writerUnit + 1,
                                  2 * writerUnit + 17, 70000, 262143};
    std::string written[2];
    for (const bool twoRuns : {false, true}) {
        SCOPED_TRACE(twoRuns ? "two runs in one write" : "copied into the buffer");
        testHost.host = real;
        if (!twoRuns) testHost.host.writeBlocks = nullptr;
        test::recordWriteSizes(testHost.host, sizes, &twoRunWrites);
        channels = makeFileChannels(testHost.host);
        writer = makeRtfWriter(channels);
        sizes.clear();
        const std::string path = dir / "out.rtf";
        open(writer, path);
        writeHeader(writer);
        for (int i = 0; i < 5000; ++i) writeParagraph(writer, FormatState{}, "paragraph " + std::to_string(i));
        writeCopiedLine(writer, std::string(3 * writerUnit + 17, 'q'));
        unsigned seed = 7;
        for (const std::size_t fill : {std::size_t{0}, std::size_t{1}, std::size_t{16384}, writerUnit - 16384,
                                       writerUnit - 1}) {
            for (const std::size_t piece : pieces) {
                // What the buffer holds now, made up to `fill` by a paragraph.
                beginParagraph(writer, FormatState{});
                endParagraph(writer);
                const std::size_t held = writer.buffered;
                writeTextPiece(writer, std::string((fill + writerUnit - held) % writerUnit, 'f'), TextEncoding::ansi);
                writeTextPiece(writer, test::randomBytes(piece, ++seed), TextEncoding::ansi);
                writeTextPiece(writer, "\r\n", TextEncoding::ansi);
            }
        }
        const std::string picture(writerUnit + 3, '\xAB');
        beginPicture(writer, PictureKind::png, PictureSize::big);
        writePictureBytes(writer, picture.data(), picture.size());
        writePictureZeros(writer, 1001);
        endPicture(writer);
        finish(writer);
        ASSERT_TRUE(outputWritten(writer));
        ASSERT_GE(sizes.size(), 4u);
        std::uint64_t total = 0;
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
            EXPECT_EQ(sizes[i] % writerUnit, 0u) << "write " << i;
            total += sizes[i];
        }
        EXPECT_EQ(total + sizes.back(), std::filesystem::file_size(path));
        written[twoRuns] = readFile(path);
    }
    EXPECT_TRUE(written[0] == written[1]) << "the two forms differ";
    EXPECT_GE(twoRunWrites, 20);
}

// The room counted for copied lines against what they take: exactly that
// for ANSI lines that end in one byte each, at least that for any line of
// a Unicode file.
TEST(CopiedLinesRoom, HoldsTheCopiedLines) {
    // The literal after \x9f is split because a hex escape takes in all the hex digits that follow
    // and would swallow the letter e.
    const std::vector<std::string> cases[] = {
        {"plain\n", "\n", "{\\b x}\n"},
        {"Gr\xc3\xbc\xc3\x9f" "e\n", "\xf0\x9f\x98\x80\xe4\xbd\xa0\n", "\xfc\n"},
        {"\n"},
        {},
    };
    for (const TextEncoding encoding : {TextEncoding::ansi, TextEncoding::unicode}) {
        for (const std::vector<std::string>& lines : cases) {
            std::string block;
            std::size_t bytes = 0;
            for (const std::string& line : lines) {
                // The line end is cut off for appendCopiedLine yet counted in `bytes`, as
                // copiedLinesRoom is given the size of the lines with their ends.
                appendCopiedLine(block, std::string_view(line).substr(0, line.size() - 1), encoding);
                bytes += line.size();
            }
            const std::size_t room = copiedLinesRoom(bytes, lines.size(), encoding);
            if (encoding == TextEncoding::ansi)
                EXPECT_EQ(room, block.size()) << testing::PrintToString(lines);
            else
                EXPECT_GE(room, block.size()) << testing::PrintToString(lines);
        }
    }
}

TEST_F(WriterFixture, LongerOldFileIsCutShorterOneGrows) {
    const std::string path = dir / "out.rtf";
    // Unless the file is cut at the new length, old o bytes would follow the closing brace.
    writeFile(path, std::string(5000, 'o'));
    open(writer, path);
    writeCopiedLine(writer, "new");
    finish(writer);
    EXPECT_EQ(readFile(path), "new\r\n\\line\r\n}\r\n");

    writeFile(path, "ab");
    RtfWriter again = makeRtfWriter(channels);
    open(again, path);
    writeCopiedLine(again, "longer than before");
    finish(again);
    EXPECT_EQ(readFile(path), "longer than before\r\n\\line\r\n}\r\n");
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
    // /dev/full takes the open but refuses writes for lack of space, so this failure comes from a
    // write and not from the open.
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
