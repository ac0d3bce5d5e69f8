// Where things are, in the editor's terms and in KAP's. KAP counts lines
// ended by LF, CR, CR LF or a NUL byte, and columns in characters; an editor
// counts lines ended by LF, CR or CR LF, and positions in UTF-16 code units
// (a character beyond U+FFFF is two). The map of a text turns one into the
// other in time proportional to the line at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kap {

struct EditorPosition {
    std::int64_t line = 0;       // from 0
    std::int64_t character = 0;  // UTF-16 code units from the line's start
};

struct LineMap {
    std::vector<std::size_t> kapStarts;     // the byte where KAP's line n + 1 starts
    std::vector<std::size_t> kapEnds;       // where its text ends (before its terminator)
    std::vector<std::size_t> editorStarts;  // the byte where the editor's line n + 1 starts
};

LineMap mapLines(std::string_view text);

// The UTF-16 code units of `bytes` as UTF-8: 2 for a four-byte sequence, 1
// for any other character and for each byte that is no UTF-8.
std::int64_t utf16Units(std::string_view bytes);

// The byte length of the first `characters` characters of `bytes` (all of
// it when it has fewer).
std::size_t bytesOfCharacters(std::string_view bytes, std::int64_t characters);

// The editor's position of byte `offset` of `text`.
EditorPosition editorPosition(std::string_view text, const LineMap& map, std::size_t offset);

// The byte of `text` at the editor's `position`, held to the text (a line
// past the end is the end, a character past its line is the line's end).
std::size_t byteOffset(std::string_view text, const LineMap& map, EditorPosition position);

// KAP's line number (from 1) of byte `offset`; 0 in a text without lines.
std::int32_t kapLineOf(const LineMap& map, std::size_t offset);

// KAP's line `line` (from 1) of `text`, without its terminator; empty past the end.
std::string_view kapLine(std::string_view text, const LineMap& map, std::int32_t line);

// A file URI's path (percent escapes decoded), or empty text for a URI of
// another scheme or host.
std::string pathOfUri(std::string_view uri);

// The file URI of an absolute path, every byte but the unreserved ones and
// "/" escaped.
std::string uriOfPath(std::string_view path);

}  // namespace kap
