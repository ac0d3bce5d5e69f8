#include "rtf/rtf_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "input/text_encoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KAP_HAVE_AVX2_FORM 1
#endif

namespace kap {
namespace {

// ---- the table of code page 1252 ----------------------------------------------

// Code page 1252's characters beyond ASCII that are not its own byte as a
// code point (A0..FF are).
struct Cp1252Special {
    char16_t character;
    std::uint8_t byte;
};
constexpr Cp1252Special cp1252Specials[] = {
    {0x20AC, 0x80},  // €
    {0x201A, 0x82},  // ‚
    {0x0192, 0x83},  // ƒ
    {0x201E, 0x84},  // „
    {0x2026, 0x85},  // …
    {0x2020, 0x86},  // †
    {0x2021, 0x87},  // ‡
    {0x02C6, 0x88},  // ˆ
    {0x2030, 0x89},  // ‰
    {0x0160, 0x8A},  // Š
    {0x2039, 0x8B},  // ‹
    {0x0152, 0x8C},  // Œ
    {0x017D, 0x8E},  // Ž
    {0x2018, 0x91},  // ‘
    {0x2019, 0x92},  // ’
    {0x201C, 0x93},  // “
    {0x201D, 0x94},  // ”
    {0x2022, 0x95},  // •
    {0x2013, 0x96},  // –
    {0x2014, 0x97},  // —
    {0x02DC, 0x98},  // ˜
    {0x2122, 0x99},  // ™
    {0x0161, 0x9A},  // š
    {0x203A, 0x9B},  // ›
    {0x0153, 0x9C},  // œ
    {0x017E, 0x9E},  // ž
    {0x0178, 0x9F},  // Ÿ
};

// The code page 1252 byte of every character up to U+FFFF, 0 where it has
// none, in pages of 256 characters: the characters of 1252 lie on five
// pages (00, 01, 02, 20, 21), every other page is the empty page 0.
struct Cp1252Table {
    std::array<std::uint8_t, 256> pageOf{};
    std::array<std::array<std::uint8_t, 256>, 6> pages{};
};

constexpr Cp1252Table makeCp1252Table() {
    Cp1252Table table{};
    std::uint8_t used = 1;
    auto set = [&](char16_t c, std::uint8_t byte) {
        std::uint8_t& page = table.pageOf[c >> 8];
        if (page == 0) page = used++;
        table.pages[page][c & 0xFF] = byte;
    };
    for (unsigned c = 0xA0; c <= 0xFF; ++c) set(static_cast<char16_t>(c), static_cast<std::uint8_t>(c));
    for (const Cp1252Special& special : cp1252Specials) set(special.character, special.byte);
    return table;
}

constexpr Cp1252Table cp1252Table = makeCp1252Table();

constexpr std::uint8_t cp1252ByteOf(char32_t c) { return cp1252Table.pages[cp1252Table.pageOf[c >> 8]][c & 0xFF]; }

// ---- one character ----------------------------------------------------------

constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr char* putByte(char* out, std::uint8_t byte) {
    out[0] = '\\';
    out[1] = '\'';
    out[2] = hexDigits[byte >> 4];
    out[3] = hexDigits[byte & 15];
    return out + 4;
}

// The two digits of `pair` (below 100) at `at`: one move of two bytes when
// the program runs (two single stores cost the escaper more instructions),
// a character at a time when the table is made, at compile time.
constexpr void putDigitPair(char* at, unsigned pair) { std::char_traits<char>::copy(at, digitPairs + 2 * pair, 2); }

// "\uN ?" with N the unit as a signed 16-bit number.
constexpr char* putUnit(char* out, char32_t unit) {
    *out++ = '\\';
    *out++ = 'u';
    unsigned value = unit;
    if (unit >= 0x8000) {
        *out++ = '-';
        value = 0x10000 - unit;
    }
    // At most five digits, written from the back two at a time.
    const std::size_t count = value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : value < 10000 ? 4 : 5;
    char* at = out + count;
    while (value >= 100) {
        at -= 2;
        putDigitPair(at, value % 100);
        value /= 100;
    }
    if (value >= 10)
        putDigitPair(at - 2, value);
    else
        at[-1] = static_cast<char>('0' + value);
    out += count;
    out[0] = ' ';
    out[1] = '?';
    return out + 2;
}

// The escapes of the characters of two bytes, U+0080 to U+07FF (Latin
// letters, Greek, Cyrillic, Hebrew, Arabic: most text beyond ASCII), made
// once: each at most eight bytes, written whole.
struct ShortEscape {
    char text[8];
    std::uint8_t length;
};

constexpr std::size_t shortEscapeCount = 0x800 - 0x80;

constexpr std::array<ShortEscape, shortEscapeCount> makeShortEscapes() {
    std::array<ShortEscape, shortEscapeCount> table{};
    for (char32_t c = 0x80; c < 0x800; ++c) {
        ShortEscape& escape = table[c - 0x80];
        const std::uint8_t byte = cp1252ByteOf(c);
        char* const out = byte != 0 ? putByte(escape.text, byte) : putUnit(escape.text, c);
        escape.length = static_cast<std::uint8_t>(out - escape.text);
    }
    return table;
}

constexpr std::array<ShortEscape, shortEscapeCount> shortEscapes = makeShortEscapes();

// The escapes of the UTF-16 units of the characters of three and four
// bytes, U+0800 to U+FFFF (the surrogates among them, for the characters
// beyond U+FFFF), each made the first time it is met: a text uses few of
// them, and making one takes more than copying it. Sixteen bytes each,
// copied whole; the table is zero, and takes no memory, until a unit is
// met. (The converter runs on one thread.)
struct UnitEscape {
    char text[15];
    std::uint8_t length;  // 0: not made yet
};

constexpr char32_t firstUnitEscape = 0x800;

UnitEscape unitEscapes[0x10000 - firstUnitEscape];

[[gnu::noinline]] const UnitEscape& makeUnitEscape(char32_t unit) {
    UnitEscape& escape = unitEscapes[unit - firstUnitEscape];
    const std::uint8_t byte = cp1252ByteOf(unit);
    char* const out = byte != 0 ? putByte(escape.text, byte) : putUnit(escape.text, unit);
    escape.length = static_cast<std::uint8_t>(out - escape.text);
    return escape;
}

[[gnu::always_inline]] inline char* putUnitEscape(char* out, char32_t unit) {
    const UnitEscape* escape = &unitEscapes[unit - firstUnitEscape];
    if (escape->length == 0) [[unlikely]]
        escape = &makeUnitEscape(unit);
    std::memcpy(out, escape->text, 16);
    return out + escape->length;
}

// Whether `byte` is in the range the lead allows for the first continuation.
inline bool inFirstRange(unsigned char byte, Utf8Lead lead) {
    return static_cast<unsigned char>(byte - lead.low) <= static_cast<unsigned char>(lead.high - lead.low);
}

inline bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The escaper tells a sequence's length by comparisons of its lead byte:
// the same as the lead table's, which is held to it here, whole, when
// compiled.
constexpr bool leadRangesAreTheTables() {
    for (unsigned byte = 0x80; byte < 0x100; ++byte) {
        const Utf8Lead lead = utf8LeadTable[byte];
        const unsigned continuations = byte >= 0xC2 && byte <= 0xDF   ? 1
                                       : byte >= 0xE0 && byte <= 0xEF ? 2
                                       : byte >= 0xF0 && byte <= 0xF4 ? 3
                                                                      : 0;
        if (lead.continuations != continuations) return false;
        if (continuations == 1 && (lead.low != 0x80 || lead.high != 0xBF)) return false;
    }
    return true;
}
static_assert(leadRangesAreTheTables());

// The RTF form of the character (or the lone byte) at bytes[i], which is
// 0x80 or above; `i` moves past it. Each length of sequence is decoded by
// its own code, the most common (two bytes) asked first; the first
// continuation's range is the lead table's.
[[gnu::always_inline]] inline char* escapeCharacter(const unsigned char* bytes, std::size_t size, std::size_t& i,
                                                    char* out) {
    const unsigned char* const s = bytes + i;
    const std::size_t left = size - i;
    const unsigned first = s[0];
    if (first - 0xC2u <= 0xDFu - 0xC2u) {  // U+0080 to U+07FF: C2..DF and one continuation
        if (left >= 2 && isContinuation(s[1])) {
            i += 2;
            const ShortEscape& escape = shortEscapes[(first - 0xC2u) << 6 | (s[1] & 0x3Fu)];
            std::memcpy(out, escape.text, 8);
            return out + escape.length;
        }
    } else if (first - 0xE0u <= 0xEFu - 0xE0u) {  // U+0800 to U+FFFF
        if (left >= 3 && inFirstRange(s[1], utf8Lead(s[0])) && isContinuation(s[2])) {
            i += 3;
            return putUnitEscape(out, (first & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu));
        }
    } else if (first - 0xF0u <= 0xF4u - 0xF0u) {  // beyond U+FFFF: a surrogate pair
        if (left >= 4 && inFirstRange(s[1], utf8Lead(s[0])) && isContinuation(s[2]) && isContinuation(s[3])) {
            i += 4;
            const char32_t c =
                ((first & 0x07u) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu)) - 0x10000;
            out = putUnitEscape(out, 0xD800 + (c >> 10));
            return putUnitEscape(out, 0xDC00 + (c & 0x3FF));
        }
    }
    // No well-formed sequence: the byte as it is.
    *out++ = static_cast<char>(first);
    ++i;
    return out;
}

// ---- the forms ----------------------------------------------------------------
//
// Each form copies a run of ASCII its own way: from bytes[i] to the first
// high byte, first one word of eight bytes (most runs of a text beyond ASCII
// are short: a blank, a word), then in blocks as wide as the processor takes
// while they fit, then narrower ones, then the last few bytes. A block is
// stored whole before its first high byte is looked for, and what lies past
// that byte is written over. There is room: every step writes at most five
// bytes for each byte it takes, so while n bytes of text are left there is
// room for 5n more bytes, and escapedCapacity's slack for the eight or
// sixteen bytes a step stores whole.

// The word just stored at `out` holds a high byte: `i` and `out` move to
// it, and true; else false, nothing moved.
[[gnu::always_inline]] inline bool stopAtHighByte(std::uint64_t word, std::size_t& i, char*& out) {
    const std::uint64_t high = word & 0x8080808080808080ULL;
    if (high == 0) return false;
    const std::size_t plain = static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
    i += plain;
    out += plain;
    return true;
}

#if defined(__SSE2__)
// The first word of a run: the next eight bytes, or, fewer left, the
// text's last eight (it has eight) moved down to the first of them, the
// bytes shifted in zero, no high byte; so the word is read without a test
// of how many bytes are left. True when the run ends in it (at a high byte
// or at the end), with `i` and `out` moved there, else moved past it.
[[gnu::always_inline]] inline bool copyFirstWord(const unsigned char* bytes, std::size_t size, std::size_t& i,
                                                 char*& out) {
    const std::size_t left = size - i;
    const std::size_t at = std::min(i, size - 8);
    std::uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    word >>= 8 * (i - at);
    std::memcpy(out, &word, 8);
    if (stopAtHighByte(word, i, out)) return true;
    if (left <= 8) {
        i = size;
        out += left;
        return true;
    }
    i += 8;
    out += 8;
    return false;
}
#endif

// One word of eight bytes, when it fits; true when it held a high byte, with
// `i` and `out` moved to it, else moved past it.
[[gnu::always_inline]] inline bool copyWord(const unsigned char* bytes, std::size_t size, std::size_t& i,
                                            char*& out) {
    if (i + 8 > size) return false;
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    std::memcpy(out, &word, 8);
    if (stopAtHighByte(word, i, out)) return true;
    i += 8;
    out += 8;
    return false;
}

// The words of eight bytes, while they fit; true as copyWord.
[[gnu::always_inline]] inline bool copyWords(const unsigned char* bytes, std::size_t size, std::size_t& i,
                                             char*& out) {
    while (i + 8 <= size)
        if (copyWord(bytes, size, i, out)) return true;
    return false;
}

// The bytes left after the blocks (fewer than eight), up to a high byte or
// the end: in a text of eight bytes or more, its last eight moved down to
// the first of them, in one word (the bytes shifted in are zero, no high
// byte); else a byte at a time.
[[gnu::always_inline]] inline void copyBytes(const unsigned char* bytes, std::size_t size, std::size_t& i,
                                             char*& out) {
    if (i == size) return;
    if (size >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + size - 8, 8);
        word >>= 8 * (8 - (size - i));
        std::memcpy(out, &word, 8);
        const std::uint64_t high = word & 0x8080808080808080ULL;
        const std::size_t plain = high != 0 ? static_cast<std::size_t>(__builtin_ctzll(high)) / 8 : size - i;
        i += plain;
        out += plain;
        return;
    }
    while (i < size && bytes[i] < 0x80) *out++ = static_cast<char>(bytes[i++]);
}

