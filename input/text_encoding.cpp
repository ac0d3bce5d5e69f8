#include "input/text_encoding.h"

#include <cstring>

#include "input/line_scan.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KAP_HAVE_VECTOR_UTF8_FORMS 1
#endif

namespace kap {

ByteOrderMark findByteOrderMark(const char* data, std::size_t size) {
    // Each mark is as long as byteOrderMarkLength says.
    constexpr struct {
        FileEncoding encoding;
        const char* bytes;
    } marks[] = {{FileEncoding::utf8WithMark, "\xEF\xBB\xBF"},
                 {FileEncoding::utf16le, "\xFF\xFE"},
                 {FileEncoding::utf16be, "\xFE\xFF"}};
    for (const auto& mark : marks) {
        const std::size_t length = byteOrderMarkLength(mark.encoding);
        if (size >= length && std::memcmp(data, mark.bytes, length) == 0) return {mark.encoding, length};
    }
    return {};
}

namespace {

// ---- portable: a byte at a time, ASCII eight at a time ---------------------------

// The continuation bytes of the sequence in progress, one at a time, from
// bytes[i] on; false when one is out of its range.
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

// Checks bytes[i..size), where bytes[i] starts a sequence, by the lead
// table; a sequence cut by the end is left in progress in `check`.
void checkFrom(Utf8Check& check, const unsigned char* bytes, std::size_t size, std::size_t i) {
    while (i < size) {
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
        }
        while (i < size && bytes[i] < 0x80) ++i;
        if (i == size) return;
        check.sawHighByte = true;
        const Utf8Lead lead = utf8Lead(bytes[i]);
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
        std::size_t length = 0;
        decodeUtf8(bytes + i, size - i, length);
        if (length == 0) {
            check.wellFormed = false;
            return;
        }
        i += length;
    }
}

void checkPortable(Utf8Check& check, const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    // A sequence the last block cut off.
    if (!takeContinuations(check, bytes, size, i)) return;
    checkFrom(check, bytes, size, i);
}

#if defined(KAP_HAVE_VECTOR_UTF8_FORMS)

// ---- 16 and 32 bytes at a time: the lookup method of Keiser and Lemire -----------
//
// A byte and the one before it tell almost every fault of UTF-8 between
// them. Three lookups of sixteen entries each (the high half of the byte
// before, its low half, the high half of the byte itself) give a set of
// faults that pair could be; a fault is there when all three lookups name
// it. What two bytes cannot tell, whether a continuation byte after a
// continuation byte belongs to a sequence of three or four, is asked of the
// bytes two and three places back. Cuts by a block's end and by the end of
// the text are left to the portable code: a block's last bytes that start a
// sequence it cuts off are checked again from their lead byte.

// The faults, one bit each. A pair of bytes (first, second):
constexpr std::uint8_t tooShort = 1 << 0;    // a lead, then no continuation
constexpr std::uint8_t tooLong = 1 << 1;     // ASCII, then a continuation
constexpr std::uint8_t overlong3 = 1 << 2;   // E0, then 80..9F
constexpr std::uint8_t tooLarge = 1 << 3;    // F4..FF, then 90..BF
constexpr std::uint8_t surrogate = 1 << 4;   // ED, then A0..BF
constexpr std::uint8_t overlong2 = 1 << 5;   // C0 or C1, then a continuation
constexpr std::uint8_t tooLarge1000 = 1 << 6;  // F5..FF, then 80..8F
constexpr std::uint8_t overlong4 = 1 << 6;     // F0, then 80..8F (the bit is shared: the low halves differ)
// A continuation, then another: a fault unless the second is a third or a
// fourth byte.
constexpr std::uint8_t twoContinuations = 1 << 7;
// Faults that the low half of the first byte says nothing about.
constexpr std::uint8_t anyLow = tooShort | tooLong | twoContinuations;

// By the high half of the first byte.
constexpr std::uint8_t firstHigh[16] = {
    tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,  // 0_______: ASCII
    twoContinuations, twoContinuations, twoContinuations, twoContinuations,  // 10______: a continuation
    tooShort | overlong2,                                                    // 1100____
    tooShort,                                                                // 1101____
    tooShort | overlong3 | surrogate,                                        // 1110____
    tooShort | tooLarge | tooLarge1000 | overlong4,                          // 1111____
};
// By the low half of the first byte.
constexpr std::uint8_t firstLow[16] = {
    anyLow | overlong3 | overlong2 | overlong4,       // ____0000: C0, E0, F0
    anyLow | overlong2,                               // ____0001: C1
    anyLow, anyLow,                                   // ____001_
    anyLow | tooLarge,                                // ____0100: F4
    anyLow | tooLarge | tooLarge1000,                 // ____0101: F5
    anyLow | tooLarge | tooLarge1000,                 // ____011_
    anyLow | tooLarge | tooLarge1000,
    anyLow | tooLarge | tooLarge1000,                 // ____1___: F8..FF
    anyLow | tooLarge | tooLarge1000,
    anyLow | tooLarge | tooLarge1000,
    anyLow | tooLarge | tooLarge1000,
    anyLow | tooLarge | tooLarge1000,
    anyLow | tooLarge | tooLarge1000 | surrogate,     // ____1101: ED
    anyLow | tooLarge | tooLarge1000,
    anyLow | tooLarge | tooLarge1000,
};
// By the high half of the second byte.
constexpr std::uint8_t secondHigh[16] = {
    tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,  // 0_______
    tooLong | overlong2 | twoContinuations | overlong3 | tooLarge1000 | overlong4,  // 1000____
    tooLong | overlong2 | twoContinuations | overlong3 | tooLarge,                 // 1001____
    tooLong | overlong2 | twoContinuations | surrogate | tooLarge,                 // 101_____
    tooLong | overlong2 | twoContinuations | surrogate | tooLarge,
    tooShort, tooShort, tooShort, tooShort,                                         // 11______
};

// ---- SSSE3: sixteen bytes at a time ----

struct Vector16 {
    __m128i table1;
    __m128i table2;
    __m128i table3;
};

__attribute__((target("ssse3"))) inline __m128i load16(const std::uint8_t* table) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
}

