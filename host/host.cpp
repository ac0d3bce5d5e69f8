/*
 * Looks up an argument, testing the index against both the count and the list's size.
 */
#include "host/host.h"

namespace kap {

std::string argument(const CommandLine& commandLine, std::int32_t i) {
    if (i < 0 || i >= commandLine.count || static_cast<std::size_t>(i) >= commandLine.arguments.size())
        return {};
    return commandLine.arguments[static_cast<std::size_t>(i)];
}

}  // namespace kap
