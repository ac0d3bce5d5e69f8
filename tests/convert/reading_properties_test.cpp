// The same document converts to the same bytes however its bytes arrive:
// whatever size each read returns, whichever line ends join its lines,
// with or without a line end after the last one, in UTF-8 with or without a
// mark or in UTF-16 of either order, the files it copies as well as the
// document, each decided first or read on a guess; and --check reads it as
// the conversion does. Each property is held over the fuzz corpus, the tour, documents
// like the benchmark's at a small scale and random documents.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "convert/keywords.h"
#include "input/line_reader.h"
#include "input/text_encoding.h"
#include "support/failing_host.h"
#include "support/tree_run.h"

namespace kap {
namespace {

using test::FileTree;
using test::TreeRun;
using test::TreeRunOptions;

// A tree and the arguments that convert it.
struct Case {
    // Shown in failure traces, and also read by alsoOnDisk, which decides by the words "corpus"
    // and "random" at its start.
    std::string name;
    FileTree files;
    // Has to be a key of `files`: the tests fetch the source with at(), which throws for an
    // unknown name.
    std::string document;
};

// ---- documents -------------------------------------------------------------

const std::vector<std::string>& argumentKeywords() {
    static const std::vector<std::string> names = {"\\local",  "\\output",  "\\include", "\\diagram",
                                                   "\\minipic", "\\midpic", "\\bigpic"};
    return names;
}

const std::vector<std::string>& allKeywords() {
    // Holds the argument keywords too. When one is drawn from here alone, whatever line comes next
    // becomes its argument, or it has none at the end of the document.
    static const std::vector<std::string> names = {
        "\\local",    "\\output",     "\\h1",        "\\h2",         "\\h3",        "\\h4",     "\\standard",
        "\\subscript", "\\quote",     "\\note",      "\\tab",        "\\line",      "\\include", "\\diagram",
        "\\font1",    "\\font2",      "\\font3",     "\\font4",      "\\bold",      "\\italic", "\\underline",
        "\\nobold",   "\\noitalic",   "\\nounderline", "\\left",     "\\right",     "\\center", "\\distributed",
        "\\justified", "\\color1",    "\\color2",    "\\color3",     "\\color4",    "\\color5", "\\size+",
        "\\size++",   "\\size-",      "\\size--",    "\\minipic",    "\\midpic",    "\\bigpic", "\\page",
        "\\par"};
    return names;
}

// Both bounds of the distribution are included, hence the minus one; an empty list would wrap it
// and index out of range. The draw advances `random`, so adding or moving a call changes the
// documents of every seed.
std::string pick(std::mt19937& random, const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

std::string randomText(std::mt19937& random, std::size_t most) {
    // Well-formed characters of two, three and four bytes stand beside a lone \xE9, which is not
    // valid UTF-8, so some texts fall out of the UTF-8 cases. Braces and backslashes come singly
    // as well, so the markup is often unbalanced.
    static const std::vector<std::string> pieces = {"word", " ", "{\\b bold}", "\\\\", "{", "}", "\xC3\xA4",
                                                    "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE9", "ts:", "te:",
                                                    "[s]", "[e]", "\\par", "#", "\\h1", "\t", "\\"};
    std::string text;
    // `most` counts pieces, not bytes, and zero is possible, which gives an empty line.
    const std::size_t count = std::uniform_int_distribution<std::size_t>(0, most)(random);
    for (std::size_t i = 0; i < count; ++i) text += pick(random, pieces);
    return text;
}

// A random document and the files it may name: keywords (on the last line
// too), arguments, comments, text short and long (some longer than a
// buffer), lookalikes, in random line ends.
Case randomCase(unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> lines;
    // One document in four, on average, does not start with \output.
    if (random() % 4 != 0) lines = {"\\output", "out.rtf"};
    const std::vector<std::string> arguments = {"a.txt", "b.txt", "p.png", "q.jpg", "missing.txt",
                                                "a.txt ts:[s] te:[e]", "sub/", "", "\\h1", "# x"};
    const int count = std::uniform_int_distribution<int>(0, 40)(random);
    for (int i = 0; i < count; ++i) {
        // Keywords alone and plain text take two of the eight values each, the other kinds one
        // each.
        switch (random() % 8) {
            case 0:
            case 1: lines.push_back(pick(random, allKeywords())); break;
            case 2:
                lines.push_back(pick(random, argumentKeywords()));
                lines.push_back(pick(random, arguments));
                break;
            case 3: lines.push_back("# comment " + randomText(random, 3)); break;
            case 4: lines.push_back(std::string(std::uniform_int_distribution<int>(200, 70000)(random), 'L')); break;
            // The blank in front makes the line a lookalike, since a keyword matches only exactly.
            case 5: lines.push_back(" " + pick(random, allKeywords())); break;
            default: lines.push_back(randomText(random, 12)); break;
        }
    }
    // Half of the documents get a further keyword at the end, where one that takes an argument
    // finds no line for it.
    if (random() % 2 == 0) lines.push_back(pick(random, allKeywords()));
    // The NUL terminator is built by count, because the literal "\0" would give an empty string
    // and join the lines without any end.
    static const std::vector<std::string> ends = {"\n", "\r\n", "\r", std::string(1, '\0')};
    Case c;
    c.name = "random " + std::to_string(seed);
    c.document = "doc.txt";
    c.files["doc.txt"] = test::joinLines(lines, pick(random, ends), random() % 2 == 0);
    // Contains the [s] and [e] that one of the arguments above names, so that argument meets a
    // file in which both occur.
    c.files["a.txt"] = test::joinLines({"one", "[s]two {", "three}[e]", randomText(random, 8)}, "\r\n", true);
    c.files["b.txt"] = randomText(random, 20);
    c.files["p.png"] = std::string("\x89PNG\r\n\x1a\n", 8) + randomText(random, 30);
    c.files["q.jpg"] = "\xFF\xD8\xFF" + randomText(random, 30);
    c.files["sub/"] = "";
    return c;
}

// Documents of the benchmark's kinds, small: text lines with style
// commands and headings, many includes of one file, pictures, one long
// line, mixed UTF-8.
std::vector<Case> benchmarkLikeCases() {
    std::vector<Case> cases;
    const std::vector<std::string> styles = {"\\bold", "\\nobold", "\\italic", "\\noitalic", "\\color3",
                                             "\\color1", "\\size+", "\\size-", "\\center", "\\left"};
    auto add = [&](const std::string& name, std::vector<std::string> lines, FileTree files = {}) {
        Case c{name, std::move(files), "doc.txt"};
        c.files["doc.txt"] = test::crlfLines(lines);
        cases.push_back(std::move(c));
    };
    std::vector<std::string> text = {"\\output", "out.rtf"};
    for (int i = 0; i < 3000; ++i) {
        if (i % 200 == 0) text.push_back("\\h2");
        if (i % 20 == 0) text.push_back(styles[(i / 20) % styles.size()]);
        text.push_back("Paragraph " + std::to_string(i) + ": the quick brown fox, and the text goes on to its end.");
    }
    add("text lines", text);
    std::vector<std::string> part;
    for (int i = 0; i < 300; ++i) part.push_back("included line " + std::to_string(i));
    std::vector<std::string> includes = {"\\output", "out.rtf"};
    for (int i = 0; i < 40; ++i) includes.insert(includes.end(), {"text " + std::to_string(i), "\\include", "part.txt"});
    add("includes", includes, {{"part.txt", test::crlfLines(part)}});
    std::string picture = std::string("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 100000; ++i) picture += static_cast<char>(i * 7919 % 251);
    add("pictures", {"\\output", "out.rtf", "\\bigpic", "pic.png", "\\minipic", "pic.png"}, {{"pic.png", picture}});
    add("one long line", {"\\output", "out.rtf", std::string(300000, 'x') + "\xC3\xA4" + std::string(1000, 'y')});
    std::vector<std::string> mixed = {"\\output", "out.rtf"};
    for (int i = 0; i < 2000; ++i)
        mixed.push_back("Gr\xC3\xBC\xC3\x9F" "e \xCE\xB1\xCE\xB2 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 " +
                        std::to_string(i));
    add("mixed UTF-8", mixed);
    // Files large enough to be read a whole buffer at a time: a source with
    // a long line that crosses the buffer's edges, and a small source (read
    // in smaller blocks) that copies such a file twice.
    std::vector<std::string> large;
    for (std::size_t bytes = 0; bytes < largeTextFile;) {
        large.push_back("Line " + std::to_string(large.size()) + ": the quick brown fox jumps.");
        bytes += large.back().size() + 2;
    }
    large.push_back(std::string(lineReadSize - 1, 'x') + "\xC3\xA4" + std::string(lineReadSize, 'y') + "{\\b}");
    large.push_back("after");
    std::vector<std::string> largeSource = {"\\output", "out.rtf"};
    largeSource.insert(largeSource.end(), large.begin(), large.end());
    add("large file", largeSource);
    add("large include", {"\\output", "out.rtf", "\\include", "large.txt", "between", "\\include", "large.txt", "end"},
        {{"large.txt", test::crlfLines(large)}});
    return cases;
}

// Documents longer than the first look of a run (the first read, 256 KiB):
// the output's line after it, and a byte that is not UTF-8 (in a source or
// an include that is otherwise UTF-8) at the start, in the middle and as
// the last byte.
std::vector<Case> onePassCases() {
    static_assert(lineReadSize <= 256 * 1024, "the documents are sized for reads of 256 KiB at most");
    std::vector<Case> cases;
    // Copied files longer than their first read too, so that a guess of
    // their encoding is made and can fail.
    auto lines = [](const std::string& middle, const std::string& last, int count = 16000) {
        std::vector<std::string> text;
        for (int i = 0; i < count; ++i) {
            if (i == count / 2) text.push_back(middle);
            text.push_back("Gr\xC3\xBC\xC3\x9F" "e " + std::to_string(i) + " the quick brown fox jumps");
        }
        return test::crlfLines(text) + last;
    };
    auto add = [&](const std::string& name, const std::string& head, const std::string& body, FileTree files = {}) {
        Case c{name, std::move(files), "doc.txt"};
        c.files["doc.txt"] = head + body;
        cases.push_back(std::move(c));
    };
    const std::string output = test::crlfLines({"\\output", "out.rtf"});
    add("late output", "", lines(output + "text after the output", "end"));
    add("late output, none", "", lines("middle", "end"));
    // Past the look: the output line with a byte that is not UTF-8 before
    // it or after it (in a comment, an argument, a text line), a name beyond
    // ASCII, and the output line as the last line.
    add("late output, not UTF-8 before it", "", lines("Fu\xDF\r\n" + output + "after", "end"));
    add("late output, a comment not UTF-8 after it", "",
        lines(output + test::crlfLines({"{", "# Fu\xDF", "\\include", "missing.txt"}) + "after", "end"));
    add("late output, an argument not UTF-8 after it", "",
        lines(output + test::crlfLines({"\\local", "Fu\xDF/", "\\include", "part.txt"}) + "after", "end"));
    add("late output, text not UTF-8 at the end", "", lines(output + "after", "Fu\xDF {"));
    add("late output, a name beyond ASCII", "", lines(test::crlfLines({"\\output", "out\xC3\xBC.rtf"}) + "x", "end"));
    add("late output, on the last line", "", lines("middle", "\r\n\\output"));
    // ASCII until a byte that is not UTF-8 past the look, which ends the
    // guess there: in a text line, a line longer than a buffer, a comment,
    // an argument; and after an argument beyond ASCII, which went as UTF-8.
    auto ascii = [](const std::string& middle, const std::string& last) {
        std::vector<std::string> text;
        for (int i = 0; i < 16000; ++i) {
            if (i == 8000) text.push_back(middle);
            text.push_back("plain " + std::to_string(i) + " the quick brown fox jumps {\\b over} the dog");
        }
        return test::crlfLines(text) + last;
    };
    add("ASCII, then not UTF-8 in the middle", output, ascii("Fu\xDF {", "end"));
    add("ASCII, then not UTF-8 as the last byte", output, ascii("middle", "Fu\xDF"));
    add("ASCII, then not UTF-8 far into a long line", output,
        ascii(std::string(150000, 'x') + "Fu\xDF" + std::string(100000, 'y'), "end"));
    add("ASCII, then not UTF-8 in a comment", output, ascii("# Fu\xDF\r\n{", "end"));
    add("ASCII, then not UTF-8 in an argument", output,
        ascii(test::crlfLines({"\\local", "Fu\xDF/", "\\include", "part.txt"}) + "}", "end"),
        {{"Fu\xDF/", ""}, {"Fu\xDF/part.txt", "from the folder\r\n"}});
    add("an argument beyond ASCII, then not UTF-8", output,
        ascii(test::crlfLines({"\\local", "Gr\xC3\xBC/", "\\include", "part.txt"}) + "Fu\xDF", "end"),
        {{"Gr\xC3\xBC/", ""}, {"Gr\xC3\xBC/part.txt", "from the folder\r\n"}});
    add("late output, ASCII, then not UTF-8 after it", "", ascii(output + "after", "Fu\xDF"));
    add("not UTF-8 at the start", output + "Fu\xDF\r\n", lines("middle", "end"));
    add("not UTF-8 in the middle", output, lines("Fu\xDF", "end"));
    add("not UTF-8 as the last byte", output, lines("middle", "Fu\xDF"));
    add("a sequence cut off by the end", output, lines("middle", "Fu\xC3"));
    const std::string include = output + test::crlfLines({"\\include", "part.txt", "\\diagram", "part.txt"});
    add("an include not UTF-8 at the start", include, "after", {{"part.txt", "Fu\xDF\r\n" + lines("middle", "end")}});
    add("an include not UTF-8 in the middle", include, "after", {{"part.txt", lines("Fu\xDF", "end")}});
    add("an include not UTF-8 as the last byte", include, "after", {{"part.txt", lines("middle", "Fu\xDF")}});
    add("an include cut off by the end", include, "after", {{"part.txt", lines("middle", "Fu\xC3")}});
    add("late output, an include not UTF-8 as the last byte", "",
        lines(output + test::crlfLines({"\\include", "part.txt"}) + "after", "end"),
        {{"part.txt", lines("middle", "Fu\xDF")}});
    const std::string marked = output + test::crlfLines({"\\include", "part.txt ts:Gr te:fox"});
    add("a marked include not UTF-8 in the middle", marked, "after", {{"part.txt", lines("Fu\xDF", "end")}});
    // Named again and again: copied as it is read, then kept.
    const std::string again = include + test::crlfLines({"\\include", "part.txt", "\\include", "part.txt ts:Gr te:fox"});
    add("an include named four times, not UTF-8 as the last byte", again, "after",
        {{"part.txt", lines("middle", "Fu\xDF")}});
    add("an include named four times, UTF-8", again, "after", {{"part.txt", lines("middle", "end")}});
    // Two files whose guesses fail, and the source's own after them.
    const std::string two = output + test::crlfLines({"\\include", "part.txt", "\\diagram", "other.txt"});
    add("two includes not UTF-8, then the source", two, lines("Fu\xDF", "end"),
        {{"part.txt", lines("middle", "Fu\xDF")}, {"other.txt", lines("Fu\xDF", "end")}});
    // Files in every form, empty, without a line end, missing, and the
    // source itself, beside one that is not UTF-8.
    const std::string forms = output + test::crlfLines({"\\include", "le.txt", "\\include", "be.txt", "\\diagram",
                                                        "mark.txt", "\\include", "empty.txt", "\\include", "open.txt",
                                                        "\\include", "missing.txt", "\\include", "doc.txt",
                                                        "\\include", "part.txt", "\\include", "le.txt"});
    add("includes in every form", forms, lines("middle", "end"),
        {{"le.txt", test::utf16Of(lines("middle", "end"))},
         {"be.txt", test::utf16Of(lines("middle", "end"), true)},
         {"mark.txt", "\xEF\xBB\xBF" + lines("middle", "end")},
         {"empty.txt", ""},
         {"open.txt", "no line end"},
         {"part.txt", lines("Fu\xDF", "end")}});
    // What lies in their middles lies past a first read.
    for (const Case& c : cases) {
        const std::string& source = c.files.at(c.document);
        const std::size_t output = source.find("\\output");
        EXPECT_TRUE(c.name.rfind("late output", 0) != 0 || output == std::string::npos || output > lineReadSize)
            << c.name;
    }
    return cases;
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (auto& [name, tree] : test::fuzzCorpusTrees()) cases.push_back({"corpus " + name, tree, "doc.txt"});
    cases.push_back({"the tour", test::tourTree(), "examples/tour/tour.txt"});
    for (Case& c : benchmarkLikeCases()) cases.push_back(std::move(c));
    for (Case& c : onePassCases()) cases.push_back(std::move(c));
    for (unsigned seed = 1; seed <= 60; ++seed) cases.push_back(randomCase(seed));
    return cases;
}

// On the memory host, where reads are cut as the failing layer says; the
// cases of real files run on disk too.
TreeRun convertCase(const Case& c, const std::function<std::size_t(std::size_t)>& readCap = {},
                    bool inMemory = true) {
    return test::runTree(c.files, {{c.document}, readCap, {}, inMemory});
}

// rfind with position 0 can match at the start only, so this is a test for a prefix. The tour and
// the benchmark-like cases pass it.
bool alsoOnDisk(const Case& c) { return c.name.rfind("corpus", 0) != 0 && c.name.rfind("random", 0) != 0; }

// The same exit code, the same things said, the same files left with the
// same bytes (but `input`, which the two runs were given in two forms).
void expectSameRun(const TreeRun& a, const TreeRun& b, const std::string& input = "") {
    EXPECT_EQ(test::differenceOf(a, b, input), "");
}
void expectSameRun(const TreeRun& a, const TreeRun& b, const std::vector<std::string>& inputs) {
    EXPECT_EQ(test::differenceOf(a, b, inputs), "");
}

bool isUtf16(const std::string& bytes) {
    // Told by the two-byte mark alone; UTF-16 without one is not recognised here. The length comes
    // first so that a shorter file is not read past its end.
    return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

// ---- the properties --------------------------------------------------------

std::size_t bytesOf(const Case& c) {
    std::size_t bytes = 0;
    for (const auto& [name, content] : c.files) bytes += content.size();
    return bytes;
}

TEST(ReadingProperties, ReadsOfAnySizeGiveTheSameRun) {
    for (const Case& c : allCases()) {
        for (const bool inMemory : {true, false}) {
            if (!inMemory && !alsoOnDisk(c)) continue;
            SCOPED_TRACE(c.name + (inMemory ? " in memory" : " on disk"));
            const TreeRun whole = convertCase(c, {}, inMemory);
            for (const std::size_t most : {1, 2, 3, 7, 4095}) {
                // A system call for every byte or two: on disk, only for
                // the smaller documents (in memory, for all).
                if (!inMemory && most < 7 && bytesOf(c) > 200000) continue;
                SCOPED_TRACE("reads of at most " + std::to_string(most));
                expectSameRun(convertCase(c, test::readsOfAtMost(most), inMemory), whole);
            }
            SCOPED_TRACE("reads of random size");
            expectSameRun(convertCase(c, test::readsOfRandomSize(13, 7), inMemory), whole);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The source and every file copied as it is read, on a guess of UTF-8 where
// it has no mark, however the guess ends (held, made again, or gone on as
// ANSI after nothing but ASCII), give the run that decides each file first
// (where the output cannot be cut back: a count, then the read), however the
// reads come.
TEST(ReadingProperties, FilesReadOnAGuessGiveTheRunThatDecidesThemFirst) {
    for (const Case& c : allCases()) {
        SCOPED_TRACE(c.name);
        test::TreeRunOptions decided{{c.document}, {}, {}, true};
        decided.decidedFirst = true;
        const TreeRun reference = test::runTree(c.files, decided);
        expectSameRun(convertCase(c), reference);
        expectSameRun(convertCase(c, test::readsOfRandomSize(13, 5)), reference);
        if (alsoOnDisk(c)) expectSameRun(convertCase(c, {}, false), reference);
        if (::testing::Test::HasFailure()) return;
    }
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The text files beside a case's document, which it may copy; not one it
// names as a picture too (whose bytes the document holds as they are).
std::vector<std::string> textFilesBeside(const Case& c) {
    const std::vector<std::string> lines = test::splitLines(c.files.at(c.document));
    auto isPicture = [&lines](const std::string& name) {
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            const std::string& line = lines[i];
            if ((line == "\\minipic" || line == "\\midpic" || line == "\\bigpic") && endsWith(lines[i + 1], name))
                return true;
        }
        return false;
    };
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.files)
        if (endsWith(name, ".txt") && name != c.document && !isPicture(name)) names.push_back(name);
    return names;
}

TEST(ReadingProperties, AnyLineEndsWithOrWithoutOneAtTheEndGiveTheSameRun) {
    for (const Case& c : allCases()) {
        const std::string& source = c.files.at(c.document);
        if (isUtf16(source)) continue;
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = test::splitLines(source);
        Case lf = c;
        lf.files[c.document] = test::joinLines(lines, "\n", true);
        // The files it copies, in the same line ends (UTF-16 ones as they are).
        std::vector<std::string> given = {c.document};
        for (const std::string& name : textFilesBeside(c)) {
            if (isUtf16(c.files.at(name))) continue;
            given.push_back(name);
            lf.files[name] = test::joinLines(test::splitLines(c.files.at(name)), "\n", true);
        }
        const TreeRun reference = convertCase(lf);
        for (const std::string terminator : {"\n", "\r\n", "\r"}) {
            for (const bool final : {true, false}) {
                if (!final && (lines.empty() || lines.back().empty())) continue;
                SCOPED_TRACE(std::string(terminator == "\n" ? "LF" : terminator == "\r" ? "CR" : "CR LF") +
                             (final ? " after every line" : " between the lines"));
                Case variant = c;
                variant.files[c.document] = test::joinLines(lines, terminator, final);
                for (std::size_t i = 1; i < given.size(); ++i) {
                    const std::vector<std::string> copied = test::splitLines(c.files.at(given[i]));
                    // A last empty line needs a line end after it.
                    const bool after = final || copied.empty() || copied.back().empty();
                    variant.files[given[i]] = test::joinLines(copied, terminator, after);
                }
                expectSameRun(convertCase(variant), reference, given);
                // The check too finds the same, however it reads the lines.
                EXPECT_EQ(test::checkTree(variant.files, c.document), test::checkTree(lf.files, c.document));
            }
        }
        if (::testing::Test::HasFailure()) return;
    }
}


TEST(ReadingProperties, TheSameTextInEveryUnicodeFormGivesTheSameRun) {
    int looked = 0;
    for (const Case& c : allCases()) {
        std::string text = c.files.at(c.document);
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        // Only text that is UTF-8 reads the same in every form (an ANSI
        // file's bytes mean code page 1252). A mark again right after the
        // first would start the text without a mark.
        if (isUtf16(text) || !isWellFormedUtf8(text) || text.rfind("\xEF\xBB\xBF", 0) == 0) continue;
        SCOPED_TRACE(c.name);
        ++looked;
        // The files it copies in the same form, those that are UTF-8.
        std::map<std::string, std::string> texts = {{c.document, text}};
        std::vector<std::string> given = {c.document};
        for (const std::string& name : textFilesBeside(c)) {
            const std::string& bytes = c.files.at(name);
            if (isUtf16(bytes) || !isWellFormedUtf8(bytes) || bytes.rfind("\xEF\xBB\xBF", 0) == 0) continue;
            texts[name] = bytes;
            given.push_back(name);
        }
        Case variant = c;
        auto inForm = [&](const std::function<std::string(const std::string&)>& form) {
            for (const auto& [name, bytes] : texts) variant.files[name] = form(bytes);
        };
        inForm([](const std::string& bytes) { return "\xEF\xBB\xBF" + bytes; });
        const TreeRun reference = convertCase(variant);
        for (const bool bigEndian : {false, true}) {
            SCOPED_TRACE(bigEndian ? "UTF-16 BE" : "UTF-16 LE");
            inForm([bigEndian](const std::string& bytes) { return test::utf16Of(bytes, bigEndian); });
            expectSameRun(convertCase(variant), reference, given);
        }
        // Without a mark, UTF-8 is told by its bytes; ASCII alone reads as
        // ANSI, which is the same bytes.
        inForm([](const std::string& bytes) { return bytes; });
        SCOPED_TRACE("UTF-8 without a mark");
        expectSameRun(convertCase(variant), reference, given);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(looked, 100);
}

TEST(ReadingProperties, TheCheckReadsAsTheConversionDoesWhateverTheReadsReturn) {
    for (const Case& c : allCases()) {
        SCOPED_TRACE(c.name);
        // The result is one string that ends with the exit code, as the "exit 0" in the last test
        // shows, so comparing strings covers what is said and how it ends.
        const std::string whole = test::checkTree(c.files, c.document, {}, true);
        EXPECT_EQ(test::checkTree(c.files, c.document, test::readsOfAtMost(1), true), whole);
        EXPECT_EQ(test::checkTree(c.files, c.document, test::readsOfRandomSize(13, 11), true), whole);
        if (::testing::Test::HasFailure()) return;
    }
}

// ---- the last line without a line end --------------------------------------

// Every keyword as the last line, with and without a line end after it:
// the same document, and --check says the same of both.
TEST(LastLine, EveryKeywordConvertsTheSameWithAndWithoutALineEnd) {
    for (const std::string& keyword : allKeywords()) {
        SCOPED_TRACE(keyword);
        // Once with an output named and once without, so the keyword ends a document of either
        // sort. Keywords that take an argument lack one in both forms.
        for (const std::string& before : {std::string("\\output\r\nout.rtf\r\nhello\r\n"), std::string("hello\r\n")}) {
            FileTree ended = {{"doc.txt", before + keyword + "\r\n"}};
            FileTree open = {{"doc.txt", before + keyword}};
            const TreeRun withEnd = test::runTree(ended, {{"doc.txt"}, {}, {}});
            const TreeRun withoutEnd = test::runTree(open, {{"doc.txt"}, {}, {}});
            expectSameRun(withoutEnd, withEnd, "doc.txt");
            EXPECT_EQ(test::checkTree(open, "doc.txt"), test::checkTree(ended, "doc.txt"));
        }
    }
}

TEST(LastLine, APageBreakWithoutALineEndIsAPageBreak) {
    const TreeRun run = test::runTree({{"doc.txt", "\\output\nout.rtf\nhello\n\\page"}}, {{"doc.txt"}, {}, {}});
    // Asserted because at() below throws when no output was written.
    ASSERT_EQ(run.exitCode, 0);
    const std::string& document = run.after.at("out.rtf");
    // The source uses LF and the output CR LF whatever came in. Only the tail is compared, which
    // leaves the header and prefix to other tests.
    const std::string end = "hello\r\n\\par\r\n\\page\r\n}\r\n";
    EXPECT_EQ(document.substr(document.size() - end.size()), end);
}

// ---- the check and the conversion agree ------------------------------------

// A document made only of what converts as its markup says (its output
// line at the start, or past the first look), and its document by a model
// of its own: --check finds nothing, and the conversion writes exactly that.
struct Model {
    // The start values are repeated here and not taken from FormatState, so a wrong default in the
    // program shows up as a difference. The random documents below change bold, size and colour;
    // the other fields stay as they start.
    bool underline = false, italic = false, bold = false;
    int font = 1;
    long size = 20;
    int color = 1;
    const char* alignment = "ql";
    std::string prefix() const {
        return std::string(underline ? "\\ul" : "\\ulnone") + (italic ? "\\i1" : "\\i0") + (bold ? "\\b1" : "\\b0") +
               "\\f" + std::to_string(font) + "\\fs" + std::to_string(size) + "\\cf" + std::to_string(color) + "\\" +
               alignment;
    }
};

std::string hexOfBytes(const std::string& bytes) { return test::hexOf(bytes); }

struct CleanCase {
    FileTree files;
    std::string expected;  // the output document
};

CleanCase cleanCase(unsigned seed) {
    std::mt19937 random(seed);
    CleanCase c;
    const std::vector<std::string> part = {"first part line", "second {\\i part} line", ""};
    c.files["part.txt"] = test::crlfLines(part);
    c.files["sub/"] = "";
    c.files["sub/part.txt"] = test::crlfLines({"from the folder"});
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";
    c.files["pic.png"] = png;
    std::vector<std::string> lines;
    Model model;
    std::string body;
    std::string local;
    auto line = [&](const std::string& text) { body += text + "\r\n"; };
    // One in four has its output line past the first look of a run.
    if (seed % 4 == 0) {
        for (int i = 0; i < 1500; ++i) {
            lines.push_back("Filler line " + std::to_string(i) + ", plain words before the line that names the output.");
            line(model.prefix());
            line(lines.back());
            line("\\par");
        }
    }
    lines.insert(lines.end(), {"\\output", "out.rtf"});
    const int count = std::uniform_int_distribution<int>(1, 60)(random);
    for (int i = 0; i < count; ++i) {
        const int what = static_cast<int>(random() % 12);
        if (what == 0) {
            lines.push_back("Plain words, " + std::to_string(i) + " of them: {\\b bold} and \\\\ a backslash.");
            line(model.prefix());
            line(lines.back());
            line("\\par");
        } else if (what == 1) {
            lines.insert(lines.end(), {"\\h" + std::to_string(1 + random() % 4)});
            model = Model{};
            model.bold = true;
            model.size = lines.back() == "\\h1" ? 28 : lines.back() == "\\h2" ? 24 : lines.back() == "\\h3" ? 20 : 16;
        } else if (what == 2) {
            lines.push_back("\\bold");
            model.bold = true;
        } else if (what == 3) {
            lines.push_back("\\color2");
            model.color = 2;
        } else if (what == 4 && model.size > 4) {
            lines.push_back("\\size--");
            model.size -= 2;
        } else if (what == 5) {
            lines.push_back("\\tab");
            body += "\\tab";
        } else if (what == 6) {
            const std::string breaks[] = {"\\line", "\\page", "\\par"};
            lines.push_back(breaks[random() % 3]);
            line(lines.back());
        } else if (what == 7) {
            lines.insert(lines.end(), {"\\include", "part.txt"});
            line(model.prefix());
            for (const std::string& copied : local.empty() ? part : std::vector<std::string>{"from the folder"}) {
                line(copied);
                line("\\line");
            }
        } else if (what == 8) {
            lines.insert(lines.end(), {"\\diagram", "part.txt"});
            line(model.prefix());
            model = Model{};
            model.size = 14;
            line(model.prefix());
            for (const std::string& copied : local.empty() ? part : std::vector<std::string>{"from the folder"}) {
                line(copied);
                line("\\line");
            }
        } else if (what == 9 && local.empty()) {
            lines.insert(lines.end(), {"\\minipic", "pic.png"});
            line(model.prefix());
            line("{\\pict\\pngblip\\picwgoal4252\\pichgoal3189 ");
            line(hexOfBytes(png) + "}");
            line(" ");
        } else if (what == 10) {
            local = local.empty() ? "sub/" : "";
            lines.insert(lines.end(), {"\\local", local});
        } else {
            lines.push_back("# a comment");
        }
    }
    static const std::vector<std::string> ends = {"\n", "\r\n", "\r"};
    c.files["doc.txt"] = test::joinLines(lines, pick(random, ends), random() % 2 == 0 || lines.back().empty());
    c.expected = test::rtfHeader() + body + "}\r\n";
    return c;
}

TEST(CheckAndConversion, ADocumentThatConvertsAsItsMarkupSaysIsCheckedSilently) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const CleanCase c = cleanCase(seed);
        // Every third seed runs with cut reads, for the conversion and the check alike. The other
        // side is spelled out as an empty std::function so that both sides of the conditional have
        // a common type.
        const auto cap = seed % 3 == 0 ? test::readsOfRandomSize(5, seed) : std::function<std::size_t(std::size_t)>{};
        const TreeRun run = test::runTree(c.files, {{"doc.txt"}, cap, {}});
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_TRUE(run.after.count("out.rtf"));
        EXPECT_EQ(run.after.at("out.rtf"), c.expected);
        // The whole answer is compared, so a single remark about any line of the document fails
        // the test, as does another exit code.
        EXPECT_EQ(test::checkTree(c.files, "doc.txt", cap), "doc.txt checked: nothing found\nexit 0");
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace kap