__attribute__((target("ssse3"))) inline __m128i highHalves16(__m128i v) {
    return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

// The faults of the block `input`, with `previous` the block before it.
__attribute__((target("ssse3"))) inline __m128i faults16(const Vector16& t, __m128i input, __m128i previous) {
    const __m128i before1 = _mm_alignr_epi8(input, previous, 15);
    const __m128i pairs = _mm_and_si128(
        _mm_and_si128(_mm_shuffle_epi8(t.table1, highHalves16(before1)),
                      _mm_shuffle_epi8(t.table2, _mm_and_si128(before1, _mm_set1_epi8(0x0F)))),
        _mm_shuffle_epi8(t.table3, highHalves16(input)));
    // A third byte (two after E0..FF) or a fourth (three after F0..FF) must be
    // a continuation after a continuation, and only those may be.
    const __m128i before2 = _mm_alignr_epi8(input, previous, 14);
    const __m128i before3 = _mm_alignr_epi8(input, previous, 13);
    const __m128i third = _mm_subs_epu8(before2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(before3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m128i must = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
    return _mm_xor_si128(must, pairs);
}

// The leads among a block's last three bytes whose sequence goes on past it.
__attribute__((target("ssse3"))) inline __m128i unfinished16(__m128i input) {
    const __m128i most = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                       static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    return _mm_subs_epu8(input, most);
}

// Checks whole blocks from bytes[i] (which starts a sequence) on, while
// they last; gives where the portable code goes on: at a block's end, or at
// the lead of a sequence the last block cut off. A fault ends the check.
__attribute__((target("ssse3"))) std::size_t blocksSsse3(Utf8Check& check, const unsigned char* bytes, std::size_t size,
                                                         std::size_t i) {
    const Vector16 t{load16(firstHigh), load16(firstLow), load16(secondHigh)};
    __m128i previous = _mm_setzero_si128();
    __m128i faults = _mm_setzero_si128();
    __m128i unfinished = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (_mm_movemask_epi8(input) == 0) {
            faults = _mm_or_si128(faults, unfinished);
            unfinished = _mm_setzero_si128();
        } else {
            high = _mm_or_si128(high, input);
            faults = _mm_or_si128(faults, faults16(t, input, previous));
            unfinished = unfinished16(input);
        }
        previous = input;
    }
    if (_mm_movemask_epi8(high) != 0) check.sawHighByte = true;
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) != 0xFFFF) check.wellFormed = false;
    return i;
}

