// The markup's 43 keywords, each with what it does: a style change given as
// data (which field of the format, and its new value or step), or one of the
// commands that the driver carries out. A line is a keyword only when it is
// one of them exactly, as a whole: case counts and nothing is trimmed.
// The table also says what each keyword is for a person (its kind, its
// argument, its meaning in one line): the language server's hover and
// completion and the editors' syntax descriptions are made from it, so no
// other list of the keywords is written by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "rtf/format.h"

namespace kap {

enum class KeywordAction : std::uint8_t {
    style,         // changes the format; writes nothing
    local,         // the argument line becomes the prefix of referenced paths
    output,        // the argument line was taken as the output path before the loop
    tab,
    lineBreak,
    pageBreak,
    paragraphEnd,
    include,       // argument: a file, whole or between markers
    diagram,       // argument: a file listed in the diagram format
    picture,       // argument: a JPEG or PNG file
};

enum class StyleField : std::uint8_t { preset, underline, italic, bold, font, color, alignment, size };

// A style change: a preset sets the whole format; the others one field, to
// `value` (a flag, a font or colour number, an alignment) or by `value`
// half-points for the size steps.
struct StyleChange {
    StyleField field = StyleField::preset;
    std::int8_t value = 0;
    FormatState preset{};
};

// What a keyword is to the author, as an editor colours it.
enum class KeywordKind : std::uint8_t {
    preset,        // \h1 ... \note: sets the whole format
    attribute,     // one field of the format: font, bold, alignment, colour, size
    breaking,      // \tab, \line, \par, \page
    file,          // \include, \diagram, the pictures: the next line is a path
    output,        // \output: the next line names the RTF file
    local,         // \local: the next line is the prefix of paths
};

struct Keyword {
    std::string_view text;
    KeywordAction action;
    StyleChange style{};                        // for KeywordAction::style
    PictureSize pictureSize = PictureSize::mini;  // for KeywordAction::picture
    KeywordKind kind = KeywordKind::attribute;
    std::string_view argument;  // what the next line is, or empty for none
    std::string_view meaning;   // one line, as README's table says it
};

// The keyword whose next line names the output: the walk looks for the
// first line that reads so, wherever it stands.
inline constexpr std::string_view outputKeyword = "\\output";

// The length of the longest keyword: a longer line is never one.
inline constexpr std::size_t longestKeyword = 12;  // "\\nounderline", "\\distributed"

// The keyword `line` is, or null when it is none.
const Keyword* findKeyword(std::string_view line);

// Every keyword, in the table's order.
std::span<const Keyword> allKeywords();

// "preset", "attribute", "break", "file", "output", "local".
std::string_view keywordKindName(KeywordKind kind);

// Whether the keyword takes the next line as its argument.
bool takesArgument(KeywordAction action);

void applyStyle(FormatState& format, const StyleChange& change);

}  // namespace kap