[[gnu::always_inline]] inline void copyAsciiPortable(const unsigned char* bytes, std::size_t size, std::size_t& i,
                                                     char*& out) {
    if (!copyWords(bytes, size, i, out)) copyBytes(bytes, size, i, out);
}

#if defined(__SSE2__)
[[gnu::always_inline]] inline bool copyBlocks16(const unsigned char* bytes, std::size_t size, std::size_t& i,
                                                char*& out) {
    for (; i + 16 <= size; i += 16, out += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
        if (const int mask = _mm_movemask_epi8(block)) {
            const auto plain = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            i += plain;
            out += plain;
            return true;
        }
    }
    return false;
}

[[gnu::always_inline]] inline void copyAsciiSse2(const unsigned char* bytes, std::size_t size, std::size_t& i,
                                                 char*& out) {
    if (size < 8)
        copyBytes(bytes, size, i, out);
    else if (!copyFirstWord(bytes, size, i, out) && !copyBlocks16(bytes, size, i, out) && !copyWords(bytes, size, i, out))
        copyBytes(bytes, size, i, out);
}
#endif

#if defined(KAP_HAVE_AVX2_FORM)
// (Not forced inline: the escaper's template is no AVX2 code until it is
// inlined into escapeAvx2, where these are inlined in their turn.)
__attribute__((target("avx2"))) inline bool copyBlocks32(const unsigned char* bytes, std::size_t size,
                                                         std::size_t& i, char*& out) {
    for (; i + 32 <= size; i += 32, out += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), block);
        if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(block))) {
            const auto plain = static_cast<std::size_t>(__builtin_ctz(mask));
            i += plain;
            out += plain;
            return true;
        }
    }
    return false;
}

