#include "rtf/rtf_text.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kap {
namespace {

// The code page 1252 byte of a character between U+0080 and U+2122, or 0.
unsigned char cp1252Byte(char32_t c) {
    if (c >= 0xA0 && c <= 0xFF) return static_cast<unsigned char>(c);
    // Greek, Cyrillic, CJK and most else: none of the 27 below.
    if (c < 0x152 || c > 0x2122 || (c > 0x2DC && c < 0x2013)) return 0;
    switch (c) {
        case 0x20AC: return 0x80;  // €
        case 0x201A: return 0x82;  // ‚
        case 0x0192: return 0x83;  // ƒ
        case 0x201E: return 0x84;  // „
        case 0x2026: return 0x85;  // …
        case 0x2020: return 0x86;  // †
        case 0x2021: return 0x87;  // ‡
        case 0x02C6: return 0x88;  // ˆ
        case 0x2030: return 0x89;  // ‰
        case 0x0160: return 0x8A;  // Š
        case 0x2039: return 0x8B;  // ‹
        case 0x0152: return 0x8C;  // Œ
        case 0x017D: return 0x8E;  // Ž
        case 0x2018: return 0x91;  // ‘
        case 0x2019: return 0x92;  // ’
        case 0x201C: return 0x93;  // “
        case 0x201D: return 0x94;  // ”
        case 0x2022: return 0x95;  // •
        case 0x2013: return 0x96;  // –
        case 0x2014: return 0x97;  // —
        case 0x02DC: return 0x98;  // ˜
        case 0x2122: return 0x99;  // ™
        case 0x0161: return 0x9A;  // š
        case 0x203A: return 0x9B;  // ›
        case 0x0153: return 0x9C;  // œ
        case 0x017E: return 0x9E;  // ž
        case 0x0178: return 0x9F;  // Ÿ
        default: return 0;
    }
}

constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// "\uN?" with N the unit as a signed 16-bit number.
char* putUnit(char* out, char16_t unit) {
    *out++ = '\\';
    *out++ = 'u';
    int value = static_cast<std::int16_t>(unit);
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }
    // At most five digits, written from the back two at a time.
    char digits[6];
    char* end = digits + sizeof digits;
    char* at = end;
    while (value >= 100) {
        at -= 2;
        std::memcpy(at, digitPairs + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        at -= 2;
        std::memcpy(at, digitPairs + 2 * value, 2);
    } else {
        *--at = static_cast<char>('0' + value);
    }
    const auto count = static_cast<std::size_t>(end - at);
    std::memcpy(out, at, count);
    out += count;
    *out++ = '?';
    return out;
}

// The character of the well-formed UTF-8 sequence at `s` (1 to 4 bytes), or
// 0 with `length` 0 when none starts there.
char32_t decode(const unsigned char* s, std::size_t size, std::size_t& length) {
    length = 0;
    const unsigned char lead = s[0];
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (size < need + 1) return 0;
    for (std::size_t k = 1; k <= need; ++k) {
        const unsigned char byte = s[k];
        if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return 0;
        c = (c << 6) | (byte & 0x3F);
    }
    length = need + 1;
    return c;
}

const char hexDigits[] = "0123456789abcdef";

}  // namespace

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

std::size_t escapeRtfText(std::string_view text, char* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    char* const begin = out;
    std::size_t i = 0;
    // Every step writes at most five bytes for each byte it takes, so while
    // sixteen bytes of text are left there is room for sixteen more bytes.
    while (i < size) {
#if defined(__SSE2__)
        while (i + 16 <= size) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
            const int mask = _mm_movemask_epi8(block);
            if (mask == 0) {
                i += 16;
                out += 16;
                continue;
            }
            const auto plain = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            i += plain;
            out += plain;
            break;
        }
#endif
        while (i < size && bytes[i] < 0x80) *out++ = static_cast<char>(bytes[i++]);
        if (i == size) break;
        // Two-byte characters (Latin letters, Greek, Cyrillic) are the most
        // common: decoded and looked up directly.
        if (bytes[i] >= 0xC2 && bytes[i] <= 0xDF && i + 1 < size && (bytes[i + 1] & 0xC0) == 0x80) {
            const char32_t c = ((bytes[i] & 0x1Fu) << 6) | (bytes[i + 1] & 0x3Fu);
            i += 2;
            const unsigned char b = c >= 0xA0 && c <= 0xFF ? static_cast<unsigned char>(c) : cp1252Byte(c);
            if (b != 0) {
                *out++ = '\\';
                *out++ = '\'';
                *out++ = hexDigits[b >> 4];
                *out++ = hexDigits[b & 15];
            } else {
                out = putUnit(out, static_cast<char16_t>(c));
            }
            continue;
        }
        std::size_t length = 0;
        const char32_t c = decode(bytes + i, size - i, length);
        if (length == 0) {
            *out++ = static_cast<char>(bytes[i]);
            ++i;
            continue;
        }
        i += length;
        if (const unsigned char b = cp1252Byte(c)) {
            *out++ = '\\';
            *out++ = '\'';
            *out++ = hexDigits[b >> 4];
            *out++ = hexDigits[b & 15];
        } else if (c < 0x10000) {
            out = putUnit(out, static_cast<char16_t>(c));
        } else {
            out = putUnit(out, static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out = putUnit(out, static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return static_cast<std::size_t>(out - begin);
}

void appendRtfText(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.resize(start + escapedCapacity(text.size()));
    out.resize(start + escapeRtfText(text, out.data() + start));
}

std::size_t cutSequenceLength(std::string_view text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if (byte < 0x80) return 0;
        if (byte >= 0xC0) {
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            return length > back ? back : 0;
        }
    }
    return 0;
}

}  // namespace kap