// ---- AVX2: thirty-two bytes at a time ----

struct Vector32 {
    __m256i table1;
    __m256i table2;
    __m256i table3;
};

__attribute__((target("avx2"))) inline __m256i load32(const std::uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

__attribute__((target("avx2"))) inline __m256i highHalves32(__m256i v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

__attribute__((target("avx2"))) inline __m256i faults32(const Vector32& t, __m256i input, __m256i previous) {
    // The bytes before each byte of the block: the shifts work within each
    // half of the register, so the halves are first laid edge to edge.
    const __m256i joined = _mm256_permute2x128_si256(previous, input, 0x21);
    const __m256i before1 = _mm256_alignr_epi8(input, joined, 15);
    const __m256i pairs = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(t.table1, highHalves32(before1)),
                         _mm256_shuffle_epi8(t.table2, _mm256_and_si256(before1, _mm256_set1_epi8(0x0F)))),
        _mm256_shuffle_epi8(t.table3, highHalves32(input)));
    const __m256i before2 = _mm256_alignr_epi8(input, joined, 14);
    const __m256i before3 = _mm256_alignr_epi8(input, joined, 13);
    const __m256i third = _mm256_subs_epu8(before2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(before3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must, pairs);
}

__attribute__((target("avx2"))) inline __m256i unfinished32(__m256i input) {
    const __m256i most = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                          static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    return _mm256_subs_epu8(input, most);
}

__attribute__((target("avx2"))) std::size_t blocksAvx2(Utf8Check& check, const unsigned char* bytes, std::size_t size,
                                                       std::size_t i) {
    const Vector32 t{load32(firstHigh), load32(firstLow), load32(secondHigh)};
    __m256i previous = _mm256_setzero_si256();
    __m256i faults = _mm256_setzero_si256();
    __m256i unfinished = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    for (; i + 32 <= size; i += 32) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        if (_mm256_movemask_epi8(input) == 0) {
            faults = _mm256_or_si256(faults, unfinished);
            unfinished = _mm256_setzero_si256();
        } else {
            high = _mm256_or_si256(high, input);
            faults = _mm256_or_si256(faults, faults32(t, input, previous));
            unfinished = unfinished32(input);
        }
        previous = input;
    }
    if (_mm256_movemask_epi8(high) != 0) check.sawHighByte = true;
    if (!_mm256_testz_si256(faults, faults)) check.wellFormed = false;
    return i;
}

