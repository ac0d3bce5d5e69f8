// The lines of a file are the same whatever window shows its bytes: a file
// read through its channel, in reads of any size, or the same bytes kept in
// memory; taken whole, in pieces or on the inline path. The rule of LF, CR,
// CR LF and NUL is held by a table; the windows against each other over
// many documents.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/copy_cache.h"
#include "host/channel.h"
#include "input/byte_window.h"
#include "input/file_scan.h"
#include "input/kept_files.h"
#include "input/lines.h"
#include "support/failing_host.h"
#include "support/test_host.h"

namespace kap {
namespace {

using test::TempDir;
using test::writeFile;

// Every line of `lines`, each joined from its pieces (a piece at least
// `minimum` bytes, or the inline path first when `inline` is set).
std::vector<std::string> allLines(LineStream& lines, std::size_t minimum, bool inlinePath) {
    std::vector<std::string> all;
    while (hasByte(lines.window)) {
        LinePiece piece;
        if (!(inlinePath && takeWholeLine(lines, piece))) takePiece(lines, minimum, piece);
        std::string line(piece.text);
        while (!piece.last) {
            takePiece(lines, 0, piece);
            line += piece.text;
        }
        all.push_back(line);
    }
    return all;
}

std::vector<std::string> wholeLines(LineStream& lines) {
    std::vector<std::string> all;
    while (hasByte(lines.window)) {
        all.emplace_back();
        takeLine(lines, &all.back());
    }
    return all;
}

// The lines of `bytes` as a file read through its channel, each read at
// most `most` bytes, with a window of `window` bytes.
struct FileLines {
    TempDir dir;
    test::TestHost testHost;
    test::FileFaults faults;
    FileChannels channels;
    FileLosses losses;
    LineStream lines;
    // The UTF-8 check of the bytes as they are read, when `checked`: then
    // the reads' check also finds the terminators the lines are cut at.
    ReadCheck check;

