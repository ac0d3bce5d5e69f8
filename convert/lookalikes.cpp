/*
 * Trims a line, lowers its ASCII letters and looks it up in the keyword table, first whole, then
 * without its last character. The differences come from comparing the original spelling with the
 * keyword found. An exact match adds nothing to `how`, which is appended to and never cleared.
 */
#include "convert/lookalikes.h"

#include <vector>

namespace kap {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

const Keyword* lookalikeKeyword(std::string_view line, std::string& how) {
    std::size_t first = 0;
    std::size_t end = line.size();
    while (first < end && isBlank(line[first])) ++first;
    while (end > first && isBlank(line[end - 1])) --end;
    const std::string_view trimmed = line.substr(first, end - first);
    constexpr std::size_t longest = longestKeyword + 1;  // a keyword and one character after it
    // At least two characters here means the cut below leaves the backslash at the least.
    if (trimmed.size() < 2 || trimmed.size() > longest || trimmed[0] != '\\') return nullptr;
    std::string lower(trimmed);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    std::string_view spelled = trimmed;
    const Keyword* keyword = findKeyword(lower);
    bool extra = false;
    if (keyword == nullptr) {
        const char last = trimmed.back();
        keyword = findKeyword(std::string_view(lower).substr(0, lower.size() - 1));
        if (keyword == nullptr) return nullptr;
        // `\pard` cut to `\par` is refused, a letter following a letter; `\h1x` passes, since
        // `\h1` ends in a digit.
        if (last == '{' || last == '}' || last == '\\' || (isLetter(last) && isLetter(keyword->text.back())))
            return nullptr;
        // Uncut, `\tab1` would also be reported as differing in case.
        spelled.remove_suffix(1);
        extra = true;
    }
    std::vector<std::string> differences;
    if (trimmed.size() != line.size()) differences.push_back("blanks around it");
    if (spelled != keyword->text) differences.push_back("the case differs");
    if (extra) differences.push_back("a character after it");
    for (std::size_t i = 0; i < differences.size(); ++i) how += (i == 0 ? "" : ", ") + differences[i];
    return keyword;
}

}  // namespace kap
