#include "input/text_encoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kap {

std::size_t byteOrderMarkLength(FileEncoding encoding) {
    switch (encoding) {
        case FileEncoding::utf8WithMark: return 3;
        case FileEncoding::utf16le:
        case FileEncoding::utf16be: return 2;
        case FileEncoding::ansi:
        case FileEncoding::utf8: return 0;
    }
    return 0;
}

ByteOrderMark findByteOrderMark(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    auto found = [](FileEncoding encoding) { return ByteOrderMark{encoding, byteOrderMarkLength(encoding)}; };
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return found(FileEncoding::utf8WithMark);
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return found(FileEncoding::utf16le);
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return found(FileEncoding::utf16be);
    return {};
}

namespace {

// What may follow a lead byte: how many continuation bytes, and the range of
// the first of them (the others are always 80..BF). Zero continuations with
// an empty range mark a byte that starts no sequence.
struct Lead {
    std::uint8_t continuations;
    std::uint8_t low;
    std::uint8_t high;
};

constexpr Lead classify(unsigned char byte) {
    if (byte < 0xC2) return {0, 1, 0};  // ASCII is never asked; continuation bytes and overlong C0, C1
    if (byte < 0xE0) return {1, 0x80, 0xBF};
    if (byte == 0xE0) return {2, 0xA0, 0xBF};  // no overlong three-byte forms
    if (byte == 0xED) return {2, 0x80, 0x9F};  // no surrogates
    if (byte < 0xF0) return {2, 0x80, 0xBF};
    if (byte == 0xF0) return {3, 0x90, 0xBF};  // no overlong four-byte forms
    if (byte < 0xF4) return {3, 0x80, 0xBF};
    if (byte == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
    return {0, 1, 0};
}

struct LeadTable {
    Lead leads[256];
};

constexpr LeadTable makeLeadTable() {
    LeadTable table{};
    for (int byte = 0; byte < 256; ++byte) table.leads[byte] = classify(static_cast<unsigned char>(byte));
    return table;
}

constexpr LeadTable leadTable = makeLeadTable();

inline Lead leadOf(unsigned char byte) { return leadTable.leads[byte]; }

}  // namespace

namespace {

// The continuation bytes of the sequence in progress, one at a time, from
// data[i] on; false when one is out of its range.
bool takeContinuations(Utf8Check& check, const unsigned char* bytes, std::size_t size, std::size_t& i) {
    while (i < size && check.continuationsLeft > 0) {
        const unsigned char byte = bytes[i];
        if (byte < check.low || byte > check.high) {
            check.wellFormed = false;
            return false;
        }
        --check.continuationsLeft;
        check.low = 0x80;
        check.high = 0xBF;
        ++i;
    }
    return true;
}

}  // namespace

void checkUtf8(Utf8Check& check, const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    // A sequence the last block cut off.
    if (!takeContinuations(check, bytes, size, i)) return;
    while (i < size) {
#if defined(__SSE2__)
        while (i + 16 <= size) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const int mask = _mm_movemask_epi8(block);
            if (mask != 0) {
                i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                break;
            }
            i += 16;
        }
#endif
        while (i < size && bytes[i] < 0x80) ++i;
        if (i == size) return;
        check.sawHighByte = true;
        const Lead lead = leadOf(bytes[i]);
        if (lead.continuations == 0) {
            check.wellFormed = false;
            return;
        }
        if (i + lead.continuations >= size) {
            // The sequence runs to the block's end, or past it: the rest is
            // checked as the next block comes.
            check.continuationsLeft = lead.continuations;
            check.low = lead.low;
            check.high = lead.high;
            ++i;
            if (!takeContinuations(check, bytes, size, i)) return;
            continue;
        }
        // The whole sequence is in the block.
        if (bytes[i + 1] < lead.low || bytes[i + 1] > lead.high) {
            check.wellFormed = false;
            return;
        }
        for (std::size_t k = 2; k <= lead.continuations; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                check.wellFormed = false;
                return;
            }
        }
        i += 1u + lead.continuations;
    }
}

bool isUtf8(const Utf8Check& check) {
    return check.wellFormed && check.sawHighByte && check.continuationsLeft == 0;
}

bool isWellFormedUtf8(std::string_view text) {
    Utf8Check check;
    checkUtf8(check, text.data(), text.size());
    return check.wellFormed && check.continuationsLeft == 0;
}

void appendUtf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace kap
