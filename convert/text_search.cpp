#include "convert/text_search.h"

#include <cstring>

namespace kap {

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

std::size_t findFrom(const Pattern& pattern, std::string_view text, std::size_t from) {
    const std::string_view p = pattern.text;
    if (p.empty()) return std::string_view::npos;
    std::size_t k = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (k == 0) {
            // Nothing matched so far: only the pattern's first byte can start a
            // match, and where it does the whole pattern is compared at once.
            // A comparison that fails covers bytes the steps below then walk
            // with a growing match, so no byte is compared this way twice.
            const void* hit = std::memchr(text.data() + i, p[0], text.size() - i);
            if (hit == nullptr) return std::string_view::npos;
            i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
            if (text.size() - i >= p.size() && std::memcmp(text.data() + i, p.data(), p.size()) == 0) return i;
        }
        while (k > 0 && text[i] != p[k]) k = pattern.failure[k - 1];
        if (text[i] == p[k]) ++k;
        if (k == p.size()) return i + 1 - p.size();
    }
    return std::string_view::npos;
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

}  // namespace kap
