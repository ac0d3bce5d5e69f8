// The argument of "\include" and the text work on it: whether it names a
// whole file or marked ranges, and how the marked form is cut into path,
// start marker and end marker. Positions are 1-based, as an author counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kap {

// The 1-based position of the first occurrence of `pattern` in `text`; 0 when
// there is none or either is empty.
std::int64_t findText(std::string_view text, std::string_view pattern);

// At most `length` bytes from 1-based `start`; a start below 1 counts as 1, a
// negative length as 0, and the cut stops at the end of the text.
std::string midText(std::string_view text, std::int64_t start, std::int64_t length);

// The three parts of a marked include argument.
struct MarkedInclude {
    std::string includePath;
    std::string startMarker;
    std::string endMarker;
};

// Whether the include argument is the marked form: it holds "ts:" anywhere.
bool isMarkedSpec(std::string_view argument);

// The regular layout is  PATH ? "ts:" START ? "te:" END  where each ? is one
// separator byte of any value. The cuts are made by position, not by looking
// for blanks, so any argument holding "ts:" gives three parts:
//   - the path is everything before the byte in front of the first "ts:";
//   - the end marker is everything after the first "te:" (without one: the
//     argument less its first two bytes);
//   - the start marker begins right after "ts:" and is as long as what is
//     left of the argument once the path, the end marker and the eight bytes
//     of the two tags and their separators are taken away (none when that is
//     zero or less).
MarkedInclude cutMarkedSpec(std::string_view argument);

}  // namespace kap