__attribute__((target("avx2"))) inline void copyAsciiAvx2(const unsigned char* bytes, std::size_t size,
                                                          std::size_t& i, char*& out) {
    if (size < 8)
        copyBytes(bytes, size, i, out);
    else if (!copyFirstWord(bytes, size, i, out) && !copyBlocks32(bytes, size, i, out) &&
             !copyBlocks16(bytes, size, i, out) && !copyWords(bytes, size, i, out))
        copyBytes(bytes, size, i, out);
}
#endif

using CopyAscii = void (*)(const unsigned char* bytes, std::size_t size, std::size_t& i, char*& out);

// The escaper, with the form's copy of ASCII runs: a run of ASCII, then the
// run of characters beyond ASCII that follows it, in turn. (Each step's
// tests are branches the processor guesses past: a form without them, all
// arithmetic, made every step wait for the one before and ran slower.)
template <CopyAscii copyAscii>
[[gnu::always_inline]] inline std::size_t escapeWith(std::string_view text, char* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    char* const begin = out;
    std::size_t i = 0;
    while (i < size) {
        if (bytes[i] < 0x80) {
            copyAscii(bytes, size, i, out);
            if (i == size) break;
        }
        do out = escapeCharacter(bytes, size, i, out);
        while (i < size && bytes[i] >= 0x80);
    }
    return static_cast<std::size_t>(out - begin);
}

