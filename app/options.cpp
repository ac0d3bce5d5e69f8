/*
 * Turns a raw argument list into one decision and then carries that decision out through the host.
 * parseOptions is pure: it tests the exact option forms from the narrowest up and lets whatever
 * matches none of them fall through to a conversion, so a mistyped option becomes a document path
 * and not an error. runProgram initialises the host, parses, and hands the resulting
 * ProgramOptions to a single action whose result becomes the exit code. The two usage texts are
 * plain constants, picked by the same ProgramForm that decides which options are recognised.
 */
#include "app/options.h"

#include "app/version.h"
#include "convert/check.h"
#include "convert/conversion_driver.h"

namespace kap {
namespace {

// The summary of docs/kap.1, the reference: its usage lines are the page's
// synopsis, its options the page's, its exit status the page's words
// (tests/docs/run holds them to the page).
constexpr const char* usage =
    "Usage: kap [DOCUMENT...]\n"
    "       kap --sandbox [DOCUMENT...]\n"
    "       kap --check [--format=FORMAT] DOCUMENT\n"
    "       kap --lsp\n"
    "       kap --help | -h\n"
    "       kap --version\n"
    "Converts a KAP markup document into one RTF document.\n"
    "\n"
    "All arguments are joined with nothing between them into the document's\n"
    "path: \"kap my doc.txt\" reads mydoc.txt, so quote a path with blanks.\n"
    "Without an argument KAP asks for the path on the terminal (and converts\n"
    "nothing when standard input is not a terminal).\n"
    "\n"
    "The RTF file is the one named on the line after the document's first\n"
    "\\output line (line 1 when there is none). Every path, the output's too,\n"
    "counts from the current directory, not from the document's folder.\n"
    "Text lines are RTF as they stand. A file is read as UTF-8 or UTF-16 when it\n"
    "starts with a byte order mark, as UTF-8 when all of it is UTF-8 with some\n"
    "byte beyond ASCII: then its text is written as \\'hh and \\uN ?. Any other\n"
    "file is ANSI (code page 1252), its bytes copied as they are.\n"
    "\n"
    "Messages go to standard error: the closing message, and for each file that\n"
    "cannot be opened or read a line \"kap: PATH: REASON\" (with --sandbox, a\n"
    "refused one is \"PATH: REASON, refused\"). Control characters in them,\n"
    "bytes that are not well-formed UTF-8 and the characters that turn or hide\n"
    "text are shown as escapes (\\033, \\t, \\x9b, \\u202e).\n"
    "\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the release and the version and exit\n"
    "      --sandbox DOCUMENT\n"
    "                    for a document from someone else: every path counts\n"
    "                    from the document's folder and must stay in it; a path\n"
    "                    that leaves it (by \"..\", a symbolic link or an absolute\n"
    "                    path), a device and anything but a regular file are\n"
    "                    refused: a refused file is read as a missing one, a\n"
    "                    refused output is not written\n"
    "      --check DOCUMENT\n"
    "                    read DOCUMENT and every file it names as a conversion\n"
    "                    would, write nothing, and list what will go wrong on\n"
    "                    standard error as PATH:LINE[:COLUMN]: warning|error: TEXT\n"
    "                    (at most 100 findings of a kind, the summary counts the\n"
    "                    rest)\n"
    "      --format=FORMAT\n"
    "                    after --check: text (the default), or json or sarif\n"
    "                    (SARIF 2.1.0), one document on standard output for tools\n"
    "      --lsp         be a language server (LSP 3.17) for an editor, on standard\n"
    "                    input and output: what --check finds as you type, the\n"
    "                    keyword or path under the cursor explained, keywords and\n"
    "                    paths completed, the outline and the links; paths count\n"
    "                    from the editor's workspace folder; writes no file\n"
    "--help, -h, --version and --lsp are options only as the whole argument list,\n"
    "--sandbox only first, --check only with exactly one document (and a\n"
    "--format= between them); a file named --help is ./--help.\n"
    "\n"
    "Exit status:\n"
    "  0  The document was written, an option was answered, or no document was\n"
    "     named. A file that \\include, \\diagram or a picture names and that\n"
    "     cannot be opened is no failure. With --check: nothing found. With\n"
    "     --lsp: the editor asked it to shut down before it ended.\n"
    "  1  The document did not reach its output completely: the output could\n"
    "     not be opened, written or put in place; the document could not be\n"
    "     opened or names no output; or a file already opened for reading failed\n"
    "     to read, turned out shorter than when it was counted or opened,\n"
    "     changed while it was being read, or went away after it was counted.\n"
    "     Or an option's answer could not be written. With --check: warnings\n"
    "     only. With --lsp: it ended without being asked to shut down.\n"
    "  2  With --check: an error (the document cannot be read, or its output\n"
    "     cannot be written), or the JSON or SARIF could not be written.\n"
    "\n"
    "The markup, every keyword: man kap, or README.md in share/doc/kap of the\n"
    "installation.\n";

// Shown in a message box, which breaks the lines itself: a line end only
// where a paragraph ends.
constexpr const char* windowsUsage =
    "kap.exe turns a KAP markup document into one RTF document.\n"
    "\n"
    "Drop the document on kap.exe, or start kap.exe without one and choose the document in the dialog. In a "
    "command window: kap.exe \"my document.txt\" (quotes keep the blanks).\n"
    "\n"
    "The RTF file is the one named on the line after the document's first \\output line (line 1 when there is "
    "none). A relative path there counts from the current folder, not from the document's folder. The closing "
    "message names the file it wrote with its full path.\n"
    "\n"
    "kap.exe --sandbox DOCUMENT, for a document from someone else: every path it names counts from the "
    "document's folder and must stay in it; anything else (a way out, a device, another drive) is refused.\n"
    "\n"
    "kap.exe --check DOCUMENT lists in one message what will go wrong, and writes nothing.\n"
    "\n"
    "kap.exe --help (or -h, or /?) shows this, kap.exe --version the version.\n"
    "\n"
    "A message with a warning sign names a file that could not be read, and why. One with a red sign says that "
    "the document was not written, which file failed and why; the previous document stays as it was. The "
    "markup: README.txt beside kap.exe.\n";

}  // namespace

// The result depends on the argument count as much as on the words. Each early return needs an
// exact count, so "--check" alone, or "--version x", reaches the joining at the end and is
// converted as the path "--check" or "--versionx". A new option needs the same kind of exact test,
// or it takes over argument lists that name documents today.
ProgramOptions parseOptions(const CommandLine& commandLine, ProgramForm form) {
    ProgramOptions options;
    // Fetched before the count is looked at, so argument() is also called for an index the command
    // line may not have, as happens again below with index 1.
    const std::string first = argument(commandLine, 0);
    if (commandLine.count == 1) {
        // "/?" is tested together with the form because on the command line it has to remain a
        // path.
        if (first == "--help" || first == "-h" || (form == ProgramForm::windows && first == "/?")) {
            options.action = ProgramAction::help;
            return options;
        }
        if (first == "--version") {
            options.action = ProgramAction::version;
            return options;
        }
        // In the Windows form a lone "--lsp" is not matched here and goes on to become a document
        // path.
        if (first == "--lsp" && form == ProgramForm::commandLine) {
            options.action = ProgramAction::languageServer;
            return options;
        }
    }
    // With two arguments the second is the document whatever it looks like: "--check
    // --format=json" checks a file named "--format=json", and "--check --help" one named "--help".
    // checkFormat keeps its default, text.
    if (commandLine.count == 2 && first == "--check") {
        options.action = ProgramAction::check;
        options.document.given = true;
        options.document.path = argument(commandLine, 1);
        return options;
    }
    // The forms for tools are the command line's: the Windows program shows
    // its findings in a box, for people.
    if (const std::string format = argument(commandLine, 1);
        form == ProgramForm::commandLine && commandLine.count == 3 && first == "--check" &&
        format.starts_with(checkFormatOption) &&
        parseCheckFormat(std::string_view(format).substr(checkFormatOption.size()), options.checkFormat)) {
        // Reached only when all the tests passed, and their order matters. starts_with comes
        // before substr, which throws when its start lies past the end of the string, and the
        // parse comes last, so checkFormat is handed out for writing only when the rest of the
        // form fits. For "--check --format=json a.txt" the nine characters of "--format=" are cut
        // off and "json" is parsed. A format that does not parse falls through, and the list is
        // converted as one joined path.
        options.action = ProgramAction::check;
        options.document.given = true;
        options.document.path = argument(commandLine, 2);
        return options;
    }
    // A command line without any token (count -1) joins no argument: an
    // empty path, given all the same.
    const std::int32_t from = first == sandboxOption ? 1 : 0;
    // from is both the index of the first path argument and the sandbox flag. Only the first
    // argument counts: "a.txt --sandbox" is the path "a.txt--sandbox", and "--sandbox --check
    // a.txt" is a sandboxed conversion of "--checka.txt".
    options.document.sandbox = from == 1;
    // Compares for inequality, not for greater, so that count -1 still counts as given. Count 0,
    // and count 1 with "--sandbox" alone, leave nothing after from and give false.
    options.document.given = commandLine.count != from;
    // For "--sandbox my doc.txt" the count is 3 and from is 1, so the loop appends "my" and
    // "doc.txt" to give "mydoc.txt". With count -1 it does not run at all.
    for (std::int32_t i = from; i < commandLine.count; ++i) options.document.path += argument(commandLine, i);
    return options;
}

std::string usageText(ProgramForm form) { return form == ProgramForm::windows ? windowsUsage : usage; }

// Starting from a std::string makes each + a concatenation, which string literals alone would not
// allow.
std::string versionText() { return std::string("KAP ") + releaseTag + ", version " + KAP_VERSION + "\n"; }

// host is borrowed for the whole run and passed on to the action. languageServer may be null and
// is called only after a test for that.
int runProgram(Host& host, ProgramForm form, LanguageServerEntry languageServer) {
    host.initHost();
    const ProgramOptions options = parseOptions(host.commandLineArguments(), form);
    switch (options.action) {
        // The exit code reports whether the answer was shown, so a script sees 1 when showAnswer
        // returns false.
        case ProgramAction::help: return host.showAnswer(usageText(form)) ? 0 : 1;
        case ProgramAction::version: return host.showAnswer(versionText()) ? 0 : 1;
        // The results of the check and of the conversion are returned unchanged, so their exit
        // codes are decided there and not here.
        case ProgramAction::check: return runCheckIn(host, options.document.path, options.checkFormat, KAP_VERSION);
        // Also taken when no document was given: document.given travels along, and this switch
        // does not look at it.
        case ProgramAction::convert: return convertDocument(host, options.document);
        case ProgramAction::languageServer:
            // parseOptions yields this action only for the command-line form, so the null case
            // needs a caller that passes that form without a server.
            if (languageServer != nullptr) return languageServer(host);
            host.showAnswer("kap: this program has no language server\n");
            // Returned whether or not the message could be shown, unlike the help and version
            // answers.
            return 2;
    }
    // Every enumerator returns inside the switch, so only a value outside ProgramAction gets here.
    // A new action without its own case would end with 1.
    return 1;
}

}  // namespace kap
