// The command-line program's options: which argument lists are answered
// instead of converted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "app/version.h"

namespace kap {
namespace {

// Builds the CommandLine by hand, so the tests hand parseOptions exact argument boundaries with no
// shell splitting or unquoting in between. The count is taken from the vector and so agrees with
// it; a count of -1 cannot be made through this helper.
ProgramOptions optionsFor(const std::vector<std::string>& arguments, ProgramForm form = ProgramForm::commandLine) {
    CommandLine commandLine;
    commandLine.count = static_cast<std::int32_t>(arguments.size());
    commandLine.arguments = arguments;
    return parseOptions(commandLine, form);
}

TEST(Options, EachArgumentListAsksForOneThing) {
    struct Case {
        std::vector<std::string> arguments;
        ProgramAction action;
        // Compared only for convert and check; the rows for other actions leave it empty.
        std::string document;  // the document's path, for convert and check
        // These defaults fit a row that names a document without --sandbox, so only the rows that
        // differ spell them out.
        bool sandbox = false;
        bool given = true;
    };
    using enum ProgramAction;
    // An option counts only when spelt exactly and in its place; otherwise the arguments are
    // joined into one path. With --check, the number of arguments decides: {"--check",
    // "--format=json"} has one argument after --check, so that is the document, while a third
    // argument turns --format=json into the format. An unknown format such as xml makes the whole
    // list a path. A leading --sandbox is taken off first, and what follows is a path even when it
    // reads --lsp.
    const Case cases[] = {
        {{"--help"}, help, ""},
        {{"-h"}, help, ""},
        {{"--version"}, version, ""},
        {{}, convert, "", false, false},
        {{"doc.txt"}, convert, "doc.txt"},
        {{"my", " doc.txt"}, convert, "my doc.txt"},
        {{"./--help"}, convert, "./--help"},
        {{"--help", "extra"}, convert, "--helpextra"},
        {{"doc", "--help"}, convert, "doc--help"},
        {{"--version", "--help"}, convert, "--version--help"},
        {{"--HELP"}, convert, "--HELP"},
        {{"-help"}, convert, "-help"},
        {{"--h"}, convert, "--h"},
        {{"-H"}, convert, "-H"},
        {{"-v"}, convert, "-v"},
        {{"--help "}, convert, "--help "},
        {{"--version="}, convert, "--version="},
        {{"--"}, convert, "--"},
        {{""}, convert, ""},
        {{"/?"}, convert, "/?"},
        {{"--check", "doc.txt"}, check, "doc.txt"},
        {{"--check"}, convert, "--check"},
        {{"--check", "a", "b"}, convert, "--checkab"},
        {{"--check", "--format=json", "doc.txt"}, check, "doc.txt"},
        {{"--check", "--format=sarif", "doc.txt"}, check, "doc.txt"},
        {{"--check", "--format=text", "doc.txt"}, check, "doc.txt"},
        {{"--check", "--format=xml", "doc.txt"}, convert, "--check--format=xmldoc.txt"},
        {{"--check", "--format=JSON", "doc.txt"}, convert, "--check--format=JSONdoc.txt"},
        {{"--check", "--format", "doc.txt"}, convert, "--check--formatdoc.txt"},
        {{"--format=json", "--check", "doc.txt"}, convert, "--format=json--checkdoc.txt"},
        {{"--check", "--format=json"}, check, "--format=json"},
        {{"--check", "--format=json", "a", "b"}, convert, "--check--format=jsonab"},
        {{"--sandbox", "doc.txt"}, convert, "doc.txt", true},
        {{"--sandbox", "my", "doc.txt"}, convert, "mydoc.txt", true},
        {{"--sandbox"}, convert, "", true, false},
        {{"doc.txt", "--sandbox"}, convert, "doc.txt--sandbox"},
        {{"--lsp"}, languageServer, ""},
        {{"--lsp", "doc.txt"}, convert, "--lspdoc.txt"},
        {{"doc.txt", "--lsp"}, convert, "doc.txt--lsp"},
        {{"--sandbox", "--lsp"}, convert, "--lsp", true},
        {{"--LSP"}, convert, "--LSP"},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Brackets keep the boundaries visible in a failure: {"my", " doc.txt"} shows as [my][
        // doc.txt], which the joined path would hide.
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        const ProgramOptions options = optionsFor(c.arguments);
        EXPECT_EQ(options.action, c.action) << shown;
        if (c.action != convert && c.action != check) continue;
        EXPECT_EQ(options.document.path, c.document) << shown;
        EXPECT_EQ(options.document.sandbox, c.sandbox) << shown;
        // Tells an empty list from one empty argument: {} and {""} both give an empty path, but
        // only the second was given.
        EXPECT_EQ(options.document.given, c.given) << shown;
    }
}

// Windows takes its own "/?" for help too; the rest reads the same.
TEST(Options, TheWindowsProgramTakesSlashQuestionMarkForHelp) {
    EXPECT_EQ(optionsFor({"/?"}, ProgramForm::windows).action, ProgramAction::help);
    EXPECT_EQ(optionsFor({"--help"}, ProgramForm::windows).action, ProgramAction::help);
    EXPECT_EQ(optionsFor({"--check", "d.txt"}, ProgramForm::windows).action, ProgramAction::check);
    // As with --help, a second argument ends the special meaning, and the two join into a path.
    EXPECT_EQ(optionsFor({"/?", "x"}, ProgramForm::windows).document.path, "/?x");
    // The Windows program has no language server: "--lsp" names a document there, as it always did.
    EXPECT_EQ(optionsFor({"--lsp"}, ProgramForm::windows).action, ProgramAction::convert);
}

// Which form --check tells its findings in; the Windows program shows them
// in its box, for people, and takes a --format as part of a path.
TEST(Options, CheckTakesTheFormatForToolsOnTheCommandLineOnly) {
    EXPECT_EQ(optionsFor({"--check", "d.txt"}).checkFormat, CheckFormat::text);
    EXPECT_EQ(optionsFor({"--check", "--format=text", "d.txt"}).checkFormat, CheckFormat::text);
    EXPECT_EQ(optionsFor({"--check", "--format=json", "d.txt"}).checkFormat, CheckFormat::json);
    EXPECT_EQ(optionsFor({"--check", "--format=sarif", "d.txt"}).checkFormat, CheckFormat::sarif);
    // The same three arguments are a check with JSON findings in the command-line form.
    const ProgramOptions windows = optionsFor({"--check", "--format=json", "d.txt"}, ProgramForm::windows);
    EXPECT_EQ(windows.action, ProgramAction::convert);
    EXPECT_EQ(windows.document.path, "--check--format=jsond.txt");
}

// The Windows command line can hold no token at all (count -1): an empty
// path, given, as a document of no name.
TEST(Options, ACommandLineWithoutAnyTokenNamesAnEmptyDocument) {
    // Filled in directly because the count must disagree with the empty argument list.
    CommandLine commandLine;
    commandLine.count = -1;
    const ProgramOptions options = parseOptions(commandLine, ProgramForm::windows);
    EXPECT_EQ(options.action, ProgramAction::convert);
    // Unlike a count of 0, which the table above expects as not given.
    EXPECT_TRUE(options.document.given);
    EXPECT_EQ(options.document.path, "");
}

TEST(Options, VersionNamesTheReleaseAndTheProjectVersion) {
    EXPECT_EQ(versionText(), std::string("KAP R2011041210, version ") + KAP_VERSION + "\n");
}

TEST(Options, HelpSaysHowArgumentsJoinWhereTheOutputGoesAndTheExitCodes) {
    const std::string help = usageText(ProgramForm::commandLine);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(help.rfind("Usage: kap [DOCUMENT...]\n", 0), 0u) << help;
    for (const char* part : {"joined with nothing between them", "\\output", "current directory", "Exit status:\n  0  ",
                             "\n  1  The document did not reach its output", "./--help", "man kap",
                             "kap --sandbox [DOCUMENT...]",
                             "from the document's folder and must stay in it"}) {
        // Each part may stand anywhere; their order is not checked.
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    // Short enough for a terminal: no line past 79 columns.
    std::size_t start = 0;
    // Each pass measures one line and moves start just past its line end. For "ab\ncd\n", end is 2
    // and then 5, and start finishes at 6, the size of the text.
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
        // The line end itself is not counted, so 79 characters pass and 80 fail.
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    }
    // Also guards the loop above: text after the last line end would go unmeasured and leave start
    // short of the size.
    EXPECT_EQ(start, help.size()) << "the help ends with a line end";
}

}  // namespace
}  // namespace kap
