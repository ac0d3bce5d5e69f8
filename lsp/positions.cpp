/*
 * Builds a table of line starts for a text and uses it to turn byte offsets into editor positions
 * and KAP line numbers, and back. The table from mapLines holds only for the text it was made
 * from, so an edit calls for a new one before the next lookup. Columns are counted by decoding
 * UTF-8, and a byte that starts no valid sequence counts as one character, so broken text is still
 * walked to its end. File URIs and paths are converted here too.
 */
#include "lsp/positions.h"

#include "convert/path_uri.h"

#include <algorithm>

namespace kap {
namespace {

// The length of the UTF-8 sequence at `bytes[i]`, or 0 when none starts there.
std::size_t sequenceAt(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) return 1;
    // The leads 0xC0 and 0xC1 are left out because they could only spell values below 0x80, which
    // take one byte.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, least = 0x10000;
    else return 0;
    if (i + length > bytes.size()) return 0;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For E2 82
    // AC that is 2, then 2 << 6 | 2 = 130, then 130 << 6 | 0x2C = 0x20AC.
    std::uint32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = value << 6 | (next & 0x3F);
    }
    // `least` turns away overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates are no
    // characters in UTF-8 either.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

LineMap mapLines(std::string_view text) {
    LineMap map;
    // The editor sees one line even in an empty text. This entry also lets editorPosition step
    // back from upper_bound without leaving the vector.
    map.editorStarts.push_back(0);
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r' && c != '\0') continue;
        map.kapStarts.push_back(lineStart);
        map.kapEnds.push_back(i);
        // kapEnds already holds the CR's place, so skipping the LF here makes the pair one
        // terminator without adding it to the line's text.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lineStart = i + 1;
        if (c != '\0') map.editorStarts.push_back(lineStart);
    }
    // The last line needs no terminator; a terminator at the end adds none.
    if (lineStart < text.size()) {
        map.kapStarts.push_back(lineStart);
        map.kapEnds.push_back(text.size());
    }
    return map;
}

std::int64_t utf16Units(std::string_view bytes) {
    std::int64_t units = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = sequenceAt(bytes, i);
        units += length == 4 ? 2 : 1;
        i += length == 0 ? 1 : length;
    }
    return units;
}

std::size_t bytesOfCharacters(std::string_view bytes, std::int64_t characters) {
    std::size_t i = 0;
    for (std::int64_t n = 0; n < characters && i < bytes.size(); ++n) {
        const std::size_t length = sequenceAt(bytes, i);
        i += length == 0 ? 1 : length;
    }
    return i;
}

EditorPosition editorPosition(std::string_view text, const LineMap& map, std::size_t offset) {
    offset = std::min(offset, text.size());
    const auto after = std::upper_bound(map.editorStarts.begin(), map.editorStarts.end(), offset);
    const auto line = static_cast<std::size_t>(after - map.editorStarts.begin()) - 1;
    const std::size_t start = map.editorStarts[line];
    return {static_cast<std::int64_t>(line), utf16Units(text.substr(start, offset - start))};
}

std::size_t byteOffset(std::string_view text, const LineMap& map, EditorPosition position) {
    if (position.line < 0) return 0;
    if (static_cast<std::uint64_t>(position.line) >= map.editorStarts.size()) return text.size();
    const std::size_t start = map.editorStarts[static_cast<std::size_t>(position.line)];
    // The next line's start lies past this line's terminator, so CR and LF are stepped back over;
    // a NUL stays, being part of the editor's line.
    std::size_t end = static_cast<std::size_t>(position.line) + 1 < map.editorStarts.size()
                          ? map.editorStarts[static_cast<std::size_t>(position.line) + 1]
                          : text.size();
    while (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    std::size_t i = start;
    for (std::int64_t units = 0; i < end;) {
        const std::size_t length = sequenceAt(text, i);
        const std::int64_t width = length == 4 ? 2 : 1;
        // A position inside a character's pair of units is taken as its start.
        if (units + width > position.character) break;
        units += width;
        i += length == 0 ? 1 : length;
    }
    return i;
}

std::int32_t kapLineOf(const LineMap& map, std::size_t offset) {
    if (map.kapStarts.empty()) return 0;
    // The number of starts at or before the offset is the line's number from 1: with starts 0, 2
    // and 5, byte 3 gives 2.
    const auto after = std::upper_bound(map.kapStarts.begin(), map.kapStarts.end(), offset);
    return static_cast<std::int32_t>(std::max<std::ptrdiff_t>(after - map.kapStarts.begin(), 1));
}

std::string_view kapLine(std::string_view text, const LineMap& map, std::int32_t line) {
    if (line < 1 || static_cast<std::size_t>(line) > map.kapStarts.size()) return {};
    const auto n = static_cast<std::size_t>(line) - 1;
    return text.substr(map.kapStarts[n], map.kapEnds[n] - map.kapStarts[n]);
}

std::string pathOfUri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), uri.begin(), [](char a, char b) { return a == (b | 0x20) || a == b; }))
        return {};
    uri.remove_prefix(scheme.size());
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view authority = uri.substr(0, slash);
    if (!authority.empty() && authority != "localhost") return {};
    uri.remove_prefix(slash);
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '?' || uri[i] == '#') break;
        // A percent sign without two hex digits after it is kept as it stands.
        if (uri[i] == '%' && i + 2 < uri.size() && hexValue(uri[i + 1]) >= 0 && hexValue(uri[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    // A NUL would cut the path short where the system takes it.
    if (path.find('\0') != std::string::npos) return {};
    return path;
}

std::string uriOfPath(std::string_view path) { return "file://" + percentEscapedPath(path); }

}  // namespace kap