    FileLines(const std::string& bytes, std::size_t most, std::size_t window, bool checked = false) {
        writeFile(dir / "f.txt", bytes);
        test::setUpTestHost(testHost, {});
        faults.readCap = test::readsOfAtMost(most);
        test::wrapFileOperations(testHost.host, faults);
        channels = makeFileChannels(testHost.host);
        EXPECT_TRUE(openChannel(channels, channels.line, dir / "f.txt"));
        lines.window = makeChannelWindow(channels, channels.line, losses, window);
        if (checked) lines.window.check = &check;
    }
    ~FileLines() { closeAllChannels(channels); }
};

TEST(Lines, OneRuleForEveryLineEnd) {
    struct Row {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r", {"a"}},
        {"a\r\n", {"a"}},
        {std::string("a\0", 2), {"a"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\r\n\nb", {"a", "", "b"}},
        {std::string("a\r\0b", 4), {"a", "", "b"}},
        {std::string("\0\0", 2), {"", ""}},
        {"\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.bytes));
        LineStream memory = makeMemoryLines(row.bytes, FileEncoding::ansi);
        EXPECT_EQ(allLines(memory, 0, true), row.lines);
        for (std::size_t most : {1u, 2u, 3u, 64u}) {
            FileLines file(row.bytes, most, 4);
            EXPECT_EQ(allLines(file.lines, 0, false), row.lines) << "reads of " << most;
            EXPECT_EQ(file.losses.count, 0);
        }
    }
}

// Random documents of line ends and letters, split by every way of taking
// them: the same lines from memory and from the file, whatever each read
// returns, whatever the window's size and whichever way a line is taken.
TEST(Lines, TheSameLinesFromMemoryAndFromTheFile) {
    std::mt19937 random(33);
    const std::string alphabet = std::string("ab\r\n\0\xC3\xA4", 7);
    for (int round = 0; round < 120; ++round) {
        std::string bytes;
        const int size = std::uniform_int_distribution<int>(0, 400)(random);
        for (int i = 0; i < size; ++i) bytes += alphabet[random() % alphabet.size()];
        LineStream memory = makeMemoryLines(bytes, FileEncoding::ansi);
        const std::vector<std::string> expected = wholeLines(memory);
        const std::size_t most = std::uniform_int_distribution<std::size_t>(1, 70)(random);
        const std::size_t window = std::uniform_int_distribution<std::size_t>(8, 90)(random);
        const std::size_t minimum = std::uniform_int_distribution<std::size_t>(0, 7)(random);
        SCOPED_TRACE("round " + std::to_string(round));
        {
            LineStream again = makeMemoryLines(bytes, FileEncoding::ansi);
            EXPECT_EQ(allLines(again, minimum, round % 2 == 0), expected);
        }
        {
            FileLines file(bytes, most, window);
            EXPECT_EQ(allLines(file.lines, minimum, round % 2 == 0), expected);
        }
        {
            FileLines file(bytes, most, window);
            EXPECT_EQ(wholeLines(file.lines), expected);
        }
        // The scan counts as many lines, however the file arrives.
        FileLines file(bytes, most, window);
        EXPECT_EQ(scanFile(file.lines.window).lines, static_cast<std::int32_t>(expected.size()));
    }
}

// The same with the reads checked as they come, on documents of long lines
// (long runs without a terminator, of ASCII and of text beyond it, so that
// the check's widest blocks find the terminators): the lines are the
// memory's, however the reads, the window and the pieces cut the file, and
// the check's answer is that of the whole file.
TEST(Lines, TheSameLinesWhenTheReadsAreChecked) {
    std::mt19937 random(34);
    const std::string ends = std::string("\r\n\0", 3);
    const std::string runs[] = {"abcdefgh", "\xC3\xA4\xE2\x82\xAC", "\t\x0b\x0c ", "\xFF", "\xE2\x82"};
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const int parts = std::uniform_int_distribution<int>(0, 30)(random);
        for (int p = 0; p < parts; ++p) {
            if (random() % 3 == 0) {
                bytes += ends[random() % ends.size()];
                continue;
            }
            const std::string& run = runs[random() % (round % 4 == 0 ? 5 : 3)];
            const std::size_t times = random() % 40;
            for (std::size_t t = 0; t < times; ++t) bytes += run;
        }
        LineStream memory = makeMemoryLines(bytes, FileEncoding::ansi);
        const std::vector<std::string> expected = wholeLines(memory);
        Utf8Check whole;
        checkUtf8(whole, bytes.data(), bytes.size());
        const std::size_t most = std::uniform_int_distribution<std::size_t>(1, 400)(random);
        const std::size_t window = std::uniform_int_distribution<std::size_t>(8, 400)(random);
        const std::size_t minimum = std::uniform_int_distribution<std::size_t>(0, 7)(random);
        SCOPED_TRACE("round " + std::to_string(round) + " reads of " + std::to_string(most) + ", window of " +
                     std::to_string(window));
        for (int way = 0; way < 3; ++way) {
            FileLines file(bytes, most, window, true);
            EXPECT_EQ(way == 2 ? wholeLines(file.lines) : allLines(file.lines, minimum, way == 0), expected);
            EXPECT_EQ(endsWellFormed(file.check.utf8), endsWellFormed(whole));
            EXPECT_EQ(file.check.utf8.sawHighByte || !file.check.utf8.wellFormed,
                      whole.sawHighByte || !whole.wellFormed);
            EXPECT_EQ(file.check.checkedTo, bytes.size());
        }
    }
}

// Where the window says the next terminator is, after every way of moving
// through it (bytes taken, the bytes kept topped up, a refill, a move back),
// is where a search finds it, the reads checked as they come.
TEST(Lines, TheWindowKnowsTheNextTerminatorAfterEveryStep) {
    std::mt19937 random(35);
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const int size = std::uniform_int_distribution<int>(0, 600)(random);
        const unsigned spacing = 1 + random() % 120;
        for (int i = 0; i < size; ++i)
            bytes += random() % spacing == 0 ? std::string("\r\n\0", 3)[random() % 3] : "ab\xC3\xA4"[random() % 4];
        const std::size_t most = std::uniform_int_distribution<std::size_t>(1, 200)(random);
        const std::size_t capacity = std::uniform_int_distribution<std::size_t>(8, 200)(random);
        FileLines file(bytes, most, capacity, true);
        ByteWindow& window = file.lines.window;
        SCOPED_TRACE("round " + std::to_string(round));
        for (int step = 0; step < 200 && (hasByte(window) || step == 0); ++step) {
            switch (random() % 4) {
                case 0: window.next += random() % (windowAvailable(window) + 1); break;
                case 1: ensureBytes(window, 1 + random() % capacity); break;
                case 2: window.next = window.filled; break;
                default:
                    if (random() % 8 == 0) moveWindow(window, random() % (bytes.size() + 1));
                    break;
            }
            ASSERT_EQ(terminatorAhead(window), findTerminator(windowData(window), windowAvailable(window)))
                << "step " << step;
        }
    }
}

// A piece carries the encoding of its file, whichever way it was taken.// A piece carries the encoding of its file, whichever way it was taken.
TEST(Lines, APieceCarriesItsEncoding) {
    for (FileEncoding encoding : {FileEncoding::ansi, FileEncoding::utf8, FileEncoding::utf8WithMark}) {
        LineStream lines = makeMemoryLines("x\ny", encoding);
        LinePiece piece;
        ASSERT_TRUE(takeWholeLine(lines, piece));
        EXPECT_EQ(piece.encoding, textEncoding(encoding));
        takePiece(lines, 0, piece);
        EXPECT_EQ(piece.text, "y");
        EXPECT_EQ(piece.encoding, textEncoding(encoding));
    }
    const std::string utf16 = test::utf16Of("\xCE\xB1\nb").substr(2);
    LineStream lines = makeMemoryLines(utf16, FileEncoding::utf16le);
    LinePiece piece;
    EXPECT_FALSE(takeWholeLine(lines, piece));
    takePiece(lines, 0, piece);
    EXPECT_EQ(piece.text, "\xCE\xB1");
    EXPECT_TRUE(piece.last);
    EXPECT_EQ(piece.encoding, TextEncoding::unicode);
}

// What the conversion makes of kept files is charged against the budget of
// the kept bytes, is given up when its file is kept anew, and is refused
// once the budget is spent.
TEST(CopyCache, ChargedAgainstTheBudgetOfKeptFiles) {
    KeptFiles kept;
    kept.budget = 100;
    keepFile(kept, "a", std::string(40, 'a'), FileEncoding::ansi);
    EXPECT_EQ(kept.used, 40u);
    CopyCache cache;
    bool made = true;
    std::string* lines = madeOfKeptFile(cache, kept, "a", *keptFile(kept, "a"), "lines", 30, made);
    ASSERT_NE(lines, nullptr);
    EXPECT_FALSE(made);
    *lines = "rtf";
    EXPECT_EQ(kept.used, 40u + 30 + 5);
    EXPECT_EQ(madeOfKeptFile(cache, kept, "a", *keptFile(kept, "a"), "lines", 30, made), lines);
    EXPECT_TRUE(made);
    // No room for more.
    EXPECT_EQ(madeOfKeptFile(cache, kept, "a", *keptFile(kept, "a"), "ranges", 30, made), nullptr);
    EXPECT_EQ(kept.used, 75u);
    // Kept anew (it changed): what was made of it before is given up.
    keepFile(kept, "a", std::string(10, 'b'), FileEncoding::ansi);
    std::string* again = madeOfKeptFile(cache, kept, "a", *keptFile(kept, "a"), "lines", 30, made);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(made);
    EXPECT_EQ(kept.used, 10u + 30 + 5);
    forgetFile(kept, "a");
    EXPECT_FALSE(mayKeep(kept, 66));
    EXPECT_TRUE(mayKeep(kept, 65));
}

}  // namespace
}  // namespace kap
