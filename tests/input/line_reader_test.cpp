#include "input/line_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/test_host.h"

namespace kap {
namespace {

using test::TempDir;
using test::TestHost;
using test::readFile;
using test::writeFile;

struct ReaderFixture : ::testing::Test {
    TestHost testHost;
    FileChannels channels;
    LineReader reader;
    TempDir dir;

    void SetUp() override {
        test::setUpTestHost(testHost, {});
        channels = makeFileChannels(testHost.host);
        reader = makeLineReader(channels);
    }

    std::vector<std::string> allLines(const std::string& path) {
        std::vector<std::string> lines;
        std::int32_t count = countLines(reader, path).value_or(0);
        for (std::int32_t i = 1; i <= count; ++i) lines.push_back(readLine(reader, path, i));
        return lines;
    }
};

struct SplitCase {
    std::string content;
    std::vector<std::string> lines;
};

TEST_F(ReaderFixture, SplitsLinesAtEveryTerminator) {
    const std::string nul(1, '\0');
    const SplitCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r", {"a"}},
        {"a\rb", {"a", "b"}},
        {"a\n\n", {"a", ""}},
        {"a\r\r\n", {"a", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r" + nul + "b", {"a", "", "b"}},
        {"a" + nul + "b", {"a", "b"}},
        {"a" + nul, {"a"}},
        {nul, {""}},
        {"\n", {""}},
        {std::string(5000, 'x') + "\ny", {std::string(5000, 'x'), "y"}},
        // A CR LF pair split across the reader's buffer boundary is still one terminator.
        {std::string(65535, 'x') + "\r\ny", {std::string(65535, 'x'), "y"}},
        {std::string(200000, 'z') + "\r", {std::string(200000, 'z')}},
    };
    for (const SplitCase& c : cases) {
        const std::string path = dir / "f.txt";
        writeFile(path, c.content);
        EXPECT_EQ(allLines(path), c.lines) << "content of " << c.content.size() << " bytes";
        EXPECT_EQ(readLine(reader, path, static_cast<std::int32_t>(c.lines.size()) + 1), "");
    }
    EXPECT_TRUE(testHost.messages.empty());
}

TEST_F(ReaderFixture, LineNumbersOutOfRangeReadEmpty) {
    const std::string path = dir / "f.txt";
    writeFile(path, "one\ntwo\nthree\n");
    EXPECT_EQ(readLine(reader, path, 0), "");
    EXPECT_EQ(readLine(reader, path, -5), "");
    EXPECT_EQ(readLine(reader, path, 4), "");
    EXPECT_EQ(readLine(reader, path, countLines(reader, path).value()), "three");
}

TEST_F(ReaderFixture, ReadsInAnyOrderAndAcrossFiles) {
    const std::string a = dir / "a.txt";
    const std::string b = dir / "b.txt";
    writeFile(a, "a1\na2\na3\na4\n");
    writeFile(b, "b1\r\nb2\r\n");
    EXPECT_EQ(readLine(reader, a, 3), "a3");
    EXPECT_EQ(readLine(reader, a, 1), "a1");  // backwards means a rescan
    EXPECT_EQ(readLine(reader, a, 2), "a2");
    EXPECT_EQ(readLine(reader, b, 2), "b2");  // the channel moves to b
    EXPECT_EQ(readLine(reader, a, 3), "a3");  // back on a where it stood
    EXPECT_EQ(countLines(reader, b), 2);
    EXPECT_EQ(readLine(reader, a, 4), "a4");
    EXPECT_EQ(readLine(reader, a, 2), "a2");
}

TEST_F(ReaderFixture, ComesBackToAChangedFileFromItsStart) {
    const std::string a = dir / "a.txt";
    const std::string b = dir / "b.txt";
    writeFile(a, "a1\na2\na3\n");
    writeFile(b, "b1\n");
    EXPECT_EQ(readLine(reader, a, 1), "a1");
    EXPECT_EQ(readLine(reader, b, 1), "b1");
    writeFile(a, "longer first line\nsecond\nthird\n");
    EXPECT_EQ(readLine(reader, a, 2), "second");
}

// A read that fails in the middle of a line leaves the reader past a part
// of that line with the line already counted: no place to come back to.
// Later reads of the file start again from its first byte.
TEST_F(ReaderFixture, NoPlaceIsRememberedAfterAFailedRead) {
    const std::string a = dir / "a.txt";
    const std::string b = dir / "b.txt";
    // Line 1 is longer than one block the reader takes at a time.
    const std::size_t longLine = 2 * lineReadSize + 100;
    writeFile(a, std::string(longLine, 'x') + "\nsecond\nthird\n");
    writeFile(b, "b1\n");
    // Counted first, as every file a run reads is; then the second read of
    // its lines fails, in the middle of line 1.
    ASSERT_EQ(countLines(reader, a), 3);
    const auto readBlock = testHost.host.readBlock;
    int reads = 0;
    testHost.host.readBlock = [readBlock, &reads](FileHandle handle, char* data, std::size_t size) -> std::int64_t {
        if (++reads == 2) return -1;
        return readBlock(handle, data, size);
    };
    EXPECT_LT(readLine(reader, a, 1).size(), longLine);
    EXPECT_TRUE(anyLost(reader.losses));
    EXPECT_EQ(readLine(reader, b, 1), "b1");
    EXPECT_EQ(readLine(reader, a, 2), "second");
    EXPECT_EQ(readLine(reader, a, 3), "third");
}

TEST_F(ReaderFixture, FindLineReturnsTheFirstExactMatch) {
    const std::string path = dir / "f.txt";
    writeFile(path, "x\n\\output\nOut\n\\output\n\\output \n");
    EXPECT_EQ(findLine(reader, path, "\\output", 1, 5), 2);
    EXPECT_EQ(findLine(reader, path, "\\output", 3, 5), 4);
    EXPECT_EQ(findLine(reader, path, "out", 1, 5), 0);
    EXPECT_EQ(findLine(reader, path, "\\output", 5, 4), 0);
    EXPECT_EQ(findLine(reader, path, "\\output ", 1, 5), 5);
    // Numbers past the end read as empty text.
    EXPECT_EQ(findLine(reader, path, "", 1, 100), 6);
    EXPECT_EQ(findLine(reader, path, "", 1, 5), 0);
    EXPECT_EQ(findLine(reader, path, "", 1, 2147483647), 6);
    // Below 1 there are no lines, so a result of 0 always means none.
    EXPECT_EQ(findLine(reader, path, "", -3, 2), 0);
    EXPECT_EQ(findLine(reader, path, "", 0, 0), 0);
    EXPECT_EQ(findLine(reader, path, "", -3, 6), 6);
    EXPECT_EQ(findLine(reader, path, "x", -3, 2), 1);
}

// The reader only says that the file could not be opened; telling the user
// is for the code that counts on behalf of the run.
TEST_F(ReaderFixture, MissingFileFailsWithoutCreatingIt) {
    const std::string path = dir / "missing.txt";
    EXPECT_EQ(countLines(reader, path), std::nullopt);
    EXPECT_EQ(readLine(reader, path, 1), "");
    EXPECT_EQ(findLine(reader, path, "", 1, 3), 1);
    EXPECT_EQ(findLine(reader, path, "a", 1, 3), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(testHost.messages.empty());
}

TEST_F(ReaderFixture, ReadOnlyFileIsReadable) {
    const std::string path = dir / "ro.txt";
    writeFile(path, "kept\n");
    ::chmod(path.c_str(), 0444);
    EXPECT_EQ(countLines(reader, path), 1);
    EXPECT_EQ(readLine(reader, path, 1), "kept");
    EXPECT_TRUE(testHost.messages.empty());
}

TEST_F(ReaderFixture, OnlyRegularFilesAreRead) {
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir.path.string(), fifo, std::string("/dev/zero"), std::string("")}) {
        EXPECT_EQ(countLines(reader, path), std::nullopt) << path;
        EXPECT_EQ(readLine(reader, path, 1), "") << path;
    }
}

TEST_F(ReaderFixture, HoldsTheFileOnlyAfterFindingALine) {
    const std::string path = dir / "f.txt";
    writeFile(path, "a\nb\n");
    countLines(reader, path);
    EXPECT_FALSE(channels.line.isOpen);
    readLine(reader, path, 2);
    EXPECT_TRUE(channels.line.isOpen);
    readLine(reader, path, 3);
    EXPECT_FALSE(channels.line.isOpen);
    // While held, the output channel cannot take the same file.
    readLine(reader, path, 1);
    EXPECT_FALSE(openChannel(channels, channels.output, dir / "./f.txt"));
    EXPECT_EQ(readFile(path), "a\nb\n");
}

}  // namespace
}  // namespace kap
