// The lines of a UTF-16 file, decoded to UTF-8 as they are taken from a
// window (little- or big-endian, past the file's mark).
#pragma once

#include <cstdint>
#include <string>

#include "input/byte_window.h"

namespace kap {

// Takes one line and its terminator; appends its UTF-8 to `line` unless it
// is null.
void takeLine16(ByteWindow& window, bool bigEndian, std::string* line);

// The lines of the rest of the file, up to `most`, counted the same way.
std::uint64_t countLines16(ByteWindow& window, bool bigEndian, std::uint64_t most);

}  // namespace kap
