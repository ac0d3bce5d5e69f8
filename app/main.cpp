// The program entry: one conversion, then the process ends with its result.
#include "convert/conversion_driver.h"
#include "host/host.h"

int main(int argc, char** argv) {
    kap::Host host = kap::platformHost(argc, argv);
    return kap::run(host);
}