// The blocks of blocksAvx2, which also look for the first NUL, LF or CR
// from bytes[i] on: while none is found each block is also asked for a
// byte of 13 or less (one comparison), and only such a block for the three
// bytes; once one is found the blocks go on as blocksAvx2's. `terminator`
// is its index, or stays as it was when the blocks hold none.
template <bool seek>
__attribute__((target("avx2"))) inline std::size_t checkBlocksAvx2(const Vector32& t, const unsigned char* bytes,
                                                                   std::size_t size, std::size_t i, __m256i& previous,
                                                                   __m256i& faults, __m256i& unfinished,
                                                                   __m256i& high, std::size_t& terminator) {
    const __m256i cr = _mm256_set1_epi8(CR);
    for (; i + 32 <= size; i += 32) {
        if constexpr (seek) {
            // Two blocks at a time while both are ASCII without a byte of
            // 13 or less (a long line's most blocks): one question for
            // both, nothing to check, nothing carried on but the second.
            // Taken as signed, a byte beyond ASCII is below zero, so one
            // comparison with 14 finds both kinds.
            const __m256i fourteen = _mm256_set1_epi8(CR + 1);
            while (i + 64 <= size) {
                const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
                const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
                const __m256i stops =
                    _mm256_or_si256(_mm256_cmpgt_epi8(fourteen, first), _mm256_cmpgt_epi8(fourteen, second));
                if (_mm256_movemask_epi8(stops) != 0) break;
                faults = _mm256_or_si256(faults, unfinished);
                unfinished = _mm256_setzero_si256();
                previous = second;
                i += 64;
            }
            if (i + 32 > size) break;
        }
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        if constexpr (seek) {
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(input, cr), input)) != 0) [[unlikely]] {
                const __m256i hits =
                    _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(input, _mm256_setzero_si256()),
                                                    _mm256_cmpeq_epi8(input, _mm256_set1_epi8(LF))),
                                    _mm256_cmpeq_epi8(input, cr));
                if (const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits))) {
                    terminator = i + static_cast<std::size_t>(__builtin_ctz(mask));
                    return i;
                }
            }
        }
        if (_mm256_movemask_epi8(input) == 0) {
            faults = _mm256_or_si256(faults, unfinished);
            unfinished = _mm256_setzero_si256();
            if constexpr (!seek) {
                // The blocks of ASCII that follow carry nothing on but the
                // last of them.
                __m256i last = input;
                while (i + 64 <= size) {
                    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
                    if (_mm256_movemask_epi8(next) != 0) break;
                    last = next;
                    i += 32;
                }
                previous = last;
                continue;
            }
        } else {
            high = _mm256_or_si256(high, input);
            faults = _mm256_or_si256(faults, faults32(t, input, previous));
            unfinished = unfinished32(input);
        }
        previous = input;
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t blocksFindingAvx2(Utf8Check& check, const unsigned char* bytes,
                                                              std::size_t size, std::size_t i,
                                                              std::size_t& terminator) {
    const Vector32 t{load32(firstHigh), load32(firstLow), load32(secondHigh)};
    __m256i previous = _mm256_setzero_si256();
    __m256i faults = _mm256_setzero_si256();
    __m256i unfinished = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    i = checkBlocksAvx2<true>(t, bytes, size, i, previous, faults, unfinished, high, terminator);
    i = checkBlocksAvx2<false>(t, bytes, size, i, previous, faults, unfinished, high, terminator);
    if (_mm256_movemask_epi8(high) != 0) check.sawHighByte = true;
    if (!_mm256_testz_si256(faults, faults)) check.wellFormed = false;
    return i;
}

// Where the portable code takes over after the blocks ended at `end`
// (`start` + a whole number of blocks, at least one): the lead of a sequence
// the last block cut off, else `end`. Whether the lead and what follows it
// are well-formed is left to the portable code.
std::size_t resumeAt(const unsigned char* bytes, std::size_t start, std::size_t end) {
    if (end == start) return end;
    if (bytes[end - 1] >= 0xC0) return end - 1;
    if (bytes[end - 2] >= 0xE0) return end - 2;
    if (bytes[end - 3] >= 0xF0) return end - 3;
    return end;
}

template <std::size_t (*blocks)(Utf8Check&, const unsigned char*, std::size_t, std::size_t)>
void checkVector(Utf8Check& check, const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    if (!takeContinuations(check, bytes, size, i)) return;
    const std::size_t end = blocks(check, bytes, size, i);
    if (!check.wellFormed) return;
    checkFrom(check, bytes, size, resumeAt(bytes, i, end));
}

// The check and the terminator search in one pass: the blocks look for the
// terminator as they check; only what lies after them is searched again.
// (The bytes before the blocks continue a sequence: no terminator.)
std::size_t checkFindingAvx2(Utf8Check& check, const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    if (!takeContinuations(check, bytes, size, i)) return findTerminator(data, size);
    std::size_t terminator = size;
    const std::size_t end = blocksFindingAvx2(check, bytes, size, i, terminator);
    if (terminator == size) terminator = end + findTerminator(data + end, size - end);
    if (check.wellFormed) checkFrom(check, bytes, size, resumeAt(bytes, i, end));
    return terminator;
}

