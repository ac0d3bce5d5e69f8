#include "app/options.h"

#include <cstdio>
#include <string_view>

#include "app/version.h"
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

}  // namespace

OptionAnswer answerOption(int argc, const char* const* argv) {
    OptionAnswer answer;
    if (argc != 2 || argv[1] == nullptr) return answer;
    const std::string_view only = argv[1];
    if (only == "--help" || only == "-h") {
        answer.answered = true;
        answer.text = usage;
    } else if (only == "--version") {
        answer.answered = true;
        answer.text = std::string("KAP ") + releaseTag + ", version " + KAP_VERSION + "\n";
    }
    return answer;
}

int writeAnswer(const OptionAnswer& answer) {
    bool written = std::fwrite(answer.text.data(), 1, answer.text.size(), stdout) == answer.text.size();
    written = std::fflush(stdout) == 0 && written;
    return written ? 0 : 1;
}

}  // namespace kap
