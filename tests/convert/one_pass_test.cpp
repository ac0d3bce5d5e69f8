// One pass over the source: the output's name found in the first bytes, the
// encoding guessed as UTF-8 and checked as the lines pass. What the run reads
// of the source is counted through the host: a document whose "\output"
// line lies in its first read is read once, whatever its encoding; one
// whose byte that is not UTF-8 comes late, after a letter of UTF-8, is read
// twice (after ASCII alone, once) and gives the document it always gave,
// the same as a run that decides first; one whose "\output" line lies
// further is read to that line, then converted, never counted first. A file
// the source includes or lists is read the same way, file by file, as it
// is copied, without a count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "input/line_reader.h"
#include "support/test_host.h"

namespace kap {
namespace {

using test::crlfLines;
using test::readFile;
using test::TempDir;
using test::TestHost;
using test::writeFile;

// The documents below are sized for reads of this many bytes at most: a
// source or a file "longer than its first read" is longer than four of them.
static_assert(lineReadSize <= 256 * 1024);

// Some 1.4 MB of text lines after the output's two lines, so the source
// is far longer than the first look; `middle` and `last` go in the middle
// and at the very end (with no line end after it).
std::string document(const std::string& output, const std::string& text, const std::string& middle,
                     const std::string& last) {
    std::vector<std::string> lines = {"\\output", output};
    for (int i = 0; i < 24000; ++i) {
        if (i == 12000) lines.push_back(middle);
        lines.push_back(text + " " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog");
    }
    return crlfLines(lines) + last;
}

struct Counted {
    int exitCode = 0;
    std::uint64_t size = 0;         // of the source, its output's path put in
    std::uint64_t sourceBytes = 0;  // read from the source, all opens together
    std::size_t largestAsk = 0;     // the most one read of the source asked for
    std::map<std::string, std::uint64_t> bytesOf;  // read from each other file, by its name
    std::string output;
    std::vector<std::string> said;
};

// Converts `source` with every read of it counted; `cutsBack` false makes
// the output one that cannot be taken back, as a pipe's. `files` are put
// beside it, where "DIR/" in the source names their folder; the reads of
// each are counted too. The output is read from its path and `tail`, what
// the source puts after "OUT".
Counted convert(const std::string& source, bool cutsBack = true, const std::map<std::string, std::string>& files = {},
                const std::string& tail = "") {
    Counted counted;
    TempDir dir;
    const std::string doc = dir / "doc.txt";
    const std::string out = dir / "out.rtf";
    std::string bytes = source;
    for (std::size_t at = bytes.find("OUT"); at != std::string::npos; at = bytes.find("OUT"))
        bytes.replace(at, 3, out);
    for (std::size_t at = bytes.find("DIR/"); at != std::string::npos; at = bytes.find("DIR/"))
        bytes.replace(at, 4, dir.path.string() + "/");
    writeFile(doc, bytes);
    for (const auto& [name, content] : files) writeFile(dir / name, content);
    counted.size = bytes.size();
    TestHost testHost;
    test::setUpTestHost(testHost, {doc});
    const Host real = testHost.host;
    // The name of each file held open, by its handle.
    auto names = std::make_shared<std::map<std::intptr_t, std::string>>();
    const std::string folder = dir.path.string() + "/";
    testHost.host.openFile = [real, names, folder](const std::string& path, OpenMode mode, FileHandle& handle) {
        const bool opened = real.openFile(path, mode, handle);
        if (opened && path.rfind(folder, 0) == 0) (*names)[handle.value] = path.substr(folder.size());
        return opened;
    };
    testHost.host.closeFile = [real, names](FileHandle handle) {
        names->erase(handle.value);
        return real.closeFile(handle);
    };
    testHost.host.readBlock = [real, names, &counted](FileHandle handle, char* data, std::size_t size) {
        const std::int64_t got = real.readBlock(handle, data, size);
        auto name = names->find(handle.value);
        if (got > 0 && name != names->end()) {
            if (name->second == "doc.txt") {
                counted.sourceBytes += static_cast<std::uint64_t>(got);
                counted.largestAsk = std::max(counted.largestAsk, size);
            }
            else
                counted.bytesOf[name->second] += static_cast<std::uint64_t>(got);
        }
        return got;
    };
    if (!cutsBack) testHost.host.cutsBack = [](FileHandle) { return false; };
    counted.exitCode = runProgram(testHost.host, ProgramForm::commandLine);
    counted.output = readFile(out + tail);
    // Said of files in a folder of its own, the same of both runs.
    for (const test::Message& message : testHost.messages) {
        std::string said = message.title + ": " + message.text + " " + message.problem.path;
        for (std::size_t at = said.find(out); at != std::string::npos; at = said.find(out)) said.replace(at, out.size(), "OUT");
        for (std::size_t at = said.find(folder); at != std::string::npos; at = said.find(folder))
            said.replace(at, folder.size(), "DIR/");
        counted.said.push_back(said);
    }
    return counted;
}

TEST(OnePass, AnOutputLineInTheFirstLookReadsTheSourceOnce) {
    struct Row {
        const char* what;
        std::string source;
    };
    const Row rows[] = {
        {"UTF-8", document("OUT", "Gr\xC3\xBC\xC3\x9F" "e \xCE\xB1 \xF0\x9F\x98\x80", "middle", "end")},
        {"ANSI without high bytes", document("OUT", "plain", "middle", "end")},
        {"ANSI with its first high byte in the look", document("OUT", "Fu\xDF", "middle", "end")},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + document("OUT", "Gr\xC3\xBC\xC3\x9F" "e", "middle", "end")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Counted counted = convert(row.source);
        EXPECT_EQ(counted.exitCode, 0);
        EXPECT_EQ(counted.sourceBytes, counted.size);
    }
}

// The output line the last whole line of the first read: the line after
// it, which the read cut off or did not reach, names the output (not the
// first line, which names it only where there is no output line at all);
// so too when the read's end parts the output line's CR from its LF.
TEST(OnePass, AnOutputLineThatEndsTheFirstReadNamesTheLineAfterIt) {
    for (const std::size_t firstRead : {smallFileReadSize, lineReadSize})
    for (const std::string ending : {"\r\n", "\r", "\n"}) {
        SCOPED_TRACE(ending == "\r" ? "CR | LF" : ending == "\n" ? "LF" : "CR LF");
        SCOPED_TRACE(firstRead);
        const std::string head = "first line\r\n";
        const std::string output = "\\output" + ending;
        std::string filler;
        while (head.size() + filler.size() + output.size() + 102 <= firstRead)
            filler += std::string(100, 'x') + "\r\n";
        filler += std::string(firstRead - head.size() - filler.size() - output.size() - 2, 'y') + "\r\n";
        std::string source = head + filler + output + (ending == "\r" ? "\n" : "") + "OUT" +
                             (ending == "\n" ? "\n" : "\r\n") + "text\r\n";
        // Reads of a whole buffer come only to a file that large.
        if (firstRead == lineReadSize)
            while (source.size() < largeTextFile + 1000) source += std::string(1000, 'z') + "\r\n";
        ASSERT_EQ(source.find(output) + output.size(), firstRead);
        const Counted guessed = convert(source);
        ASSERT_EQ(guessed.largestAsk, firstRead);
        const Counted decided = convert(source, false);
        EXPECT_EQ(guessed.exitCode, 0);
        EXPECT_NE(guessed.output.find("\r\ntext\r\n"), std::string::npos);
        EXPECT_EQ(guessed.output, decided.output);
        EXPECT_EQ(guessed.said, decided.said);
    }
}

// What a read asks for goes by the file's size when it was opened: a
// file of less than 4 MiB in reads of 64 KiB (each page of the buffer costs
// when it is first filled), a larger one in reads of the whole buffer; the
// document is the same either way, and each is read once.
TEST(OnePass, ReadsAskForWhatTheSizeOfTheFileCalls) {
    struct Row {
        std::uint64_t size;  // about: the output's path takes the place of "OUT"
        std::size_t asked;
    };
    const Row rows[] = {{1000, smallFileReadSize},
                        {smallFileReadSize + 1000, smallFileReadSize},
                        {largeTextFile - 1000, smallFileReadSize},
                        {largeTextFile + 1000, lineReadSize},
                        {largeTextFile + lineReadSize + 1000, lineReadSize}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        std::string source = "\\output\r\nOUT\r\n";
        const std::string line = std::string(98, 'a') + "\r\n";
        while (source.size() + line.size() <= row.size) source += line;
        source += std::string(row.size - source.size(), 'b');
        const Counted counted = convert(source);
        ASSERT_EQ(counted.size < largeTextFile, row.asked == smallFileReadSize);
        EXPECT_EQ(counted.exitCode, 0);
        EXPECT_EQ(counted.sourceBytes, counted.size);
        EXPECT_EQ(counted.largestAsk, row.asked);
        EXPECT_EQ(counted.output, convert(source, false).output);
    }
}

// A byte that is not UTF-8 after the first look: the guess is taken back,
// and the document is made again as ANSI, which the run that decides first
// (its output cannot be cut back) gives too.
TEST(OnePass, ALateByteThatIsNotUtf8MakesTheDocumentAgainAsAnsi) {
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xCE\xB1";
    struct Row {
        const char* what;
        std::string source;
    };
    const Row rows[] = {
        {"the last byte", document("OUT", utf8, "middle", "Fu\xDF")},
        {"a sequence cut off by the end", document("OUT", utf8, "middle", "Fu\xC3")},
        {"in the middle", document("OUT", utf8, "Fu\xDF", "end")},
        {"in the middle, after a missing include",
         document("OUT", utf8, "\\include\r\nmissing.txt\r\nFu\xDF", "end")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Counted guessed = convert(row.source);
        const Counted decided = convert(row.source, false);
        EXPECT_EQ(guessed.exitCode, 0);
        EXPECT_EQ(guessed.output, decided.output);
        EXPECT_EQ(guessed.said, decided.said);
        // As ANSI the UTF-8 letters go out as the bytes they are.
        EXPECT_NE(guessed.output.find(utf8), std::string::npos);
        EXPECT_EQ(guessed.output.find("\\'df"), std::string::npos);
        if (row.what == std::string("the last byte")) {
            EXPECT_EQ(guessed.sourceBytes, 2 * guessed.size);
        }
        EXPECT_LE(guessed.sourceBytes, 2 * guessed.size);
    }
}

// An output line past the first look: the lines are read on to the line
// that names the output, then the document is made from the first line,
// never counted whole first. A byte that is not UTF-8 on the way decides
// ANSI before the document is made; one after it makes it again as ANSI;
// a name beyond ASCII has the rest read first. Either way it is the
// document a run that decides first makes.
TEST(OnePass, AnOutputLinePastTheFirstLookIsReadToOnceThenConverted) {
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xCE\xB1";
    auto late = [&](const std::string& before, const std::string& output, const std::string& after) {
        std::vector<std::string> lines;
        for (int i = 0; i < 24000; ++i) {
            if (i == 4000) lines.push_back(before);
            if (i == 8000) lines.insert(lines.end(), {"\\output", output});
            if (i == 16000) lines.push_back(after);
            lines.push_back(utf8 + " " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog");
        }
        return crlfLines(lines);
    };
    struct Row {
        const char* what;
        std::string source;
        bool ansi;
        std::string tail;
    };
    const Row rows[] = {
        {"UTF-8", late("before", "OUT", "after"), false, ""},
        {"not UTF-8 before the output line", late("Fu\xDF", "OUT", "after"), true, ""},
        {"not UTF-8 after the output line", late("before", "OUT", "Fu\xDF"), true, ""},
        {"an output name beyond ASCII", late("before", "OUT\xC3\xBC", "after"), false, "\xC3\xBC"},
    };
    constexpr std::uint64_t buffer = lineReadSize;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Counted guessed = convert(row.source, true, {}, row.tail);
        const Counted decided = convert(row.source, false, {}, row.tail);
        EXPECT_EQ(guessed.exitCode, 0);
        EXPECT_EQ(guessed.said, decided.said);
        ASSERT_FALSE(guessed.output.empty());
        EXPECT_EQ(guessed.output, decided.output);
        EXPECT_EQ(guessed.output.find("\\'fc\\'df") == std::string::npos, row.ansi);
        // The first read goes on by whole buffers to the output's name
        // (a name beyond ASCII: to the end); then the document is made, and
        // after a byte that is not UTF-8 on the guess, made again.
        const std::uint64_t size = guessed.size;
        std::uint64_t least = row.source.find("OUT");
        if (!row.tail.empty()) least = size;
        std::uint64_t most = least + buffer;
        if (const std::size_t bad = row.source.find("Fu\xDF"); bad > least && bad != std::string::npos) {
            least += bad;
            most += bad + buffer;
        }
        EXPECT_GE(guessed.sourceBytes, least + size);
        EXPECT_LE(guessed.sourceBytes, most + size);
    }
}

// ASCII until a byte that is not UTF-8 past the first look: what went out
// so far is what ANSI gives, so the document goes on as ANSI from there,
// read once; the run that decides first makes the same. (A sequence cut
// off by the very end is only told there, after the last line went out on
// the guess: that document is made again.)
TEST(OnePass, ALateByteThatIsNotUtf8AfterAsciiGoesOnAsAnsi) {
    struct Row {
        const char* what;
        std::string source;
    };
    const Row rows[] = {
        {"at the end", document("OUT", "plain", "middle", "Fu\xDF!")},
        {"in the middle", document("OUT", "plain", "Fu\xDF", "end")},
        {"in an argument", document("OUT", "plain", "\\local\r\nFu\xDF/\r\n\\include\r\nx.txt", "end")},
        {"far into a long line", document("OUT", "plain", std::string(200000, 'x') + "Fu\xDF" + std::string(1000, 'y'), "end")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Counted guessed = convert(row.source);
        const Counted decided = convert(row.source, false);
        EXPECT_EQ(guessed.exitCode, decided.exitCode);
        EXPECT_EQ(guessed.output, decided.output);
        EXPECT_EQ(guessed.said, decided.said);
        EXPECT_TRUE(guessed.output.find("Fu\xDF") != std::string::npos || row.what == std::string("in an argument"));
        // Read once (the buffer again after the include, which takes the
        // line channel).
        EXPECT_GE(guessed.sourceBytes, guessed.size);
        EXPECT_LT(guessed.sourceBytes, guessed.size + lineReadSize);
    }
}

// The same document without the bad byte is UTF-8: its letters escaped,
// whether the output can be cut back or not.
TEST(OnePass, AWellFormedGuessIsTheDocumentOfUtf8) {
    const std::string source = document("OUT", "Gr\xC3\xBC\xC3\x9F" "e", "middle", "end");
    const Counted guessed = convert(source);
    const Counted decided = convert(source, false);
    EXPECT_EQ(guessed.output, decided.output);
    EXPECT_NE(guessed.output.find("Gr\\'fc\\'dfe"), std::string::npos);
    // Deciding first reads it all, then converts it.
    EXPECT_EQ(decided.sourceBytes, 2 * decided.size);
}

// A line longer than the first look, all ASCII until a letter beyond it:
// its first pieces go out as the same bytes either way, the rest escaped.
TEST(OnePass, ALongLineThatTurnsToUtf8IsEscapedFromItsFirstLetterOn) {
    for (const std::size_t before :
         {std::size_t{1000}, std::size_t{200000}, std::size_t{65536 - 20}, lineReadSize - 20}) {
        SCOPED_TRACE(before);
        const std::string source = "\\output\r\nOUT\r\n" + std::string(before, 'x') + "Gr\xC3\xBC" +
                                   std::string(100000, 'y') + "\r\nend\r\n";
        const Counted guessed = convert(source);
        const Counted decided = convert(source, false);
        EXPECT_EQ(guessed.output, decided.output);
        EXPECT_NE(guessed.output.find("xGr\\'fcyyy"), std::string::npos);
    }
}

// ---- included files ----------------------------------------------------------

std::uint64_t bytesRead(const Counted& counted, const std::string& name) {
    auto found = counted.bytesOf.find(name);
    return found == counted.bytesOf.end() ? 0 : found->second;
}

// Some 800 KB of lines of `text`, `middle` in the middle and `last` at the
// very end (with no line end after it): longer than a read of the reader.
std::string part(const std::string& text, const std::string& middle, const std::string& last) {
    std::vector<std::string> lines;
    for (int i = 0; i < 12000; ++i) {
        if (i == 6000) lines.push_back(middle);
        lines.push_back(text + " " + std::to_string(i) + ": [s]the quick brown fox[e] jumps over the lazy dog");
    }
    return crlfLines(lines) + last;
}

// The commands that copy a file, whole, by its marked ranges and listed.
const std::vector<std::string>& copyCommands() {
    static const std::vector<std::string> commands = {"\\include\r\nDIR/part.txt\r\n",
                                                      "\\include\r\nDIR/part.txt ts:[s] te:[e]\r\n",
                                                      "\\diagram\r\nDIR/part.txt\r\n"};
    return commands;
}

// A file named once is read once, as it is copied, in whatever encoding
// its mark or its bytes tell; the document is the one a run gives that
// decides the file first (its output cannot be cut back), which counts it
// and reads it again.
TEST(OnePass, AFileNamedOnceIsReadOnce) {
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xCE\xB1 \xF0\x9F\x98\x80";
    struct Row {
        const char* what;
        std::string bytes;
    };
    const Row rows[] = {
        {"ASCII", part("plain", "middle", "end")},
        {"UTF-8", part(utf8, "middle", "end")},
        {"UTF-8, its first letter beyond ASCII last", part("plain", "middle", "Gr\xC3\xBC")},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + part(utf8, "middle", "end")},
        {"UTF-16", test::utf16Of(part(utf8, "middle", "end"))},
        {"UTF-16 big-endian", test::utf16Of(part(utf8, "middle", "end"), true)},
        {"empty", ""},
        {"one line without a line end", "only"},
        {"ANSI with its first high byte in its first read", "Fu\xDF\r\n" + part("plain", "middle", "end")},
        {"UTF-8, all of it in its first read, a sequence cut off by the end", "short Gr\xC3\xBC\r\nend\xC3"},
        {"ANSI, all of it in its first read", "short Fu\xDF\r\nend"},
        {"UTF-8, all of it in its first read", "short Gr\xC3\xBC\r\nend"},
    };
    for (const std::string& command : copyCommands()) {
        for (const Row& row : rows) {
            SCOPED_TRACE(command + row.what);
            const std::string source = "\\output\r\nOUT\r\nbefore\r\n" + command + "after\r\n";
            const Counted once = convert(source, true, {{"part.txt", row.bytes}});
            const Counted decided = convert(source, false, {{"part.txt", row.bytes}});
            EXPECT_EQ(once.exitCode, 0);
            EXPECT_EQ(once.output, decided.output);
            EXPECT_EQ(once.said, decided.said);
            EXPECT_EQ(bytesRead(once, "part.txt"), row.bytes.size());
            // (Its copy reads on from past its mark.)
            if (!row.bytes.empty()) {
                EXPECT_GE(bytesRead(decided, "part.txt"), 2 * row.bytes.size() - 3);
            }
        }
    }
}

// A byte that is not UTF-8 in a file copied on the guess: the run starts
// over, knowing the file as ANSI, and copies it so straight away. It is read
// twice at most (exactly twice when the byte is its last; once when the byte
// lies in its first read, which tells before anything is copied), and the
// document is the one a run gives that decides the file first.
TEST(OnePass, AFileWithAByteThatIsNotUtf8IsReadTwiceAndCopiedAsAnsi) {
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xCE\xB1";
    struct Row {
        const char* what;
        std::string bytes;
        int reads;  // how often the file is read whole: 1, 2, or 0 for more than once, less than twice
    };
    const Row rows[] = {
        {"the last byte", part(utf8, "middle", "Fu\xDF"), 2},
        {"a sequence cut off by the end", part(utf8, "middle", "Fu\xC3"), 2},
        {"in the middle", part(utf8, "Fu\xDF", "end"), 0},
        {"the first byte", part(utf8, "middle", "end").insert(0, 1, '\xDF'), 1},
    };
    for (const std::string& command : copyCommands()) {
        for (const Row& row : rows) {
            SCOPED_TRACE(command + row.what);
            // A source that is UTF-8 itself, longer than its first look, so
            // that it is read on its own guess too.
            const std::string source = document("OUT", utf8, command + "middle", "end");
            const Counted guessed = convert(source, true, {{"part.txt", row.bytes}});
            const Counted decided = convert(source, false, {{"part.txt", row.bytes}});
            EXPECT_EQ(guessed.exitCode, 0);
            EXPECT_EQ(guessed.output, decided.output);
            EXPECT_EQ(guessed.said, decided.said);
            // The file's letters as the bytes they are, the source's escaped.
            const std::string copied = std::string("\r\n").append(utf8).append(" 1");
            EXPECT_NE(guessed.output.find(copied), std::string::npos);
            EXPECT_NE(guessed.output.find("Gr\\'fc\\'dfe"), std::string::npos);
            const std::uint64_t read = bytesRead(guessed, "part.txt");
            if (row.reads != 0) {
                EXPECT_EQ(read, row.reads * row.bytes.size());
            } else {
                EXPECT_GT(read, row.bytes.size());
                EXPECT_LT(read, 2 * row.bytes.size());
            }
            // The source is read again from its first line, on its own guess.
            EXPECT_LE(guessed.sourceBytes, 2 * guessed.size);
        }
    }
}

// A file named again unchanged is kept the second time it is named and
// copied from memory from then on: named three times, it is read twice,
// the first copy as it is read and the count that keeps it.
TEST(OnePass, AFileNamedThreeTimesIsReadTwice) {
    for (const std::string& last : {std::string("end"), std::string("Fu\xDF")}) {
        SCOPED_TRACE(last);
        const std::string bytes = part("Gr\xC3\xBC\xC3\x9F" "e", "middle", last);
        const std::string source = "\\output\r\nOUT\r\n" + copyCommands()[0] + copyCommands()[1] +
                                   copyCommands()[2] + copyCommands()[0];
        const Counted guessed = convert(source, true, {{"part.txt", bytes}});
        const Counted decided = convert(source, false, {{"part.txt", bytes}});
        EXPECT_EQ(guessed.output, decided.output);
        // Once more where the first copy's guess failed.
        EXPECT_EQ(bytesRead(guessed, "part.txt"), (last == "end" ? 2 : 3) * bytes.size());
        EXPECT_EQ(bytesRead(decided, "part.txt"), 3 * bytes.size());
    }
}

// Two files whose guesses fail: the run starts over once, knowing the
// first as ANSI; the second is then decided before its copy.
TEST(OnePass, TwoFilesNotUtf8StartTheRunOverOnce) {
    const std::string source = "\\output\r\nOUT\r\n\\include\r\nDIR/a.txt\r\n\\include\r\nDIR/b.txt\r\n";
    const std::map<std::string, std::string> files = {{"a.txt", part("a", "middle", "Fu\xDF")},
                                                      {"b.txt", part("b", "Fu\xDF", "end")}};
    const Counted guessed = convert(source, true, files);
    const Counted decided = convert(source, false, files);
    EXPECT_EQ(guessed.output, decided.output);
    EXPECT_EQ(bytesRead(guessed, "a.txt"), 2 * files.at("a.txt").size());
    // Not read in the first pass, then counted and copied.
    EXPECT_EQ(bytesRead(guessed, "b.txt"), 2 * files.at("b.txt").size());
}

// The source's guess ended after nothing but ASCII, so it went on as ANSI;
// then a copied file's guess fails and the run starts over: the source is
// read as ANSI in the second pass too, not on the guess it began with, and
// with either file's byte late or early the document is the one a run
// gives that decides each file first.
TEST(OnePass, ASourceGoneOnAsAnsiStaysAnsiWhenACopyStartsTheRunOver) {
    const std::map<std::string, std::string> files = {{"a.txt", part("a", "middle", "Fu\xDF")}};
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late ? "the source's byte after the include" : "the source's byte before the include");
        const std::string include = "\\include\r\nDIR/a.txt";
        // After the byte that is not UTF-8, a sequence that is: as ANSI its
        // two bytes go in as they are, as UTF-8 it would be one letter.
        const std::string text = "Fu\xDF source Gr\xC3\xBC";
        const std::string source = late ? document("OUT", "plain", include, text)
                                        : document("OUT", "plain", text, include);
        const Counted guessed = convert(source, true, files);
        const Counted decided = convert(source, false, files);
        EXPECT_EQ(guessed.exitCode, 0);
        EXPECT_EQ(guessed.output, decided.output);
        EXPECT_EQ(guessed.said, decided.said);
        EXPECT_NE(guessed.output.find(text), std::string::npos);
    }
}

// A file that cannot be opened is told once for each time it is named, in
// its place among the messages, whether the run starts over or not.
TEST(OnePass, AFileThatCannotBeOpenedIsToldOncePerNamingWhenTheRunStartsOver) {
    const std::string unopenable = "\\include\r\nDIR/\r\n";
    const std::string source = "\\output\r\nOUT\r\n" + unopenable + "\\include\r\nDIR/part.txt\r\n" +
                               unopenable + "\\diagram\r\nDIR/\r\n";
    const std::map<std::string, std::string> files = {{"part.txt", part("part", "middle", "Fu\xDF")}};
    const Counted guessed = convert(source, true, files);
    const Counted decided = convert(source, false, files);
    EXPECT_EQ(guessed.output, decided.output);
    EXPECT_EQ(guessed.said, decided.said);
    EXPECT_EQ(bytesRead(guessed, "part.txt"), 2 * files.at("part.txt").size());
    int told = 0;
    for (const std::string& said : guessed.said)
        if (said.rfind("TotalAmountOfLines...: Can not count lines in file... in use?", 0) == 0) ++told;
    EXPECT_EQ(told, 3);
}

}  // namespace
}  // namespace kap