#endif

// Two passes: the form's check, then the search.
template <void (*check)(Utf8Check&, const char*, std::size_t)>
std::size_t checkThenFind(Utf8Check& state, const char* data, std::size_t size) {
    check(state, data, size);
    return findTerminator(data, size);
}

Utf8CheckForm makeBestUtf8Form() {
#if defined(KAP_HAVE_VECTOR_UTF8_FORMS)
    if (__builtin_cpu_supports("avx2")) return {"avx2", checkVector<blocksAvx2>, checkFindingAvx2};
    if (__builtin_cpu_supports("ssse3"))
        return {"ssse3", checkVector<blocksSsse3>, checkThenFind<checkVector<blocksSsse3>>};
#endif
    return {"portable", checkPortable, checkThenFind<checkPortable>};
}

// Chosen once, when the program starts: the widest form this processor runs.
const Utf8CheckForm bestUtf8Form = makeBestUtf8Form();

}  // namespace

std::vector<Utf8CheckForm> utf8CheckForms() {
    std::vector<Utf8CheckForm> forms = {{"portable", checkPortable, checkThenFind<checkPortable>}};
#if defined(KAP_HAVE_VECTOR_UTF8_FORMS)
    if (__builtin_cpu_supports("ssse3"))
        forms.push_back({"ssse3", checkVector<blocksSsse3>, checkThenFind<checkVector<blocksSsse3>>});
    if (__builtin_cpu_supports("avx2")) forms.push_back({"avx2", checkVector<blocksAvx2>, checkFindingAvx2});
#endif
    return forms;
}

void checkUtf8(Utf8Check& check, const char* data, std::size_t size) { bestUtf8Form.check(check, data, size); }

std::size_t checkUtf8FindingTerminator(Utf8Check& check, const char* data, std::size_t size) {
    return bestUtf8Form.checkFinding(check, data, size);
}

bool isUtf8(const Utf8Check& check) {
    return check.wellFormed && check.sawHighByte && check.continuationsLeft == 0;
}

bool isWellFormedUtf8(std::string_view text) {
    Utf8Check check;
    checkUtf8(check, text.data(), text.size());
    return endsWellFormed(check);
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

// ---- UTF-16 ---------------------------------------------------------------------

namespace {

inline char16_t unitAt(const unsigned char* bytes, bool bigEndian) {
    return bigEndian ? static_cast<char16_t>((bytes[0] << 8) | bytes[1])
                     : static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
}

inline bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Utf16Line decodeUtf16Line(const char* data, std::size_t size, bool bigEndian, bool atEnd, std::string* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    const auto put = [&](char32_t c) {
        if (out) appendUtf8(*out, c);
    };
    while (size - i >= 2) {
        const char16_t unit = unitAt(bytes + i, bigEndian);
        const std::size_t after = size - i - 2;  // bytes after this unit
        if (unit == 0x0000 || unit == 0x000A) return {i + 2, true};
        if (unit == 0x000D) {
            if (after < 2 && !atEnd) return {i, false};
            const bool pair = after >= 2 && unitAt(bytes + i + 2, bigEndian) == 0x000A;
            return {i + (pair ? 4 : 2), true};
        }
        if (isHighSurrogate(unit)) {
            if (after < 2 && !atEnd) return {i, false};
            if (after >= 2) {
                const char16_t next = unitAt(bytes + i + 2, bigEndian);
                if (isLowSurrogate(next)) {
                    put(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (next - 0xDC00u));
                    i += 4;
                    continue;
                }
            }
            put(replacementCharacter);
        } else if (isLowSurrogate(unit)) {
            put(replacementCharacter);
        } else {
            put(unit);
        }
        i += 2;
    }
    if (size - i == 1 && atEnd) {
        put(replacementCharacter);
        return {size, false};
    }
    return {i, false};
}

}  // namespace kap
