#include "rtf/rtf_text.h"

#include <charconv>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kap {
namespace {

// The code page 1252 byte of a character between U+0080 and U+2122, or 0.
unsigned char cp1252Byte(char32_t c) {
    if (c >= 0xA0 && c <= 0xFF) return static_cast<unsigned char>(c);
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

void appendUnit(std::string& out, char16_t unit) {
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int16_t>(unit)).ptr;
    out += "\\u";
    out.append(digits, end);
    out += '?';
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

void appendRtfText(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const std::size_t high = i + firstHighByte(text.substr(i));
        out.append(text.data() + i, high - i);
        i = high;
        if (i == size) break;
        std::size_t length = 0;
        const char32_t c = decode(bytes + i, size - i, length);
        if (length == 0) {
            out += static_cast<char>(bytes[i]);
            ++i;
            continue;
        }
        i += length;
        if (const unsigned char b = cp1252Byte(c)) {
            out += "\\'";
            out += hexDigits[b >> 4];
            out += hexDigits[b & 15];
        } else if (c < 0x10000) {
            appendUnit(out, static_cast<char16_t>(c));
        } else {
            appendUnit(out, static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            appendUnit(out, static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
}

}  // namespace kap
