// The command-line program's options: which argument lists are answered
// instead of converted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "app/version.h"

namespace kap {
namespace {

OptionAnswer answerFor(const std::vector<const char*>& arguments) {
    std::vector<const char*> argv = arguments;
    argv.push_back(nullptr);
    return answerOption(static_cast<int>(arguments.size()), argv.data());
}

TEST(Options, OnlyALoneOptionIsAnswered) {
    struct Case {
        std::vector<const char*> arguments;
        bool answered;
    };
    const Case cases[] = {
        {{"kap", "--help"}, true},
        {{"kap", "-h"}, true},
        {{"kap", "--version"}, true},
        {{"kap"}, false},
        {{}, false},
        {{"kap", "doc.txt"}, false},
        {{"kap", "./--help"}, false},
        {{"kap", "--help", "extra"}, false},
        {{"kap", "doc", "--help"}, false},
        {{"kap", "--version", "--help"}, false},
        {{"kap", "--HELP"}, false},
        {{"kap", "-help"}, false},
        {{"kap", "--h"}, false},
        {{"kap", "-H"}, false},
        {{"kap", "-v"}, false},
        {{"kap", "--help "}, false},
        {{"kap", "--version="}, false},
        {{"kap", "--"}, false},
        {{"kap", ""}, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* argument : c.arguments) shown += std::string("[") + argument + "]";
        OptionAnswer answer = answerFor(c.arguments);
        EXPECT_EQ(answer.answered, c.answered) << shown;
        EXPECT_EQ(answer.text.empty(), !c.answered) << shown;
    }
}

TEST(Options, VersionNamesTheReleaseAndTheProjectVersion) {
    EXPECT_EQ(answerFor({"kap", "--version"}).text, std::string("KAP R2011041210, version ") + KAP_VERSION + "\n");
}

TEST(Options, HelpSaysHowArgumentsJoinWhereTheOutputGoesAndTheExitCodes) {
    const std::string help = answerFor({"kap", "--help"}).text;
    EXPECT_EQ(help, answerFor({"kap", "-h"}).text);
    EXPECT_EQ(help.rfind("Usage: kap DOCUMENT\n", 0), 0u) << help;
    for (const char* part : {"joined with nothing between them", "\\output", "current directory", "Exit status: 0",
                             "1 when its output", "./--help", "man kap", "kap --sandbox DOCUMENT",
                             "from the document's folder and must stay in it"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // Short enough for a terminal: no line past 79 columns.
    std::size_t start = 0;
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    }
    EXPECT_EQ(start, help.size()) << "the help ends with a line end";
}

}  // namespace
}  // namespace kap
