/*
 * Cuts an include argument into path, start marker and end marker by 1-based byte positions, where
 * 0 means not found. cutMarkedSpec locates both tags with findText and relies on midText to clamp
 * lengths that come out negative or too long.
 */
#include "convert/include_spec.h"

#include <algorithm>

#include "convert/text_search.h"

namespace kap {

std::int64_t findText(std::string_view text, std::string_view pattern) {
    if (text.empty() || pattern.empty()) return 0;
    std::size_t at = findFrom(makePattern(pattern), text, 0);
    return at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

std::string midText(std::string_view text, std::int64_t start, std::int64_t length) {
    if (start < 1) start = 1;
    if (length < 0) length = 0;
    const auto size = static_cast<std::int64_t>(text.size());
    if (start > size) return {};
    // Compares with what is left instead of adding start and length, so a huge length cannot
    // overflow.
    length = std::min(length, size - start + 1);
    return std::string(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length)));
}

bool isMarkedSpec(std::string_view argument) { return findText(argument, "ts:") != 0; }

// In "a.txt ts:BEGIN te:END" (21 bytes) the tags stand at 7 and 16: the path is 5 bytes from 1,
// the end marker starts at 19, and the start marker is 21 - 5 - 3 - 8 = 5 bytes from 10.
MarkedInclude cutMarkedSpec(std::string_view argument) {
    constexpr std::int64_t tagLength = 3;        // "ts:" or "te:"
    constexpr std::int64_t separatorLength = 1;  // the byte before each tag
    constexpr std::int64_t layoutBytes = 2 * (separatorLength + tagLength);
    const std::int64_t startTag = findText(argument, "ts:");
    const std::int64_t endTag = findText(argument, "te:");
    const auto argumentLength = static_cast<std::int64_t>(argument.size());

    MarkedInclude cut;
    cut.includePath = midText(argument, 1, startTag - separatorLength - 1);
    cut.endMarker = midText(argument, endTag + tagLength, argumentLength);
    const auto pathLength = static_cast<std::int64_t>(cut.includePath.size());
    const auto endLength = static_cast<std::int64_t>(cut.endMarker.size());
    cut.startMarker = midText(argument, startTag + tagLength, argumentLength - pathLength - endLength - layoutBytes);
    return cut;
}

}  // namespace kap