std::size_t escapePortable(std::string_view text, char* out) { return escapeWith<copyAsciiPortable>(text, out); }

#if defined(__SSE2__)
std::size_t escapeSse2(std::string_view text, char* out) { return escapeWith<copyAsciiSse2>(text, out); }
#endif

#if defined(KAP_HAVE_AVX2_FORM)
// Compiled for AVX2 whole, so that the copy of ASCII runs is part of it.
__attribute__((target("avx2"))) std::size_t escapeAvx2(std::string_view text, char* out) {
    return escapeWith<copyAsciiAvx2>(text, out);
}
#endif

EscapeForm makeBestEscapeForm() {
#if defined(KAP_HAVE_AVX2_FORM)
    if (__builtin_cpu_supports("avx2")) return {"avx2", escapeAvx2};
#endif
#if defined(__SSE2__)
    return {"sse2", escapeSse2};
#else
    return {"portable", escapePortable};
#endif
}

// Chosen once, when the program starts: the widest form this processor runs.
const EscapeForm bestEscapeForm = makeBestEscapeForm();

}  // namespace

std::vector<EscapeForm> escapeForms() {
    std::vector<EscapeForm> forms = {{"portable", escapePortable}};
#if defined(__SSE2__)
    forms.push_back({"sse2", escapeSse2});
#endif
#if defined(KAP_HAVE_AVX2_FORM)
    if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", escapeAvx2});
#endif
    return forms;
}

std::size_t firstHighByte(std::string_view text) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const int mask = _mm_movemask_epi8(block);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return i;
    return text.size();
}

std::size_t escapeRtfText(std::string_view text, char* out) { return bestEscapeForm.escape(text, out); }


std::size_t cutSequenceLength(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // The last byte that is no continuation byte, among the last three.
    std::size_t back = 1;
    while (back <= 3 && back <= size && (bytes[size - back] & 0xC0) == 0x80) ++back;
    if (back > 3 || back > size) return 0;
    const Utf8Lead lead = utf8Lead(bytes[size - back]);
    if (lead.continuations < back) return 0;  // no lead, or its sequence is whole
    if (back >= 2 && (bytes[size - back + 1] < lead.low || bytes[size - back + 1] > lead.high)) return 0;
    return back;
}

}  // namespace kap
