// The two scans every line of every file goes through: finding where a line
// ends, and counting how many lines end in a block. A line ends at LF, CR,
// CR LF (one terminator) or a NUL byte. Each scan has three forms: 32 bytes
// at a time where the processor has AVX2 (asked once, at start), 16 with
// SSE2, 8 in portable code; all give the same answers for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kap {

inline constexpr char NUL = 0;
inline constexpr char LF = 10;
inline constexpr char CR = 13;

inline bool isTerminator(char c) { return c == NUL || c == LF || c == CR; }

// The bytes of `word` that are NUL, LF or CR, each flagged by its high bit.
// A borrow can flag a byte above a true match, never below one: the lowest
// flagged byte is always a terminator, and a word without one flags none.
inline std::uint64_t terminatorBits(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto zeros = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return zeros(word) | zeros(word ^ (ones * LF)) | zeros(word ^ (ones * CR));
}

#if defined(__SSE2__)
// The bytes of a 16-byte block that are NUL, LF or CR, one bit each.
inline int terminatorMask(__m128i block) {
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_setzero_si128()),
                                                   _mm_cmpeq_epi8(block, _mm_set1_epi8(LF))),
                                      _mm_cmpeq_epi8(block, _mm_set1_epi8(CR)));
    return _mm_movemask_epi8(hits);
}
#endif

// The index of the first NUL, LF or CR in `data`, or `size` when there is
// none, by the widest form.
std::size_t findTerminatorWide(const char* data, std::size_t size);

// The same. Most lines are short: their first 128 bytes are looked at here,
// sixteen at a time and without a call (a block with no byte of 13 or less,
// which is most of a text line, costs one comparison), and only a longer
// line goes to the vector forms.
inline std::size_t findTerminator(const char* data, std::size_t size) {
#if defined(__SSE2__)
    if (size >= 16) {
        const __m128i cr = _mm_set1_epi8(CR);
        std::size_t i = 0;
        for (; i + 16 <= size && i < 128; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, cr), block)) == 0) continue;
            if (const int mask = terminatorMask(block))
                return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
        return i + findTerminatorWide(data + i, size - i);
    }
#endif
    if (size >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data, 8);
        if (const std::uint64_t hits = terminatorBits(word)) return static_cast<std::size_t>(__builtin_ctzll(hits)) / 8;
        return 8 + findTerminatorWide(data + 8, size - 8);
    }
    for (std::size_t i = 0; i < size; ++i)
        if (isTerminator(data[i])) return i;
    return size;
}

// How many lines end in `data`: every NUL, CR and LF ends one, except an LF
// right after a CR. `afterCR` tells whether the byte before data[0] was a CR,
// so a CR LF split across two blocks counts once.
std::uint64_t countTerminators(const char* data, std::size_t size, bool afterCR);

// One form of the two scans, for the tests that hold the forms against each
// other.
struct ScanForm {
    const char* name;
    std::size_t (*find)(const char* data, std::size_t size);
    std::uint64_t (*count)(const char* data, std::size_t size, bool afterCR);
};
// Every form this build and processor can run, the portable one first.
std::vector<ScanForm> scanForms();

// Whether two short texts (paths, keywords) are the same bytes, eight at a
// time and without a call: asked once for every line read.
inline bool equalBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    std::size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return false;
    }
    for (; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace kap
