// A path's bytes as they stand in a URI: every byte but the unreserved ones
// and "/" percent-escaped, so a blank, a backslash, a colon or a byte that is
// not ASCII cannot be read as URI syntax. The tools' forms of --check and the
// language server spell the paths they hand on so.
#pragma once

#include <string>
#include <string_view>

namespace kap {

inline std::string percentEscapedPath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                                c == '/';
        if (unreserved) {
            escaped += c;
        } else {
            escaped += '%';
            escaped += hex[byte >> 4];
            escaped += hex[byte & 15];
        }
    }
    return escaped;
}

}  // namespace kap
