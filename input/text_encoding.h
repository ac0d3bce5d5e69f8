// Which characters a file's bytes stand for, decided once per file from its
// whole content while its lines are counted:
//   1. EF BB BF at the start: UTF-8 (the mark is not part of line 1);
//   2. FF FE or FE FF at the start: UTF-16, little- or big-endian, decoded to
//      UTF-8 as it is read (the mark is not part of line 1);
//   3. otherwise UTF-8 when every byte sequence is well-formed UTF-8 and at
//      least one byte is 0x80 or above;
//   4. otherwise ANSI: the bytes as they are. A pure ASCII file reads the
//      same under every rule.
// Every rule of these bytes is written here once: the marks and their
// lengths, the one table of well-formed UTF-8 that the decision, the
// checker and the escaper all go by, and UTF-16 decoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// How many bytes the byte order mark of a file in `encoding` takes at its
// start: where its first line begins.
constexpr std::size_t byteOrderMarkLength(FileEncoding encoding) {
    switch (encoding) {
        case FileEncoding::utf8WithMark: return 3;
        case FileEncoding::utf16le:
        case FileEncoding::utf16be: return 2;
        case FileEncoding::ansi:
        case FileEncoding::utf8: return 0;
    }
    return 0;
}

// The encoding a byte order mark at the start of `data` announces, and the
// mark's length; ansi and 0 when there is none. Rule 3 is decided later.
struct ByteOrderMark {
    FileEncoding encoding = FileEncoding::ansi;
    std::size_t length = 0;
};
ByteOrderMark findByteOrderMark(const char* data, std::size_t size);

// ---- well-formed UTF-8 ----------------------------------------------------------

// Unicode's table of well-formed UTF-8, by the first byte of a sequence: how
// many continuation bytes follow it, and the range of the first of them (the
// others are always 80..BF). The ranges leave out overlong forms, surrogates
// and everything above U+10FFFF. A byte that starts no sequence of more than
// one byte (ASCII, a continuation byte, C0, C1, F5..FF) has no continuations
// and an empty range.
struct Utf8Lead {
    std::uint8_t continuations;
    std::uint8_t low;
    std::uint8_t high;
};

constexpr Utf8Lead classifyUtf8Lead(unsigned char byte) {
    if (byte < 0xC2) return {0, 1, 0};
    if (byte < 0xE0) return {1, 0x80, 0xBF};
    if (byte == 0xE0) return {2, 0xA0, 0xBF};  // no overlong three-byte forms
    if (byte == 0xED) return {2, 0x80, 0x9F};  // no surrogates
    if (byte < 0xF0) return {2, 0x80, 0xBF};
    if (byte == 0xF0) return {3, 0x90, 0xBF};  // no overlong four-byte forms
    if (byte < 0xF4) return {3, 0x80, 0xBF};
    if (byte == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
    return {0, 1, 0};
}

constexpr std::array<Utf8Lead, 256> makeUtf8LeadTable() {
    std::array<Utf8Lead, 256> table{};
    for (int byte = 0; byte < 256; ++byte) table[byte] = classifyUtf8Lead(static_cast<unsigned char>(byte));
    return table;
}

inline constexpr std::array<Utf8Lead, 256> utf8LeadTable = makeUtf8LeadTable();

inline Utf8Lead utf8Lead(unsigned char byte) { return utf8LeadTable[byte]; }

// The character of the well-formed UTF-8 sequence of 2 to 4 bytes that
// starts at `s` (of `size` bytes, at least 1), with its `length`; 0 and
// `length` 0 when none starts there: an ASCII byte, a byte that is no lead,
// a continuation out of its range, or a sequence cut by the end. Inline, as
// the escaper asks it for every character beyond ASCII.
inline char32_t decodeUtf8(const unsigned char* s, std::size_t size, std::size_t& length) {
    const Utf8Lead lead = utf8Lead(s[0]);
    length = 0;
    if (lead.continuations == 0 || size <= lead.continuations || s[1] < lead.low || s[1] > lead.high) return 0;
    // The lead's own bits: 5, 4 or 3 of them for sequences of 2, 3 or 4.
    char32_t c = (s[0] & (0x3Fu >> lead.continuations)) << 6 | (s[1] & 0x3Fu);
    if (lead.continuations >= 2) {
        if ((s[2] & 0xC0) != 0x80) return 0;
        c = c << 6 | (s[2] & 0x3Fu);
    }
    if (lead.continuations == 3) {
        if ((s[3] & 0xC0) != 0x80) return 0;
        c = c << 6 | (s[3] & 0x3Fu);
    }
    length = 1u + lead.continuations;
    return c;
}

// Whether a file's bytes are well-formed UTF-8, fed block by block; a
// sequence may be cut by a block's end and go on in the next one. Long runs
// are checked 32 or 16 bytes at a time where the processor can (asked once,
// at start); every form gives the same answer for every input and every cut.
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

// Whether the bytes checked so far are well-formed UTF-8 with no sequence
// cut off at their end (pure ASCII is, and so is nothing).
inline bool endsWellFormed(const Utf8Check& check) { return check.wellFormed && check.continuationsLeft == 0; }

// Whether `text` is well-formed UTF-8 whole (pure ASCII is, and so is
// nothing): a line of an ANSI file that could have been meant as UTF-8.
bool isWellFormedUtf8(std::string_view text);

// The same check, which also gives the index of the first NUL, LF or CR in
// `data` (`size` when there is none): one pass over the bytes where the
// processor has AVX2, the check and then the search elsewhere. The line
// reader asks it for each block it reads, so a long line is not searched
// again.
std::size_t checkUtf8FindingTerminator(Utf8Check& check, const char* data, std::size_t size);

// One form of the check (and of the check that finds the terminator), for
// the tests that hold the forms against each other.
struct Utf8CheckForm {
    const char* name;
    void (*check)(Utf8Check& check, const char* data, std::size_t size);
    std::size_t (*checkFinding)(Utf8Check& check, const char* data, std::size_t size);
};
// Every form this build and processor can run, the portable one first.
std::vector<Utf8CheckForm> utf8CheckForms();

// Appends the UTF-8 form of `codePoint` (at most U+10FFFF, no surrogate).
void appendUtf8(std::string& text, char32_t codePoint);

inline constexpr char32_t replacementCharacter = 0xFFFD;

// ---- UTF-16 ---------------------------------------------------------------------

struct Utf16Line {
    std::size_t consumed = 0;
    bool ended = false;
};
// Decodes the UTF-16 bytes at `data` (big-endian when `bigEndian`) to UTF-8
// appended to `out` (when not null), up to and including the first line
// terminator: U+0000, U+000A, U+000D, or U+000D U+000A (one terminator),
// which is consumed but not appended. `ended` tells whether a terminator was
// taken. Unless `atEnd` (no more bytes follow `data` in the file), it stops,
// unconsumed, before anything whose meaning depends on bytes not yet there:
// an odd last byte, a high surrogate as the last unit, a U+000D as the last
// unit. At the end: an odd last byte is U+FFFD, a lone surrogate (high or
// low) is U+FFFD, a U+000D ends the line. A unit that is no part of a valid
// surrogate pair is U+FFFD wherever it stands.
Utf16Line decodeUtf16Line(const char* data, std::size_t size, bool bigEndian, bool atEnd, std::string* out);

}  // namespace kap
