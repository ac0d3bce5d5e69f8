// The scan of a file: read once to its end, it gives the file's byte order
// mark and encoding, its line count and whether all of it is UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "input/byte_window.h"
#include "input/text_encoding.h"

namespace kap {

struct FileScan {
    std::int32_t lines = 0;
    FileEncoding encoding = FileEncoding::ansi;
    bool wellFormedUtf8 = false;  // every byte was UTF-8 (pure ASCII is); not asked of a file with a mark
};

// Reads the window, from the start of its freshly opened file, to its end.
// A file's lines are its terminators, plus the last line when the file does
// not end with one: counted block by block, without taking the lines one by
// one. The bytes past the mark are appended to `keep` unless it is null (and
// it is left empty for a UTF-16 file, which is decoded as it is read).
FileScan scanFile(ByteWindow& window, std::string* keep = nullptr);

}  // namespace kap
