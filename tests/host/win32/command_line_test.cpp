// The Windows command-line splitter, on every platform: it is pure text work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/win32/command_line.h"

namespace kap {
namespace {

struct SplitCase {
    std::string raw;
    std::int32_t count;
    std::vector<std::string> arguments;
};

// Q stands for a double quote in the names of the cases; the texts are literal.
const std::vector<SplitCase> splitCases = {
    {"prog", 0, {}},
    {"prog a b", 2, {"a", "b"}},
    {"prog  a   b ", 2, {"a", "b"}},
    {"\"C:\\Program Files\\prog.exe\" \"C:\\My Docs\\x.txt\"", 1, {"C:\\My Docs\\x.txt"}},
    {"prog C:\\My Docs\\x.txt", 2, {"C:\\My", "Docs\\x.txt"}},
    {"prog \"a\"b", 2, {"a", "b"}},
    {"prog a\"b c\"", 2, {"a\"b", "c\""}},
    {"prog \"\"", 1, {""}},
    {"prog \"\" x", 2, {"", "x"}},
    {"prog \"abc", 1, {"abc"}},
    {"prog \"", 1, {""}},
    {"prog a\tb", 1, {"a\tb"}},
    {"prog \"a\\\"b\"", 2, {"a\\", "b\""}},
    {"\"prog\"arg", 1, {"arg"}},
    {"C:\\Program Files\\prog.exe", 1, {"Files\\prog.exe"}},
    {"", -1, {}},
    {"   ", -1, {}},
    // Further cases that a splitter can get wrong.
    {"prog \"my doc.txt\"", 1, {"my doc.txt"}},
    {"prog my doc.txt", 2, {"my", "doc.txt"}},
    {"prog \"\"\"\"", 2, {"", ""}},
    {"prog \"a b\"\"c d\"", 2, {"a b", "c d"}},
    {"prog \"  \"", 1, {"  "}},
    {"  prog", 0, {}},
    {"prog \xe9t\xe9", 1, {"\xe9t\xe9"}},
};

TEST(SplitCommandLine, TableOfCommandLines) {
    for (const SplitCase& c : splitCases) {
        SCOPED_TRACE("raw command line: [" + c.raw + "]");
        CommandLine commandLine = splitCommandLine(c.raw);
        EXPECT_EQ(commandLine.count, c.count);
        EXPECT_EQ(commandLine.arguments, c.arguments);
        for (std::int32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(argument(commandLine, i), c.arguments[static_cast<std::size_t>(i)]);
    }
}

TEST(SplitCommandLine, ArgumentAtTheCountIsEmpty) {
    // Includes tables whose last argument is not empty, so an off-by-one
    // argument() would hand it out again at the count.
    for (const SplitCase& c : splitCases) {
        SCOPED_TRACE("raw command line: [" + c.raw + "]");
        CommandLine commandLine = splitCommandLine(c.raw);
        EXPECT_EQ(argument(commandLine, commandLine.count), "");
        EXPECT_EQ(argument(commandLine, commandLine.count + 1), "");
    }
}

TEST(SplitCommandLine, ArgumentsJoinedAsTheDriverJoinsThem) {
    CommandLine commandLine = splitCommandLine("kap.exe my doc.txt");
    std::string joined;
    for (std::int32_t i = 0; i < commandLine.count; ++i) joined += argument(commandLine, i);
    EXPECT_EQ(joined, "mydoc.txt");
}

}  // namespace
}  // namespace kap
