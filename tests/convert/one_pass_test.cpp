// One pass over the source: the output's name found in the first bytes, the
// encoding guessed as UTF-8 and checked as the lines pass. What the run reads
// of the source is counted through the host: a document whose "\output"
// line lies in its first 64 KiB is read once, whatever its encoding; one
// whose byte that is not UTF-8 comes late, after a letter of UTF-8, is read
// twice (after ASCII alone, once) and gives the document it always gave,
// the same as a run that decides first; one whose "\output" line lies
// further is read to that line, then converted, never counted first.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "support/test_host.h"

namespace kap {
namespace {

using test::crlfLines;
using test::readFile;
using test::TempDir;
using test::TestHost;
using test::writeFile;

// Some 300 KB of text lines after the output's two lines, so the source
// is far longer than the first look; `middle` and `last` go in the middle
// and at the very end (with no line end after it).
std::string document(const std::string& output, const std::string& text, const std::string& middle,
                     const std::string& last) {
    std::vector<std::string> lines = {"\\output", output};
    for (int i = 0; i < 6000; ++i) {
        if (i == 3000) lines.push_back(middle);
        lines.push_back(text + " " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog");
    }
    return crlfLines(lines) + last;
}

struct Counted {
    int exitCode = 0;
    std::uint64_t size = 0;         // of the source, its output's path put in
    std::uint64_t sourceBytes = 0;  // read from the source, all opens together
    std::string output;
    std::vector<std::string> said;
};

// Converts `source` with every read of it counted; `cutsBack` false makes
// the output one that cannot be taken back, as a pipe's. The output is
// read from its path and `tail`, what the source puts after "OUT".
Counted convert(const std::string& source, bool cutsBack = true, const std::string& tail = "") {
    Counted counted;
    TempDir dir;
    const std::string doc = dir / "doc.txt";
    const std::string out = dir / "out.rtf";
    std::string bytes = source;
    for (std::size_t at = bytes.find("OUT"); at != std::string::npos; at = bytes.find("OUT"))
        bytes.replace(at, 3, out);
    writeFile(doc, bytes);
    counted.size = bytes.size();
    TestHost testHost;
    test::setUpTestHost(testHost, {doc});
    const Host real = testHost.host;
    auto sourceHandles = std::make_shared<std::set<std::intptr_t>>();
    testHost.host.openFile = [real, doc, sourceHandles](const std::string& path, OpenMode mode, FileHandle& handle) {
        const bool opened = real.openFile(path, mode, handle);
        if (opened && path == doc) sourceHandles->insert(handle.value);
        return opened;
    };
    testHost.host.closeFile = [real, sourceHandles](FileHandle handle) {
        sourceHandles->erase(handle.value);
        return real.closeFile(handle);
    };
    testHost.host.readBlock = [real, sourceHandles, &counted](FileHandle handle, char* data, std::size_t size) {
        const std::int64_t got = real.readBlock(handle, data, size);
        if (got > 0 && sourceHandles->count(handle.value) != 0) counted.sourceBytes += static_cast<std::uint64_t>(got);
        return got;
    };
    if (!cutsBack) testHost.host.cutsBack = [](FileHandle) { return false; };
    counted.exitCode = runProgram(testHost.host, ProgramForm::commandLine);
    counted.output = readFile(out + tail);
    // Said of files in a folder of its own, the same of both runs.
    for (const test::Message& message : testHost.messages) {
        std::string said = message.title + ": " + message.text + " " + message.problem.path;
        for (std::size_t at = said.find(out); at != std::string::npos; at = said.find(out)) said.replace(at, out.size(), "OUT");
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
        for (int i = 0; i < 6000; ++i) {
            if (i == 1000) lines.push_back(before);
            if (i == 2000) lines.insert(lines.end(), {"\\output", output});
            if (i == 4000) lines.push_back(after);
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
    constexpr std::uint64_t buffer = 64 * 1024;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Counted guessed = convert(row.source, true, row.tail);
        const Counted decided = convert(row.source, false, row.tail);
        EXPECT_EQ(guessed.exitCode, 0);
        EXPECT_EQ(guessed.said, decided.said);
        ASSERT_FALSE(guessed.output.empty());
        EXPECT_EQ(guessed.output, decided.output);
        EXPECT_EQ(guessed.output.find("\\'fc\\'df") == std::string::npos, row.ansi);
        // The first read goes on by buffers of 64 KiB to the output's name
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
        EXPECT_LT(guessed.sourceBytes, guessed.size + 64 * 1024);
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
    for (const std::size_t before : {std::size_t{1000}, std::size_t{200000}, std::size_t{65536 - 20}}) {
        SCOPED_TRACE(before);
        const std::string source = "\\output\r\nOUT\r\n" + std::string(before, 'x') + "Gr\xC3\xBC" +
                                   std::string(100000, 'y') + "\r\nend\r\n";
        const Counted guessed = convert(source);
        const Counted decided = convert(source, false);
        EXPECT_EQ(guessed.output, decided.output);
        EXPECT_NE(guessed.output.find("xGr\\'fcyyy"), std::string::npos);
    }
}

}  // namespace
}  // namespace kap
