// Searching a line for a marker in time linear in the line, however the
// marker repeats itself (a marker of a thousand "a" against a line of a
// million "a" costs a million steps, not a billion).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kap {

// A pattern with its failure table. It refers to `text`, which must outlive it.
struct Pattern {
    std::string_view text;
    std::vector<std::size_t> failure;
};

Pattern makePattern(std::string_view text);

// The 0-based position of the first match at or after `from`, or npos; an
// empty pattern never matches.
std::size_t findFrom(const Pattern& pattern, std::string_view text, std::size_t from);

inline bool contains(const Pattern& pattern, std::string_view text) {
    return findFrom(pattern, text, 0) != std::string_view::npos;
}

// `text` with every match taken out, left to right, matches not overlapping.
std::string removeEvery(const Pattern& pattern, std::string_view text);

}  // namespace kap
