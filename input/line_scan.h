// The two scans every line of every file goes through: finding where a line
// ends, and counting how many lines end in a block. A line ends at LF, CR,
// CR LF (one terminator) or a NUL byte. Sixteen bytes at a time where the
// processor has SSE2, eight at a time in portable code otherwise; both forms
// give the same answers for every input.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace kap
