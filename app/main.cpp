// The program entry: the platform's host, then the program as its options
// ask, and the process ends with its result.
#include "app/options.h"
#include "host/host.h"
#ifndef _WIN32
#include "lsp/server.h"
#endif

int main(int argc, char** argv) {
    kap::Host host = kap::platformHost(argc, argv);
#ifdef _WIN32
    return kap::runProgram(host, kap::ProgramForm::windows);
#else
    return kap::runProgram(host, kap::ProgramForm::commandLine, kap::runLanguageServer);
#endif
}
