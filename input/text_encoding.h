// Which characters a file's bytes stand for, decided once per file from its
// whole content while its lines are counted:
//   1. EF BB BF at the start: UTF-8 (the mark is not part of line 1);
//   2. FF FE or FE FF at the start: UTF-16, little- or big-endian, decoded to
//      UTF-8 as it is read (the mark is not part of line 1);
//   3. otherwise UTF-8 when every byte sequence is well-formed UTF-8 and at
//      least one byte is 0x80 or above;
//   4. otherwise ANSI: the bytes as they are. A pure ASCII file reads the
//      same under every rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

namespace kap {

enum class FileEncoding : std::uint8_t { ansi, utf8, utf8WithMark, utf16le, utf16be };

// Unicode files' lines are held as UTF-8; ANSI files' as their bytes.
inline TextEncoding textEncoding(FileEncoding encoding) {
    return encoding == FileEncoding::ansi ? TextEncoding::ansi : TextEncoding::unicode;
}

inline bool isUtf16(FileEncoding encoding) {
    return encoding == FileEncoding::utf16le || encoding == FileEncoding::utf16be;
}

// The encoding a byte order mark at the start of `data` announces, and the
// mark's length; ansi and 0 when there is none. Rule 3 is decided later.
struct ByteOrderMark {
    FileEncoding encoding = FileEncoding::ansi;
    std::size_t length = 0;
};
ByteOrderMark findByteOrderMark(const char* data, std::size_t size);

// The length of the mark a file of `encoding` starts with (0 without one):
// where its first line starts.
std::size_t byteOrderMarkLength(FileEncoding encoding);

// Whether a file's bytes are well-formed UTF-8 (Unicode's table: no overlong
// forms, no surrogates, nothing above U+10FFFF), fed block by block; a
// sequence may be cut by a block's end and go on in the next one. ASCII is
// skipped sixteen bytes at a time.
struct Utf8Check {
    bool wellFormed = true;
    bool sawHighByte = false;
    std::uint8_t continuationsLeft = 0;  // of the sequence in progress
    std::uint8_t low = 0x80;             // the range of its next byte
    std::uint8_t high = 0xBF;
};
void checkUtf8(Utf8Check& check, const char* data, std::size_t size);
// At the end of the file: a sequence still in progress was cut off.
bool isUtf8(const Utf8Check& check);

// Whether `text` is well-formed UTF-8 as a whole (ASCII alone is).
bool isWellFormedUtf8(std::string_view text);

// Appends the UTF-8 form of `codePoint` (at most U+10FFFF, no surrogate).
void appendUtf8(std::string& text, char32_t codePoint);

inline constexpr char32_t replacementCharacter = 0xFFFD;

}  // namespace kap
