// The program entry: the command-line program's own options (--help,
// --version, --check DOCUMENT), else one conversion, and the process ends
// with its result.
#include <string_view>

#include "app/options.h"
#include "convert/check.h"
#include "convert/conversion_driver.h"
#include "host/host.h"

int main(int argc, char** argv) {
    kap::Host host = kap::platformHost(argc, argv);
#ifndef _WIN32
    // The Windows program has no console to answer on: there every argument
    // list names a document.
    kap::OptionAnswer answer = kap::answerOption(argc, argv);
    if (answer.answered) return kap::writeAnswer(answer);
    if (argc == 3 && std::string_view(argv[1]) == "--check") return kap::runCheck(host, argv[2]);
#endif
    return kap::run(host);
}
