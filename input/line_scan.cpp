/*
 * Finds the first line terminator in a byte range and counts the lines that end in one, each in a
 * portable, an SSE2 and an AVX2 form. The vector forms handle whole blocks and pass the leftover
 * bytes to the portable loops, so the rules for the tail are written once. One form is picked
 * during program start and kept in a constant, through which the two public scans call. Nothing
 * else is kept between calls: a caller counting block by block must itself pass on whether the
 * previous block ended in CR.
 */
#include "input/line_scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The AVX2 functions carry their own target attribute, so they compile even when the build as a
// whole does not enable AVX2; each use therefore needs the processor check first.
#define KAP_HAVE_AVX2_FORM 1
#endif

namespace kap {
namespace {

// ---- portable: eight bytes at a time -------------------------------------------

inline bool endsLine(char c, char before) { return c == NUL || c == CR || (c == LF && before != CR); }

std::size_t findPortableFrom(const char* data, std::size_t size, std::size_t i) {
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        // A non-zero result only says that this word holds a terminator; the byte loop below finds
        // which byte, so the result does not depend on the machine's byte order.
        if (terminatorBits(word) != 0) break;
    }
    for (; i < size; ++i)
        if (isTerminator(data[i])) return i;
    return size;
}

std::size_t findPortable(const char* data, std::size_t size) { return findPortableFrom(data, size, 0); }

// Counts from index `i` (at least 1) on; every byte has its predecessor.
std::uint64_t countPortableFrom(const char* data, std::size_t size, std::size_t i) {
    std::uint64_t count = 0;
    for (; i < size; ++i) count += endsLine(data[i], data[i - 1]) ? 1 : 0;
    return count;
}

std::uint64_t countPortable(const char* data, std::size_t size, bool afterCR) {
    if (size == 0) return 0;
    // The first byte has no predecessor in the block, so `afterCR` supplies one; NUL merely stands
    // for "not a CR". A leading LF counts 0 after a CR and 1 otherwise.
    const std::uint64_t first = endsLine(data[0], afterCR ? CR : NUL) ? 1 : 0;
    return first + countPortableFrom(data, size, 1);
}

// ---- SSE2: sixteen bytes at a time ------------------------------------------

#if defined(__SSE2__)
std::size_t findSse2(const char* data, std::size_t size) {
    std::size_t i = 0;
    // Only a block holding a byte of 13 or less (terminators, but also tabs)
    // is looked at closely.
    const __m128i cr = _mm_set1_epi8(CR);
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // The unsigned minimum equals the byte itself only for values up to 13, so bytes of 0x80
        // and above do not pass as small negative numbers.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, cr), block)) == 0) continue;
        const int mask = terminatorMask(block);
        // Bit k of the mask belongs to byte k, so the lowest set bit is the first terminator: mask
        // 0x28 gives index 3.
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    return findPortableFrom(data, size, i);
}

std::uint64_t countSse2(const char* data, std::size_t size, bool afterCR) {
    if (size == 0) return 0;
    std::uint64_t count = endsLine(data[0], afterCR ? CR : NUL) ? 1 : 0;
    // Starting at 1 keeps the load from `i - 1` inside the data.
    std::size_t i = 1;
    // Each byte compared with its own predecessor; the byte counters are
    // folded into the total before they can overflow.
    const __m128i nul = _mm_setzero_si128();
    const __m128i lf = _mm_set1_epi8(LF);
    const __m128i cr = _mm_set1_epi8(CR);
    while (i + 16 <= size) {
        __m128i counters = _mm_setzero_si128();
        // A byte counter grows by at most one per round, so 255 rounds just fit; one more could
        // wrap it to 0.
        for (int round = 0; round < 255 && i + 16 <= size; ++round, i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 1));
            // Keeps an LF only where the byte before is not CR: in CR LF LF the first LF is
            // dropped, and the total is 2.
            const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(block, lf));
            const __m128i hits =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, nul), _mm_cmpeq_epi8(block, cr)), lone);
            // A match is 0xFF, which is -1, so subtracting it adds one.
            counters = _mm_sub_epi8(counters, hits);
        }
        // Adds up each half's eight counters; at most 8 * 255 = 2040, so reading 32 bits of each
        // sum loses nothing.
        const __m128i sums = _mm_sad_epu8(counters, nul);
        count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    return count + countPortableFrom(data, size, i);
}
#endif

// ---- AVX2: thirty-two bytes at a time, where the processor has it ----------------

#if defined(KAP_HAVE_AVX2_FORM)
__attribute__((target("avx2"))) std::size_t findAvx2(const char* data, std::size_t size) {
    std::size_t i = 0;
    const __m256i nul = _mm256_setzero_si256();
    const __m256i lf = _mm256_set1_epi8(LF);
    const __m256i cr = _mm256_set1_epi8(CR);
    for (; i + 32 <= size; i += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(block, cr), block)) == 0) continue;
        const __m256i hits = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(block, nul), _mm256_cmpeq_epi8(block, lf)), _mm256_cmpeq_epi8(block, cr));
        // Unsigned, because a hit in byte 31 sets the sign bit of the int.
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits));
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    return findPortableFrom(data, size, i);
}

__attribute__((target("avx2"))) std::uint64_t countAvx2(const char* data, std::size_t size, bool afterCR) {
    if (size == 0) return 0;
    std::uint64_t count = endsLine(data[0], afterCR ? CR : NUL) ? 1 : 0;
    std::size_t i = 1;
    const __m256i nul = _mm256_setzero_si256();
    const __m256i lf = _mm256_set1_epi8(LF);
    const __m256i cr = _mm256_set1_epi8(CR);
    while (i + 32 <= size) {
        __m256i counters = _mm256_setzero_si256();
        for (int round = 0; round < 255 && i + 32 <= size; ++round, i += 32) {
            const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
            const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i - 1));
            const __m256i lone = _mm256_andnot_si256(_mm256_cmpeq_epi8(before, cr), _mm256_cmpeq_epi8(block, lf));
            const __m256i hits =
                _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(block, nul), _mm256_cmpeq_epi8(block, cr)), lone);
            counters = _mm256_sub_epi8(counters, hits);
        }
        const __m256i sums = _mm256_sad_epu8(counters, nul);
        count += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
                 static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
                 static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
                 static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
    }
    return count + countPortableFrom(data, size, i);
}
#endif

// The widest form is tried first, and the processor is asked before AVX2 code can be chosen, since
// running it without support would fault.
ScanForm makeBestForm() {
#if defined(KAP_HAVE_AVX2_FORM)
    if (__builtin_cpu_supports("avx2")) return {"avx2", findAvx2, countAvx2};
#endif
#if defined(__SSE2__)
    return {"sse2", findSse2, countSse2};
#else
    return {"portable", findPortable, countPortable};
#endif
}

// Chosen once, when the program starts: the widest form this processor runs.
const ScanForm bestForm = makeBestForm();

}  // namespace

std::vector<ScanForm> scanForms() {
    std::vector<ScanForm> forms = {{"portable", findPortable, countPortable}};
#if defined(__SSE2__)
    forms.push_back({"sse2", findSse2, countSse2});
#endif
#if defined(KAP_HAVE_AVX2_FORM)
    if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", findAvx2, countAvx2});
#endif
    return forms;
}

// `bestForm` is set during dynamic initialisation, so initialisers of globals elsewhere must not
// rely on it being ready.
std::size_t findTerminatorWide(const char* data, std::size_t size) { return bestForm.find(data, size); }

std::uint64_t countTerminators(const char* data, std::size_t size, bool afterCR) {
    return bestForm.count(data, size, afterCR);
}

}  // namespace kap
