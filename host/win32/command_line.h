// The raw command line of a Windows process, split into arguments. Windows
// hands a program one text; this is how KAP cuts it into tokens: only the
// space separates, a double quote opens a token that runs to the next double
// quote (no escapes), and an empty pair of quotes is a token of its own.
#pragma once

#include <string_view>

#include "host/host.h"

namespace kap {

// The tokens after the first one (the program's own path). `count` is the
// number of tokens minus one, so a text without any token gives -1. Cannot fail.
CommandLine splitCommandLine(std::string_view raw);

}  // namespace kap
