#include "convert/inclusion.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "convert/conversion_driver.h"

namespace kap {
namespace {

// A pattern with its failure table, so every search is linear in the text
// however the pattern repeats itself (a marker of a thousand "a" against a
// line of a million "a" costs a million steps, not a billion).
struct Pattern {
    std::string_view text;
    std::vector<std::size_t> failure;
};

Pattern makePattern(std::string_view text) {
    Pattern pattern{text, std::vector<std::size_t>(text.size(), 0)};
    std::size_t k = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        while (k > 0 && text[i] != text[k]) k = pattern.failure[k - 1];
        if (text[i] == text[k]) ++k;
        pattern.failure[i] = k;
    }
    return pattern;
}

// The 0-based position of the first match at or after `from`, or npos.
std::size_t findFrom(const Pattern& pattern, std::string_view text, std::size_t from) {
    const std::string_view p = pattern.text;
    if (p.empty()) return std::string_view::npos;
    std::size_t k = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (k == 0) {
            // Nothing matched so far: only the pattern's first byte can start a match.
            const void* hit = std::memchr(text.data() + i, p[0], text.size() - i);
            if (hit == nullptr) return std::string_view::npos;
            i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        }
        while (k > 0 && text[i] != p[k]) k = pattern.failure[k - 1];
        if (text[i] == p[k]) ++k;
        if (k == p.size()) return i + 1 - p.size();
    }
    return std::string_view::npos;
}

bool contains(const Pattern& pattern, std::string_view text) {
    return findFrom(pattern, text, 0) != std::string_view::npos;
}

std::string removeEvery(const Pattern& pattern, std::string_view text) {
    if (pattern.text.empty()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    for (;;) {
        std::size_t match = findFrom(pattern, text, at);
        if (match == std::string_view::npos) break;
        result.append(text.substr(at, match - at));
        at = match + pattern.text.size();
    }
    result.append(text.substr(at));
    return result;
}

void copyLine(ConversionDriver& driver, std::string_view text) {
    writeLine(driver.writer, text);
    writeLine(driver.writer, "\\line");
}

// Lines 1 to `count` of the file, each followed by "\line". The counter is
// wider than a line number, so a file of the largest count cannot wrap it.
void copyLines(ConversionDriver& driver, const std::string& path, std::int32_t count) {
    std::string line;
    for (std::int64_t k = 1; k <= count; ++k) {
        readLine(driver.lineReader, path, static_cast<std::int32_t>(k), line);
        copyLine(driver, line);
    }
}

void copyMarkedRanges(ConversionDriver& driver, const MarkedInclude& spec) {
    const Pattern start = makePattern(spec.startMarker);
    const Pattern end = makePattern(spec.endMarker);
    RangeState rangeState = RangeState::outside;
    const std::int32_t count = countLines(driver.lineReader, spec.includePath);
    std::string t;
    for (std::int64_t k = 1; k <= count; ++k) {
        readLine(driver.lineReader, spec.includePath, static_cast<std::int32_t>(k), t);
        const bool hasStart = contains(start, t);
        if (hasStart) rangeState = RangeState::inside;
        // Tested second, so a line holding both markers closes the range.
        if (contains(end, t)) rangeState = RangeState::atEnd;
        switch (rangeState) {
            case RangeState::outside: break;
            case RangeState::inside:
                // Inside a range the end marker is not in the line; without a
                // start marker either, there is nothing to take out.
                if (hasStart)
                    copyLine(driver, removeEvery(end, removeEvery(start, t)));
                else
                    copyLine(driver, t);
                break;
            case RangeState::atEnd:
                copyLine(driver, removeEvery(start, removeEvery(end, t)));
                rangeState = RangeState::outside;
                break;
        }
    }
}

}  // namespace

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
    length = std::min(length, size - start + 1);
    return std::string(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length)));
}

std::string removeAll(std::string_view text, std::string_view pattern) {
    return removeEvery(makePattern(pattern), text);
}

bool isMarkedSpec(std::string_view spec) { return findText(spec, "ts:") != 0; }

MarkedInclude cutMarkedSpec(std::string_view spec) {
    const std::int64_t p = findText(spec, "ts:");
    const std::int64_t q = findText(spec, "te:");
    const auto length = static_cast<std::int64_t>(spec.size());
    MarkedInclude cut;
    cut.includePath = midText(spec, 0, p - 2);
    cut.endMarker = midText(spec, q + 3, length - q - 2);
    // The lengths of the two texts just cut, not p - 2 and L - q - 2.
    cut.startMarker = midText(spec, p + 3,
                              length - static_cast<std::int64_t>(cut.includePath.size()) -
                                  static_cast<std::int64_t>(cut.endMarker.size()) - 8);
    return cut;
}

void includeFile(ConversionDriver& driver, std::int64_t n) {
    // The prefix comes first, whatever the argument turns out to be.
    writeFormatPrefix(driver.writer, driver.currentFormat);
    const std::string includeSpec = takeArgumentPath(driver, n);
    if (!isMarkedSpec(includeSpec))
        copyLines(driver, includeSpec, countLines(driver.lineReader, includeSpec));
    else
        copyMarkedRanges(driver, cutMarkedSpec(includeSpec));
}

void listDiagram(ConversionDriver& driver, std::int64_t n) {
    writeFormatPrefix(driver.writer, driver.currentFormat);
    const std::string path = takeArgumentPath(driver, n);
    const std::int32_t count = countLines(driver.lineReader, path);
    // Not restored afterwards: the diagram format stays in force.
    driver.currentFormat = diagramPreset();
    writeFormatPrefix(driver.writer, driver.currentFormat);
    copyLines(driver, path, count);
}

}  // namespace kap
