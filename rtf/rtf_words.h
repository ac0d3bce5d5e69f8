// RTF's control words and control symbols, so that a text line can be told
// which of its backslashes a reader understands. A word a reader does not
// know is dropped without a trace, with its parameter and its blank: the
// `\Users` of a Windows path is gone in every reader.
//
// The words are those of the index of Microsoft's RTF 1.9.1 reference (Word
// 2007), each with the kind that index gives it; no word of the index of
// Microsoft's RTF 1.6 reference (Word 2000) was found missing from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kap {

// As the index classifies a word:
//   flag         takes no parameter (and ignores one);
//   toggle       on without a parameter or with a nonzero one, off with 0;
//   value        needs a parameter;
//   destination  starts a group of its own kind of text or data;
//   symbol       stands for a character or a break (\par, \tab, \emdash).
enum class RtfWordKind : std::uint8_t { flag, toggle, value, destination, symbol };

struct RtfWord {
    std::string_view name;
    RtfWordKind kind;
};

// The kind of control word `name` (its letters only: no backslash, no
// parameter), or none. Case counts: `\B` is no word.
std::optional<RtfWordKind> findRtfWord(std::string_view name);

// Whether RTF defines the control symbol backslash + `c`: \\ \{ \} \~ \- \_
// \: \| \* \' (which takes two hexadecimal digits), and a backslash before a
// CR or LF, which ends a paragraph like \par.
bool isRtfSymbol(char c);

// Every word, sorted by its bytes (so uppercase before lowercase), each once.
std::span<const RtfWord> rtfWords();

// The length of the longest word: a longer run of letters is none.
inline constexpr std::size_t longestRtfWord = 19;  // "listoverridestartat", "readonlyrecommended"

}  // namespace kap
