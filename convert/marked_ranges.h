// The marked form of "\include", one line of the file at a time: a line
// holding the start marker opens a range and one holding the end marker
// closes it, itself included; the markers are taken out of the lines that
// are copied. The conversion copies what this lets through; the check looks
// at the same lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/include_spec.h"
#include "convert/text_search.h"

namespace kap {

enum class RangeState : std::uint8_t { outside, inside, atEnd };

struct MarkedRanges {
    Pattern start;
    Pattern end;
    RangeState rangeState = RangeState::outside;
    bool opened = false;  // some line so far held the start marker
};

// The patterns refer to the markers of `include`, which must outlive the record.
inline MarkedRanges makeMarkedRanges(const MarkedInclude& include) {
    return {makePattern(include.startMarker), makePattern(include.endMarker), RangeState::outside, false};
}

// Takes the file's next line `t`: calls `copy` with the text to copy of it,
// when it lies in a range.
template <typename Copy>
void takeMarkedLine(MarkedRanges& ranges, std::string_view t, Copy&& copy) {
    const bool hasStart = contains(ranges.start, t);
    if (hasStart) {
        ranges.rangeState = RangeState::inside;
        ranges.opened = true;
    }
    // Tested second, so a line holding both markers closes the range.
    if (contains(ranges.end, t)) ranges.rangeState = RangeState::atEnd;
    switch (ranges.rangeState) {
        case RangeState::outside: break;
        case RangeState::inside:
            // Inside a range the end marker is not in the line; without a
            // start marker either, there is nothing to take out.
            if (hasStart)
                copy(std::string_view(removeEvery(ranges.end, removeEvery(ranges.start, t))));
            else
                copy(t);
            break;
        case RangeState::atEnd:
            copy(std::string_view(removeEvery(ranges.start, removeEvery(ranges.end, t))));
            ranges.rangeState = RangeState::outside;
            break;
    }
}

}  // namespace kap
