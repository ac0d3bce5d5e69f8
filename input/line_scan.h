// The two scans every line of every file goes through: finding where a line
// ends, and counting how many lines end in a block. A line ends at LF, CR,
// CR LF (one terminator) or a NUL byte. Sixteen bytes at a time where the
// processor has SSE2, eight at a time in portable code otherwise; both forms
// give the same answers for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kap {

inline constexpr char NUL = 0;
inline constexpr char LF = 10;
inline constexpr char CR = 13;

inline bool isTerminator(char c) { return c == NUL || c == LF || c == CR; }

// The index of the first NUL, LF or CR in `data`, or `size` when there is none.
std::size_t findTerminator(const char* data, std::size_t size);

// How many lines end in `data`: every NUL, CR and LF ends one, except an LF
// right after a CR. `afterCR` tells whether the byte before data[0] was a CR,
// so a CR LF split across two blocks counts once.
std::uint64_t countTerminators(const char* data, std::size_t size, bool afterCR);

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
