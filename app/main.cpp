// The program entry: the command-line program's own options, else one
// conversion, and the process ends with its result.
#include "app/options.h"
#include "convert/conversion_driver.h"
#include "host/host.h"

int main(int argc, char** argv) {
#ifndef _WIN32
    // The Windows program has no console to answer on: there every argument
    // list names a document.
    kap::OptionAnswer answer = kap::answerOption(argc, argv);
    if (answer.answered) return kap::writeAnswer(answer);
#endif
    kap::Host host = kap::platformHost(argc, argv);
    return kap::run(host);
}
