/*
 * Checks how a picture command and the path on the line after it turn into an RTF picture group: a
 * format prefix line, a head line, the file's bytes as lower-case hex digits, and a closing brace.
 * The path-to-kind rules are tested directly. The other tests convert small sources in a temporary
 * folder and compare the resulting document with text built by pictureBlock. The last tests wrap
 * the host's open and read functions, so that a picture can fail, shrink or grow between two reads
 * of one run.
 */
#include "app/options.h"
#include "convert/picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "convert/conversion_driver.h"
#include "support/test_host.h"

namespace kap {
namespace {

using test::randomBytes;

using test::Message;
using test::TempDir;
using test::crlfLines;
using test::hexOf;
using test::readFile;
using test::rtfHeader;
using test::writeFile;

const std::string doneTitle = "KAP R2011041210 terminated";
// The format line expected where no style command came first. A style command changes single parts
// of it: after "\bold" and "\color2" it holds "\b1" and "\cf2" instead of "\b0" and "\cf1".
const std::string startPrefix = "\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql";
// The blank at the end is part of the expected bytes. The small and middle heads have it, the
// "\bigpic" heads in the tests below do not.
const std::string miniJpeg = "{\\pict\\jpegblip\\picwgoal4252\\pichgoal3189 ";
const std::string miniPng = "{\\pict\\pngblip\\picwgoal4252\\pichgoal3189 ";


// The four lines of a picture block, as text.
std::string pictureBlock(const std::string& prefix, const std::string& head, const std::string& digits) {
    // The brace sits on the line of the digits, so empty digits leave a line with just "}". The
    // block ends with a line that holds one blank.
    return crlfLines({prefix, head, digits + "}", " "});
}

std::string emptyGroup(const std::string& head) { return pictureBlock(startPrefix, head, ""); }

// GoogleTest builds a new fixture for each test, so no test sees another's files or messages.
// `dir` has to stay the first member, because `source` and `out` are initialised from it in
// declaration order.
struct PictureFixture : ::testing::Test {
    TempDir dir;
    std::string source = dir / "doc.txt";
    std::string out = dir / "out.rtf";
    std::vector<Message> messages;

