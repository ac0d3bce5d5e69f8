/*
 * Cuts the raw text in one pass from left to right, gathers every token with the program's path
 * among them, and drops that first one only at the end.
 */
#include "host/win32/command_line.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kap {

CommandLine splitCommandLine(std::string_view raw) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    const std::size_t end = raw.size();
    for (;;) {
        while (at < end && raw[at] == ' ') ++at;
        if (at == end) break;
        // A quote counts only where a token starts: a"b c" gives the tokens a"b and c".
        if (raw[at] == '"') {
            // The closing quote ends the token even with no space after it;
            // a backslash before it is an ordinary byte.
            const std::size_t start = at + 1;
            std::size_t close = raw.find('"', start);
            // An unclosed quote takes the rest of the text, spaces included.
            if (close == std::string_view::npos) close = end;
            tokens.emplace_back(raw.substr(start, close - start));
            at = close < end ? close + 1 : end;
        } else {
            const std::size_t start = at;
            std::size_t space = raw.find(' ', start);
            if (space == std::string_view::npos) space = end;
            tokens.emplace_back(raw.substr(start, space - start));
            at = space < end ? space + 1 : end;
        }
    }

    CommandLine commandLine;
    // Cast before subtracting, so that no tokens give -1 and not a wrapped unsigned size.
    commandLine.count = static_cast<std::int32_t>(tokens.size()) - 1;
    if (!tokens.empty()) commandLine.arguments.assign(tokens.begin() + 1, tokens.end());
    return commandLine;
}

}  // namespace kap
