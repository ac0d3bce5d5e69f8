// countLines counts terminators block by block instead of taking the lines
// one at a time; these cases hold it to the one-byte-at-a-time rules, above
// all where a CR LF pair or a terminator falls on the edge of a 16-byte lane
// or of the reader's block.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "input/line_reader.h"
#include "support/test_host.h"

namespace kap {
namespace {

// The lines of `bytes` taken one byte at a time: NUL, LF, CR and CR LF end a
// line; a terminator at the very end adds no empty line.
std::vector<std::string> modelLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::string line;
        while (i < bytes.size() && bytes[i] != '\0' && bytes[i] != '\n' && bytes[i] != '\r') line += bytes[i++];
        if (i < bytes.size()) {
            char terminator = bytes[i++];
            if (terminator == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
        }
        lines.push_back(line);
    }
    return lines;
}

struct LineCountFixture : ::testing::Test {
    test::TestHost testHost;
    FileChannels channels;
    LineReader reader;
    test::TempDir dir;

    void SetUp() override {
        test::setUpTestHost(testHost, {});
        channels = makeFileChannels(testHost.host);
        reader = makeLineReader(channels);
    }

    void expectModel(const std::string& bytes, const std::string& what) {
        const std::string path = dir / "count.txt";
        test::writeFile(path, bytes);
        const std::vector<std::string> lines = modelLines(bytes);
        const auto expected = static_cast<std::int32_t>(lines.size());
        ASSERT_EQ(countLines(reader, path), expected) << what;
        if (expected > 0) {
            EXPECT_EQ(readLine(reader, path, expected), lines.back()) << what;
        }
        EXPECT_EQ(readLine(reader, path, expected + 1), "") << what;
    }
};

TEST_F(LineCountFixture, TerminatorsOnEveryLaneAndBlockEdge) {
    const std::string nul(1, '\0');
    const std::string ends[] = {"\r\n", "\r", "\n", nul, "\r\r\n", "\n\r", "\r" + nul, "\r\n\r\n"};
    // Offsets around the 16-byte lanes of the first block, around the edge
    // between the first and the second block, and 64 KiB in.
    const std::size_t offsets[] = {0,     1,     14,    15,    16, 17, 31, 32, 65534, 65535, 65536, 65537,
                                   lineReadSize - 2, lineReadSize - 1, lineReadSize, lineReadSize + 1};
    for (const std::string& end : ends) {
        for (std::size_t at : offsets) {
            for (const std::string& tail : {std::string(), std::string("x"), std::string(40, 'y')}) {
                std::string bytes = std::string(at, 'a') + end + tail;
                expectModel(bytes, "terminator " + std::to_string(end.size()) + " bytes at " +
                                       std::to_string(at) + ", tail " + std::to_string(tail.size()));
            }
        }
    }
}

TEST_F(LineCountFixture, RandomMixturesOfTerminators) {
    std::mt19937 random(20261222);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0'};
    for (int round = 0; round < 60; ++round) {
        // Mostly text with terminators here and there, or dense runs of
        // terminators alone, in files of one to three blocks.
        const bool dense = round % 3 == 0;
        const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 200000)(random);
        std::string bytes(size, 'a');
        for (char& c : bytes) {
            const int pick = std::uniform_int_distribution<int>(0, dense ? 4 : 60)(random);
            if (pick < 5) c = alphabet[dense ? 2 + pick % 3 : pick];
        }
        expectModel(bytes, "round " + std::to_string(round) + ", " + std::to_string(size) + " bytes");
    }
}

TEST_F(LineCountFixture, LinesOfSeveralMegabytesReadWhole) {
    // Long lines are measured ahead and read again; the bytes must come out
    // the same, whichever terminator ends them and whatever follows.
    std::string big(3 * 1024 * 1024 + 7, 'x');
    for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>('a' + i % 26);
    const std::string path = dir / "long.txt";
    for (const std::string& end : {std::string("\r\n"), std::string("\r"), std::string(1, '\0'), std::string("\n")}) {
        test::writeFile(path, "first\n" + big + end + "after\n" + big);
        ASSERT_EQ(countLines(reader, path), 4);
        EXPECT_EQ(readLine(reader, path, 2), big);
        EXPECT_EQ(readLine(reader, path, 3), "after");
        EXPECT_EQ(readLine(reader, path, 4), big);
        EXPECT_EQ(readLine(reader, path, 1), "first");
        EXPECT_EQ(readLine(reader, path, 2), big);
    }
}

}  // namespace
}  // namespace kap