    // What follows the header of the converted "\output", `out` and `lines`.
    std::string body(const std::vector<std::string>& lines) {
        return test::convertBody(source, out, lines, messages);
    }
};

// ---- the picture kind ----

std::string kindName(PictureKind kind) { return kind == PictureKind::png ? "png" : "jpeg"; }

// One path with the extension and the kind expected of it. The kind is kept as a word so that a
// failed comparison prints something readable.
struct KindCase {
    std::string path;
    std::string extension;
    std::string kind;
};

TEST(PictureKind, ExtensionAndKindOfAPath) {
    // The extension keeps its letter case while the kind ignores it: "pic.PNG" gives "PNG" and
    // png. Whatever is not png, even no extension at all, counts as jpeg. In "..png" the last dot
    // is the second character, so it does not start the name and "png" is the extension; in ".png"
    // it does, and there is none.
    const KindCase cases[] = {
        {"pic.png", "png", "png"},
        {"pic.PNG", "PNG", "png"},
        {"pic.Png", "Png", "png"},
        {"pic.pNg", "pNg", "png"},
        {"pic.jpg", "jpg", "jpeg"},
        {"pic.JPG", "JPG", "jpeg"},
        {"pic.jPg", "jPg", "jpeg"},
        {"pic.jpeg", "jpeg", "jpeg"},
        {"pic.gif", "gif", "jpeg"},
        {"pic.pngx", "pngx", "jpeg"},
        {"pic.p", "p", "jpeg"},
        {"pic", "", "jpeg"},
        {"", "", "jpeg"},
        {"pic.", "", "jpeg"},
        {"a.b.png", "png", "png"},
        {"C:\\pics\\holiday.png", "png", "png"},
        {"/home/me/pics/holiday.PNG", "PNG", "png"},
        // The last "." lies before a folder separator: no extension.
        {"C:\\pics.png\\holiday", "", "jpeg"},
        {"/pics.png/holiday", "", "jpeg"},
        // A path that ends in a blank after the extension, or a blank after the dot.
        {"pic.png ", "", "jpeg"},
        {"pic. png", "", "jpeg"},
        {"my pic.png", "png", "png"},
        // A dot that starts the file name, with a folder or without one.
        {"C:\\pics\\.png", "", "jpeg"},
        {"pics/.png", "", "jpeg"},
        {".png", "", "jpeg"},
        {"..png", "png", "png"},
        {"a/..png", "png", "png"},
        // Cut at the first double quote behind the dot.
        {"\"pic.png\"", "png", "png"},
        {"pic.PNG\"", "PNG", "png"},
        {"pic.png\"x\"y", "png", "png"},
        {"pic.\"png", "", "jpeg"},
        {"pic.jp\"g", "jp", "jpeg"},
        // Only A to Z are lower-cased; other bytes stay as they are.
        {"pic.\xd0NG", "\xd0NG", "jpeg"},
        {"pic.png\xa0", "png\xa0", "jpeg"},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(kindName(pictureType(c.path)), c.kind) << c.path;
    }
}

// ---- whole conversions ----

TEST_F(PictureFixture, HeadLinesOfTheThreeCommands) {
    writeFile(dir / "p.png", std::string("\x89PNG", 4));
    writeFile(dir / "p.jpg", std::string("\xff\xd8", 2));
    struct Case {
        std::string command;
        std::string file;
        std::string head;
        std::string digits;
    };
    // The kind comes from the file's name, and the content is copied without being a complete
    // image: two bytes are enough for a jpg here.
    const Case cases[] = {
        {"\\minipic", "p.jpg", "{\\pict\\jpegblip\\picwgoal4252\\pichgoal3189 ", "ffd8"},
        {"\\midpic", "p.jpg", "{\\pict\\jpegblip\\picwgoal6236\\pichgoal4677 ", "ffd8"},
        {"\\bigpic", "p.jpg", "{\\pict\\jpegblip\\picwgoal8504\\pichgoal6378", "ffd8"},
        {"\\minipic", "p.png", "{\\pict\\pngblip\\picwgoal4252\\pichgoal3189 ", "89504e47"},
        {"\\midpic", "p.png", "{\\pict\\pngblip\\picwgoal6236\\pichgoal4677 ", "89504e47"},
        {"\\bigpic", "p.png", "{\\pict\\pngblip\\picwgoal8504\\pichgoal6378", "89504e47"},
    };
    for (const Case& c : cases) {
        // The extra "}" closes the group that the document's header opened, not the picture.
        EXPECT_EQ(body({c.command, dir / c.file}), pictureBlock(startPrefix, c.head, c.digits) + "}\r\n")
            << c.command << " " << c.file;
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(PictureFixture, ThreeBytesGiveSixDigitsAndTheBrace) {
    // The length is given because the first byte is zero; without it the string would end there
    // and the file would be empty. That byte must also come out as two digits, "00".
    writeFile(dir / "three.jpg", std::string("\x00\xab\xff", 3));
    EXPECT_EQ(body({"\\minipic", dir / "three.jpg"}),
              crlfLines({startPrefix, miniJpeg, "00abff}", " ", "}"}));
}

TEST_F(PictureFixture, EveryByteValueAtEveryPlaceOfABlock) {
    // Each value at many offsets, so that every lane of a block conversion
    // and the bytes after the last whole block all meet every value.
    std::string bytes;
    // As 7 is odd, each round holds all 256 values once, and the added round number moves each
    // value to another place. Zero is at index 0 in round 0 and at index 73 in round 1 (73 * 7 + 1
    // = 512), which is offset 9 of a 16-byte block. After 16 rounds each value has stood at all 16
    // offsets.
    for (int round = 0; round < 17; ++round)
        for (int value = 0; value < 256; ++value) bytes += static_cast<char>((value * 7 + round) & 255);
    // Seven more bytes make 4359 in all, which leaves a remainder of 7 for blocks of 16. Their
    // halves lie around the step from digit 9 to digit a, and at 0 and f.
    bytes += std::string("\x0f\xf0\x09\x0a\x90\xa0\x99", 7);
    writeFile(dir / "all.jpg", bytes);
    EXPECT_EQ(body({"\\minipic", dir / "all.jpg"}), pictureBlock(startPrefix, miniJpeg, hexOf(bytes)) + "}\r\n");
}

TEST_F(PictureFixture, FormatIsUnchangedByAPicture) {
    writeFile(dir / "p.png", "x");
    const std::string bold = "\\ulnone\\i0\\b1\\f1\\fs20\\cf2\\ql";
    // The bold, coloured prefix is expected three times: before the text, before the picture and
    // before the text after it. The picture file's single "x" is the "78".
    EXPECT_EQ(body({"\\bold", "\\color2", "before", "\\midpic", dir / "p.png", "after"}),
              crlfLines({bold, "before", "\\par", bold, "{\\pict\\pngblip\\picwgoal6236\\pichgoal4677 ", "78}", " ",
                         bold, "after", "\\par", "}"}));
}

TEST_F(PictureFixture, FilesThatGiveTheEmptyGroup) {
    writeFile(dir / "empty.png", "");
    std::filesystem::create_directory(dir / "folder.png");
    // Opening a FIFO for reading normally waits until a writer appears, and none does here, so a
    // conversion that opened it that way would hang. "/dev/zero" in the list below is the opposite
    // case, a file whose reads never come to an end.
    ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0600), 0);
    for (const std::string& path : {dir / "empty.png", dir / "missing.png", dir / "no-folder/missing.png",
                                    dir / "folder.png", dir / "fifo.png", std::string("/dev/zero"),
                                    std::string("/dev/null"), std::string("")}) {
        // The head follows from the path alone, so even a missing file keeps the kind its name
        // asks for. The empty path has no extension and gets the jpeg head.
        const std::string head = pictureType(path) == PictureKind::png ? miniPng : miniJpeg;
        EXPECT_EQ(body({"\\minipic", path, "after"}),
                  emptyGroup(head) + crlfLines({startPrefix, "after", "\\par", "}"}))
            << path;
        // Not reported, and nothing created.
        EXPECT_TRUE(messages.empty()) << path;
        EXPECT_FALSE(std::filesystem::exists(dir / "missing.png"));
        EXPECT_FALSE(std::filesystem::exists(dir / "no-folder"));
    }
}

TEST_F(PictureFixture, PictureOfTheSourceOrTheOutputIsEmpty) {
    // A symbolic link may be made before its target exists, so both links can be set up ahead of
    // the first conversion.
    std::filesystem::create_symlink(source, dir / "source-link.png");
    std::filesystem::create_symlink(out, dir / "output-link.png");
    std::filesystem::create_directory(dir / "sub");
    // The source and the output are each named in three ways: directly, through a "." or ".."
    // step, and through a link. Comparing the path texts would catch just the direct ones. "sub"
    // must exist, or the path through it would lead nowhere.
    for (const std::string& path : {source, dir / "sub/../doc.txt", dir / "source-link.png", out,
                                    dir / "./out.rtf", dir / "output-link.png"}) {
        const std::string head = pictureType(path) == PictureKind::png ? miniPng : miniJpeg;
        EXPECT_EQ(body({"\\minipic", path, "after"}),
                  emptyGroup(head) + crlfLines({startPrefix, "after", "\\par", "}"}))
            << path;
        EXPECT_TRUE(messages.empty()) << path;
    }
}

TEST_F(PictureFixture, SameFileAnyNumberOfTimes) {
    writeFile(dir / "p.jpg", "ab");
    EXPECT_EQ(body({"\\minipic", dir / "p.jpg", "\\bigpic", dir / "p.jpg"}),
              pictureBlock(startPrefix, miniJpeg, "6162") +
                  pictureBlock(startPrefix, "{\\pict\\jpegblip\\picwgoal8504\\pichgoal6378", "6162") + "}\r\n");
}

TEST_F(PictureFixture, CommandOnTheLastLineUsesTheLocalPrefixAlone) {
    writeFile(dir / "last.png", "\x01\x02");
    // No line follows the command, so its argument is empty and the path is what "\local" set,
    // here a whole file name.
    EXPECT_EQ(body({"\\local", dir / "last.png", "\\bigpic"}),
              pictureBlock(startPrefix, "{\\pict\\pngblip\\picwgoal8504\\pichgoal6378", "0102") + "}\r\n");
    // Without "\local" the path is empty, which gives the jpeg head and no digits.
    EXPECT_EQ(body({"text", "\\midpic"}),
              crlfLines({startPrefix, "text", "\\par"}) +
                  emptyGroup("{\\pict\\jpegblip\\picwgoal6236\\pichgoal4677 ") + "}\r\n");
    EXPECT_TRUE(messages.empty());
}

TEST_F(PictureFixture, ArgumentThatLooksLikeACommentOrAKeywordIsAPath) {
    writeFile(dir / "#pic.png", "#");
    // On POSIX systems a backslash is an ordinary character in a file name, so this makes a file
    // really called "\h1". It has no dot, hence the jpeg head expected for it.
    writeFile(dir / "\\h1", "h");
    // The prefix is put before the name as it stands, so the slash has to be part of it.
    EXPECT_EQ(body({"\\local", dir.path.string() + "/", "\\minipic", "#pic.png", "\\minipic", "\\h1", "after"}),
              pictureBlock(startPrefix, miniPng, "23") + pictureBlock(startPrefix, miniJpeg, "68") +
                  crlfLines({startPrefix, "after", "\\par", "}"}));
}

TEST_F(PictureFixture, MultiMegabytePictureRoundTrips) {
    // Not a multiple of the block size, so the last block is a short one.
    const std::string bytes = randomBytes(5 * 1024 * 1024 + 12345, 7);
    writeFile(dir / "big.png", bytes);
    const std::string document = body({"\\bigpic", dir / "big.png", "after"});
    const std::string head = crlfLines({startPrefix, "{\\pict\\pngblip\\picwgoal8504\\pichgoal6378"});
    const std::string tail = crlfLines({"}", " ", startPrefix, "after", "\\par", "}"});
    // The size is asserted first because the steps below subtract from it and cut by it. 5255225
    // bytes must give exactly 10510450 digits, with no line break among them.
    ASSERT_EQ(document.size(), head.size() + 2 * bytes.size() + tail.size());
    ASSERT_EQ(document.compare(0, head.size(), head), 0);
    ASSERT_EQ(document.compare(document.size() - tail.size(), tail.size(), tail), 0);
    const std::string digits = document.substr(head.size(), 2 * bytes.size());
    ASSERT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Works just for the characters that the check above let through: "7" gives 7, and "c" gives
    // 12.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string decoded(bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        decoded[i] = static_cast<char>(nibble(digits[2 * i]) * 16 + nibble(digits[2 * i + 1]));
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(decoded == bytes) << "the decoded digits differ from the picture";
}

// A picture whose reads fail after the first block, or that another program
// cuts short once the first block is read.
enum class Damage { failedRead, cutShort };

struct DamagedRun {
    int exitCode = 0;
    std::string closing;
    std::size_t delivered = 0;  // picture bytes read before the damage
};

// Converts `source` with a host whose open and read functions are wrapped. The open wrapper notes
// the picture's handle, and the read wrapper does its damage to reads of that handle alone, so the
// source is read normally.
DamagedRun convertDamaged(const std::string& source, const std::string& picturePath, Damage damage) {
    test::TestHost testHost;
    test::setUpTestHost(testHost, {source});
    // Matches no opened file until the picture is opened; the read wrapper passes everything
    // through until then.
    std::intptr_t picture = -1;
    DamagedRun result;
    // The original function is copied before it is replaced, and the wrapper holds that copy.
    // Calling through the host from inside the wrapper would call the wrapper itself without end.
    const auto openFile = testHost.host.openFile;
    testHost.host.openFile = [&, openFile](const std::string& path, OpenMode mode, FileHandle& handle) {
        const bool opened = openFile(path, mode, handle);
        if (opened && mode == OpenMode::pictureRead) picture = handle.value;
        return opened;
    };
    const auto readBlock = testHost.host.readBlock;
    // The return type is written out because the returns differ in type: a plain -1 and a 64-bit
    // count.
    testHost.host.readBlock = [&, readBlock](FileHandle handle, char* data, std::size_t size) -> std::int64_t {
        if (handle.value != picture) return readBlock(handle, data, size);
        // The first read that delivers bytes goes through, and each later one fails, so
        // `delivered` stays at the size of that first block.
        if (result.delivered > 0 && damage == Damage::failedRead) return -1;
        std::int64_t got = readBlock(handle, data, size);
        if (got > 0) result.delivered += static_cast<std::size_t>(got);
        // Cuts the file to what has been handed out so far, so the next read finds the end of the
        // file instead of an error.
        if (damage == Damage::cutShort) std::filesystem::resize_file(picturePath, result.delivered);
        return got;
    };
    result.exitCode = runProgram(testHost.host, ProgramForm::commandLine);
    result.closing = testHost.messages.back().text;
    return result;
}

TEST_F(PictureFixture, UnreadableBytesAreWrittenAsZeros) {
    // The rest of the picture's length comes out as "00", and the run goes
    // on, but says the document could not be written whole. An output with
    // a second hard link is written in place, so the file shows the digits.
    const std::string bytes = randomBytes(200000, 3);
    for (Damage damage : {Damage::failedRead, Damage::cutShort}) {
        writeFile(dir / "p.jpg", bytes);
        writeFile(source, crlfLines({"\\output", out, "\\minipic", dir / "p.jpg", "after"}));
        // Both names are removed before they are made again: the second round would otherwise find
        // the link of the first, and create_hard_link fails on an existing name.
        std::filesystem::remove(out);
        std::filesystem::remove(dir / "link.rtf");
        writeFile(out, "previous");
        std::filesystem::create_hard_link(out, dir / "link.rtf");
        const DamagedRun damaged = convertDamaged(source, dir / "p.jpg", damage);
        EXPECT_EQ(damaged.exitCode, 1);
        EXPECT_EQ(damaged.closing, out + " could not be written!");
        // Makes sure the damage fell inside the picture. The second check also keeps the
        // subtraction below from wrapping around.
        ASSERT_GT(damaged.delivered, 0u);
        ASSERT_LT(damaged.delivered, bytes.size());
        // The digits keep the full length of 400000. If the first block held 65536 bytes, 131072
        // real digits would be followed by 268928 zeros.
        const std::string digits =
            hexOf(bytes.substr(0, damaged.delivered)) + std::string(2 * (bytes.size() - damaged.delivered), '0');
        EXPECT_TRUE(readFile(out) == rtfHeader() + pictureBlock(startPrefix, miniJpeg, digits) +
                                         crlfLines({startPrefix, "after", "\\par", "}"}));
    }
}

// An output that is replaced keeps its previous document when a picture
// fails to read or turns out shorter than it was.
TEST_F(PictureFixture, DamagedPictureKeepsThePreviousDocument) {
    for (Damage damage : {Damage::failedRead, Damage::cutShort}) {
        // Written anew in each round, since the cutShort run leaves the file truncated.
        writeFile(dir / "p.png", randomBytes(200000, 4));
        writeFile(source, crlfLines({"\\output", out, "\\minipic", dir / "p.png", "after"}));
        writeFile(out, "the previous document");
        const DamagedRun damaged = convertDamaged(source, dir / "p.png", damage);
        EXPECT_EQ(damaged.exitCode, 1);
        EXPECT_EQ(damaged.closing, out + " could not be written!");
        EXPECT_EQ(readFile(out), "the previous document");
        // The three entries are the picture, the source and the output; a temporary file that
        // outlived the failed run would be a fourth.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 3) << "a file was left behind";
    }
}

TEST_F(PictureFixture, PictureGrowingMeanwhileFailsTheRun) {
    const std::string bytes = randomBytes(100000, 5);
    writeFile(dir / "p.png", bytes);
    writeFile(source, crlfLines({"\\output", out, "\\minipic", dir / "p.png", "after"}));
    writeFile(out, "the previous document");
    test::TestHost testHost;
    test::setUpTestHost(testHost, {source});
    std::intptr_t picture = -1;
    const auto openFile = testHost.host.openFile;
    testHost.host.openFile = [&, openFile](const std::string& path, OpenMode mode, FileHandle& handle) {
        const bool opened = openFile(path, mode, handle);
        if (opened && mode == OpenMode::pictureRead) picture = handle.value;
        return opened;
    };
    // Another program appends to the picture while it is being read (a few
    // times only, so that reading on to the end fails the test, not hangs it).
    int appends = 0;
    const auto readBlock = testHost.host.readBlock;
    testHost.host.readBlock = [&, readBlock](FileHandle handle, char* data, std::size_t size) {
        if (handle.value == picture && appends < 3) {
            ++appends;
            // Rewrites the file with its present content and 70000 more bytes, so the old bytes
            // stay as they were while the size goes from 100000 to 170000, then 240000 and 310000.
            // This comes before the read is passed on, so even the first read meets a grown file.
            writeFile(dir / "p.png", readFile(dir / "p.png") + randomBytes(70000, 6));
        }
        return readBlock(handle, data, size);
    };
    // The run reads no more than the picture held when it was opened, and
    // what it read is not the picture as it is now: the run fails.
    EXPECT_EQ(runProgram(testHost.host, ProgramForm::commandLine), 1);
    // Shows that the appending took place, so the failure has the cause this test is about.
    EXPECT_GT(readFile(dir / "p.png").size(), bytes.size());
    EXPECT_EQ(readFile(out), "the previous document");
    const test::Message& closing = testHost.messages.back();
    EXPECT_EQ(closing.text, out + " could not be written!");
    // The text names the output that could not be written, while the attached problem names the
    // picture and the reason, so the cause is not lost.
    EXPECT_EQ(closing.problem.path, dir / "p.png");
    EXPECT_EQ(closing.problem.failure.reason, "changed while it was being read");
}

}  // namespace
}  // namespace kap
