#include "input/line_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kap {
namespace {

// Eight bytes at a time: a word holds a terminator when one of its bytes is
// 0, 10 or 13.
inline bool wordHasTerminator(std::uint64_t v) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto hasZero = [](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
    return hasZero(v) || hasZero(v ^ (ones * 10)) || hasZero(v ^ (ones * 13));
}

}  // namespace

std::size_t findTerminator(const char* data, std::size_t size) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor has the instructions. Only
    // a block holding a byte of 13 or less (terminators, but also tabs) is
    // looked at closely.
    const __m128i nul = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8(LF);
    const __m128i cr = _mm_set1_epi8(CR);
    const __m128i low = _mm_set1_epi8(CR);
    for (; i + 16 <= size; i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, low), block)) == 0) continue;
        __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, nul), _mm_cmpeq_epi8(block, lf)),
                                    _mm_cmpeq_epi8(block, cr));
        int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (wordHasTerminator(word)) break;
    }
    for (; i < size; ++i) {
        char c = data[i];
        if (c == NUL || c == LF || c == CR) return i;
    }
    return size;
}

std::uint64_t countTerminators(const char* data, std::size_t size, bool afterCR) {
    std::uint64_t count = 0;
    std::size_t i = 0;
    auto ends = [](char c, char before) { return c == NUL || c == CR || (c == LF && before != CR); };
    if (size == 0) return 0;
    count += ends(data[0], afterCR ? CR : NUL) ? 1 : 0;
    i = 1;
#if defined(__SSE2__)
    // Sixteen bytes at a time, each compared with its own predecessor; the
    // byte counters are folded into the total before they can overflow.
    const __m128i nul = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8(LF);
    const __m128i cr = _mm_set1_epi8(CR);
    while (i + 16 <= size) {
        __m128i counters = _mm_setzero_si128();
        for (int round = 0; round < 255 && i + 16 <= size; ++round, i += 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 1));
            __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(block, lf));
            __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, nul), _mm_cmpeq_epi8(block, cr)), lone);
            counters = _mm_sub_epi8(counters, hits);
        }
        __m128i sums = _mm_sad_epu8(counters, nul);
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < size; ++i) count += ends(data[i], data[i - 1]) ? 1 : 0;
    return count;
}

}  // namespace kap
