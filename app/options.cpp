#include "app/options.h"

#include <cstdio>
#include <string_view>

#include "app/version.h"
#include "convert/check.h"
#include "convert/conversion_driver.h"

namespace kap {
namespace {

constexpr const char* usage =
    "Usage: kap DOCUMENT\n"
    "       kap --sandbox DOCUMENT\n"
    "       kap --check DOCUMENT\n"
    "Converts a KAP markup document into one RTF document.\n"
    "\n"
    "All arguments are joined with nothing between them into the document's\n"
    "path: \"kap my doc.txt\" reads mydoc.txt, so quote a path with blanks.\n"
    "Without an argument KAP asks for the path on the terminal (and does\n"
    "nothing when standard input is not a terminal).\n"
    "\n"
    "The RTF file is the one named on the line after the document's first\n"
    "\\output line (line 1 when there is none). Every path, the output's too,\n"
    "counts from the current directory, not from the document's folder.\n"
    "The closing message goes to standard error.\n"
    "\n"
    "With --sandbox first, for a document from someone else, every path counts\n"
    "from the document's folder and must stay in it: a path that leaves it (by\n"
    "\"..\", a symbolic link or an absolute path), a device and anything but a\n"
    "regular file are refused, each with a line on standard error. A refused\n"
    "file is read as a missing one; a refused output is not written (exit 1).\n"
    "\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the release and the version and exit\n"
    "      --check DOCUMENT\n"
    "                    read DOCUMENT and every file it names as a conversion\n"
    "                    would, write nothing, and list what will go wrong on\n"
    "                    standard error as PATH:LINE: warning|error: TEXT\n"
    "Each is an option only as the whole argument list (--check with exactly\n"
    "one document); a file named --help is ./--help.\n"
    "\n"
    "Exit status: 0 when the document was written; 1 when its output could not\n"
    "be opened or written completely, or a file already opened for reading\n"
    "failed to read. With --check: 0 nothing found, 1 warnings only, 2 an\n"
    "error (the document cannot be read or its output cannot be written).\n"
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

ProgramOptions parseOptions(const CommandLine& commandLine, ProgramForm form) {
    ProgramOptions options;
    const std::string first = argument(commandLine, 0);
    if (commandLine.count == 1) {
        if (first == "--help" || first == "-h" || (form == ProgramForm::windows && first == "/?")) {
            options.action = ProgramAction::help;
            return options;
        }
        if (first == "--version") {
            options.action = ProgramAction::version;
            return options;
        }
    }
    if (commandLine.count == 2 && first == "--check") {
        options.action = ProgramAction::check;
        options.document.given = true;
        options.document.path = argument(commandLine, 1);
        return options;
    }
    // A command line without any token (count -1) joins no argument: an
    // empty path, given all the same.
    const std::int32_t from = first == sandboxOption ? 1 : 0;
    options.document.sandbox = from == 1;
    options.document.given = commandLine.count != from;
    for (std::int32_t i = from; i < commandLine.count; ++i) options.document.path += argument(commandLine, i);
    return options;
}

std::string usageText(ProgramForm form) { return form == ProgramForm::windows ? windowsUsage : usage; }

std::string versionText() { return std::string("KAP ") + releaseTag + ", version " + KAP_VERSION + "\n"; }

int runProgram(Host& host, ProgramForm form) {
    host.initHost();
    const ProgramOptions options = parseOptions(host.commandLineArguments(), form);
    switch (options.action) {
        case ProgramAction::help: return host.showAnswer(usageText(form)) ? 0 : 1;
        case ProgramAction::version: return host.showAnswer(versionText()) ? 0 : 1;
        case ProgramAction::check: return runCheck(host, options.document.path);
        case ProgramAction::convert: return convertDocument(host, options.document);
    }
    return 1;
}

}  // namespace kap
