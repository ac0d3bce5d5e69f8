// The program entry: one conversion, then the process ends with its result.
// `kap --check DOCUMENT` checks the document instead and converts nothing;
// the Windows program has no standard error to report on, and converts.
#include <string_view>

#include "convert/check.h"
#include "convert/conversion_driver.h"
#include "host/host.h"

int main(int argc, char** argv) {
    kap::Host host = kap::platformHost(argc, argv);
#ifndef _WIN32
    if (argc == 3 && std::string_view(argv[1]) == "--check") return kap::runCheck(host, argv[2]);
#endif
    return kap::run(host);
}
