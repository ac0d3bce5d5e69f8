/*
 * Recognizes a source line as one of the document's keywords and applies the style changes among
 * them. The keyword table, its hash slots and the checks on both are worked out at compile time,
 * so a table that breaks a rule does not build. findKeyword gives the row for a line; the row's
 * action says what kind of command it is, and for a style row applyStyle carries its change into a
 * FormatState.
 */
#include "convert/keywords.h"

#include <array>

#include "input/line_scan.h"

namespace kap {
namespace {

constexpr FormatState preset(bool bold, std::int64_t size, bool italic = false, std::uint8_t font = 1,
                             std::uint8_t color = 1, Alignment alignment = Alignment::left) {
    // The values go by position in the order of the state's members: underline (off in a preset),
    // then italic before bold, the reverse of this function's parameters. Swapping the two would
    // still compile.
    return FormatState{false, italic, bold, font, size, color, alignment};
}

constexpr Keyword presetRow(std::string_view text, FormatState format) {
    return {text, KeywordAction::style, {StyleField::preset, 0, format}};
}

constexpr Keyword fieldRow(std::string_view text, StyleField field, std::int8_t value) {
    // The empty braces stand for the preset, which applyStyle reads only when the field is
    // StyleField::preset.
    return {text, KeywordAction::style, {field, value, {}}};
}

constexpr Keyword commandRow(std::string_view text, KeywordAction action) { return {text, action}; }

constexpr Keyword pictureRow(std::string_view text, PictureSize size) {
    // The empty style change only fills the place before the picture size.
    return {text, KeywordAction::picture, {}, size};
}

constexpr std::int8_t on = 1;
constexpr std::int8_t off = 0;

// Lets an alignment travel in the same small integer as the other field values; applyStyle casts
// it back.
constexpr std::int8_t aligned(Alignment alignment) { return static_cast<std::int8_t>(alignment); }

// The order of the rows does not matter to the lookup, but the count must equal their number, and
// a new keyword must also pass the two static checks below.
constexpr std::array<Keyword, 43> keywords = {{
    commandRow("\\local", KeywordAction::local),
    commandRow(outputKeyword, KeywordAction::output),
    presetRow("\\h1", preset(true, 28)),
    presetRow("\\h2", preset(true, 24)),
    presetRow("\\h3", preset(true, 20)),
    presetRow("\\h4", preset(true, 16)),
    presetRow("\\standard", preset(false, 16)),
    presetRow("\\subscript", preset(false, 14, true)),
    presetRow("\\quote", preset(false, 16, false, 4)),
    presetRow("\\note", preset(false, 14, false, 1, 3, Alignment::right)),
    commandRow("\\tab", KeywordAction::tab),
    commandRow("\\line", KeywordAction::lineBreak),
    commandRow("\\include", KeywordAction::include),
    commandRow("\\diagram", KeywordAction::diagram),
    fieldRow("\\font1", StyleField::font, 1),
    fieldRow("\\font2", StyleField::font, 2),
    fieldRow("\\font3", StyleField::font, 3),
    fieldRow("\\font4", StyleField::font, 4),
    fieldRow("\\bold", StyleField::bold, on),
    fieldRow("\\italic", StyleField::italic, on),
    fieldRow("\\underline", StyleField::underline, on),
    fieldRow("\\nobold", StyleField::bold, off),
    fieldRow("\\noitalic", StyleField::italic, off),
    fieldRow("\\nounderline", StyleField::underline, off),
    fieldRow("\\left", StyleField::alignment, aligned(Alignment::left)),
    fieldRow("\\right", StyleField::alignment, aligned(Alignment::right)),
    fieldRow("\\center", StyleField::alignment, aligned(Alignment::center)),
    fieldRow("\\distributed", StyleField::alignment, aligned(Alignment::distributed)),
    fieldRow("\\justified", StyleField::alignment, aligned(Alignment::justified)),
    fieldRow("\\color1", StyleField::color, 1),
    fieldRow("\\color2", StyleField::color, 2),
    fieldRow("\\color3", StyleField::color, 3),
    fieldRow("\\color4", StyleField::color, 4),
    fieldRow("\\color5", StyleField::color, 5),
    fieldRow("\\size+", StyleField::size, +1),
    fieldRow("\\size++", StyleField::size, +2),
    fieldRow("\\size-", StyleField::size, -1),
    fieldRow("\\size--", StyleField::size, -2),
    pictureRow("\\minipic", PictureSize::mini),
    pictureRow("\\midpic", PictureSize::mid),
    pictureRow("\\bigpic", PictureSize::big),
    commandRow("\\page", KeywordAction::pageBreak),
    commandRow("\\par", KeywordAction::paragraphEnd),
}};

// findKeyword turns away longer lines before it looks at the table, so a keyword longer than this
// limit would never be found.
static_assert([] {
    std::size_t longest = 0;
    for (const Keyword& keyword : keywords) longest = keyword.text.size() > longest ? keyword.text.size() : longest;
    return longest;
}() == longestKeyword);

// A perfect hash of the keywords, from their length and their second and
// last bytes: every keyword has a slot of its own, so a line is looked up
// with one comparison, not one per keyword.
constexpr std::size_t slotCount = 128;

// Reads the second byte, so the text must have at least two. "\h1" gives 3 * 12 + 104 * 14 + 49 =
// 1541, which is slot 5 modulo 128; "\h2" falls in slot 6. The length keeps "\size+" (slot 61)
// apart from "\size++" (slot 73).
constexpr std::size_t slotOf(std::string_view text) {
    return (text.size() * 12 + static_cast<unsigned char>(text[1]) * 14 + static_cast<unsigned char>(text.back())) %
           slotCount;
}

// An empty slot holds -1 and a used one the keyword's index, which fits a signed byte while there
// are at most 128 rows. If two keywords met in one slot, the later would silently overwrite the
// earlier.
constexpr std::array<std::int8_t, slotCount> makeSlots() {
    std::array<std::int8_t, slotCount> slots{};
    for (auto& slot : slots) slot = -1;
    for (std::size_t i = 0; i < keywords.size(); ++i) slots[slotOf(keywords[i].text)] = static_cast<std::int8_t>(i);
    return slots;
}

constexpr std::array<std::int8_t, slotCount> slots = makeSlots();

// An overwritten slot shows as a count one short, such as 42 used slots for 43 keywords. When a
// new keyword collides, the factors in slotOf or the slot count have to change.
static_assert([] {
    int used = 0;
    for (std::int8_t slot : slots) used += slot >= 0 ? 1 : 0;
    return used == static_cast<int>(keywords.size());
}(), "two keywords share a slot");

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and is not the
// caller's to free; null means the line is no keyword.
const Keyword* findKeyword(std::string_view line) {
    // The shortest keywords, such as "\h1", have three bytes; the lower bound also keeps slotOf
    // from reading past an empty or one-byte line.
    if (line.size() < 3 || line.size() > longestKeyword || line[0] != '\\') return nullptr;
    const std::int8_t index = slots[slotOf(line)];
    if (index < 0) return nullptr;
    const Keyword& keyword = keywords[static_cast<std::size_t>(index)];
    // A used slot is only a candidate: "\band" has the length, second byte and last byte of
    // "\bold" and lands in its slot, so the full text decides.
    return equalBytes(line, keyword.text) ? &keyword : nullptr;
}

bool takesArgument(KeywordAction action) {
    // There is no default case, so a compiler that checks enum switches can point out an action
    // added without an answer here.
    switch (action) {
        case KeywordAction::local:
        case KeywordAction::output:
        case KeywordAction::include:
        case KeywordAction::diagram:
        case KeywordAction::picture: return true;
        case KeywordAction::style:
        case KeywordAction::tab:
        case KeywordAction::lineBreak:
        case KeywordAction::pageBreak:
        case KeywordAction::paragraphEnd: return false;
    }
    return false;
}

// What `value` means depends on the field: a switch for underline, italic and bold, a number for
// font and color, an Alignment for alignment.
void applyStyle(FormatState& format, const StyleChange& change) {
    switch (change.field) {
        // The whole format is replaced, including an underline set before.
        case StyleField::preset: format = change.preset; break;
        case StyleField::underline: format.underline = change.value != 0; break;
        case StyleField::italic: format.italic = change.value != 0; break;
        case StyleField::bold: format.bold = change.value != 0; break;
        case StyleField::font: format.font = static_cast<std::uint8_t>(change.value); break;
        case StyleField::color: format.color = static_cast<std::uint8_t>(change.value); break;
        case StyleField::alignment: format.alignment = static_cast<Alignment>(change.value); break;
        // The value is a step relative to the current size, not a new size: -2 for "\size--".
        case StyleField::size: stepFontSize(format, change.value); break;
    }
}


}  // namespace kap
