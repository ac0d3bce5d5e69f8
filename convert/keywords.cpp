/*
 * Holds the table of keywords and finds a line in it through a hash built at compile time. A line
 * matches only when it equals a keyword byte for byte; the row found then tells the caller which
 * action to take, and a style row carries the change that applyStyle makes to the format. Static
 * assertions tie the rows, the greatest length and the hash slots together, so an edit that breaks
 * one of them stops the build. The table is constant and lives as long as the program, so pointers
 * and spans into it stay valid.
 */
#include "convert/keywords.h"

#include <array>

#include "input/line_scan.h"

namespace kap {
namespace {

// Sizes are in half points: 28 is 14 pt. Underline is off in every preset, and what a call leaves
// out means upright, font 1, color 1 and left-aligned.
constexpr FormatState preset(bool bold, std::int64_t size, bool italic = false, std::uint8_t font = 1,
                             std::uint8_t color = 1, Alignment alignment = Alignment::left) {
    return FormatState{false, italic, bold, font, size, color, alignment};
}

constexpr std::string_view pathArgument = "a path";

// The value 0 is a filler that applyStyle does not read for a preset, and the picture size is one
// too in every row whose action is not a picture.
constexpr Keyword presetRow(std::string_view text, FormatState format, std::string_view meaning) {
    return {text, KeywordAction::style, {StyleField::preset, 0, format}, PictureSize::mini, KeywordKind::preset, {},
            meaning};
}

constexpr Keyword fieldRow(std::string_view text, StyleField field, std::int8_t value, std::string_view meaning) {
    return {text, KeywordAction::style, {field, value, {}}, PictureSize::mini, KeywordKind::attribute, {}, meaning};
}

constexpr Keyword commandRow(std::string_view text, KeywordAction action, KeywordKind kind, std::string_view argument,
                             std::string_view meaning) {
    return {text, action, {}, PictureSize::mini, kind, argument, meaning};
}

constexpr Keyword pictureRow(std::string_view text, PictureSize size, std::string_view meaning) {
    return {text, KeywordAction::picture, {}, size, KeywordKind::file, pathArgument, meaning};
}

constexpr std::int8_t on = 1;
constexpr std::int8_t off = 0;

// An alignment travels in the same small number as the other fields' values; applyStyle casts it
// back.
constexpr std::int8_t aligned(Alignment alignment) { return static_cast<std::int8_t>(alignment); }

// The count is written out: a row too many does not compile, and a row too few leaves an empty one
// at the end, which fails the check of meanings below. The order of rows does not affect the
// lookup, but it is the order allKeywords gives.
constexpr std::array<Keyword, 43> keywords = {{
    commandRow("\\local", KeywordAction::local, KeywordKind::local, "a prefix",
               "put directly before the paths of \\include, \\diagram and the pictures (empty clears it)"),
    commandRow(outputKeyword, KeywordAction::output, KeywordKind::output, "the output path",
               "names the RTF file; the first \\output line counts, a later one and its line are left out"),
    presetRow("\\h1", preset(true, 28), "heading preset: bold, Courier New, 14 pt"),
    presetRow("\\h2", preset(true, 24), "heading preset: bold, Courier New, 12 pt"),
    presetRow("\\h3", preset(true, 20), "heading preset: bold, Courier New, 10 pt"),
    presetRow("\\h4", preset(true, 16), "heading preset: bold, Courier New, 8 pt"),
    presetRow("\\standard", preset(false, 16), "body text, 8 pt"),
    presetRow("\\subscript", preset(false, 14, true), "small italic text, 7 pt"),
    presetRow("\\quote", preset(false, 16, false, 4), "quotation, 8 pt Monotype Corsiva"),
    presetRow("\\note", preset(false, 14, false, 1, 3, Alignment::right), "note, 7 pt blue, right-aligned"),
    commandRow("\\tab", KeywordAction::tab, KeywordKind::breaking, {}, "a tab before the next block"),
    commandRow("\\line", KeywordAction::lineBreak, KeywordKind::breaking, {}, "a line break before the next block"),
    commandRow("\\include", KeywordAction::include, KeywordKind::file, "a path, or path ts:START te:END",
               "copies the file's lines, each followed by a line break; the marked form copies the ranges from START "
               "to END"),
    commandRow("\\diagram", KeywordAction::diagram, KeywordKind::file, pathArgument,
               "lists the file in the diagram preset: 7 pt Courier New, plain, black, left-aligned"),
    fieldRow("\\font1", StyleField::font, 1, "font Courier New"),
    fieldRow("\\font2", StyleField::font, 2, "font Arial"),
    fieldRow("\\font3", StyleField::font, 3, "font Times New Roman"),
    fieldRow("\\font4", StyleField::font, 4, "font Monotype Corsiva"),
    fieldRow("\\bold", StyleField::bold, on, "bold on"),
    fieldRow("\\italic", StyleField::italic, on, "italic on"),
    fieldRow("\\underline", StyleField::underline, on, "underline on"),
    fieldRow("\\nobold", StyleField::bold, off, "bold off"),
    fieldRow("\\noitalic", StyleField::italic, off, "italic off"),
    fieldRow("\\nounderline", StyleField::underline, off, "underline off"),
    fieldRow("\\left", StyleField::alignment, aligned(Alignment::left), "paragraphs aligned left"),
    fieldRow("\\right", StyleField::alignment, aligned(Alignment::right), "paragraphs aligned right"),
    fieldRow("\\center", StyleField::alignment, aligned(Alignment::center), "paragraphs centred"),
    fieldRow("\\distributed", StyleField::alignment, aligned(Alignment::distributed), "paragraphs distributed"),
    fieldRow("\\justified", StyleField::alignment, aligned(Alignment::justified), "paragraphs justified"),
    fieldRow("\\color1", StyleField::color, 1, "colour black"),
    fieldRow("\\color2", StyleField::color, 2, "colour red"),
    fieldRow("\\color3", StyleField::color, 3, "colour blue"),
    fieldRow("\\color4", StyleField::color, 4, "colour green"),
    fieldRow("\\color5", StyleField::color, 5, "colour grey"),
    fieldRow("\\size+", StyleField::size, +1, "font size up by a half point"),
    fieldRow("\\size++", StyleField::size, +2, "font size up by a whole point"),
    fieldRow("\\size-", StyleField::size, -1, "font size down by a half point"),
    fieldRow("\\size--", StyleField::size, -2, "font size down by a whole point"),
    pictureRow("\\minipic", PictureSize::mini,
               "embeds a JPEG or PNG picture 7.5 cm wide (4:3); PNG when its name ends in .png"),
    pictureRow("\\midpic", PictureSize::mid,
               "embeds a JPEG or PNG picture 11 cm wide (4:3); PNG when its name ends in .png"),
    pictureRow("\\bigpic", PictureSize::big,
               "embeds a JPEG or PNG picture 15 cm wide (4:3); PNG when its name ends in .png"),
    commandRow("\\page", KeywordAction::pageBreak, KeywordKind::breaking, {}, "a page break"),
    commandRow("\\par", KeywordAction::paragraphEnd, KeywordKind::breaking, {},
               "a paragraph end: after a text line, which ends its own, an empty paragraph"),
}};

static_assert([] {
    for (const Keyword& keyword : keywords) {
        if (keyword.meaning.empty()) return false;
        const bool takes = keyword.action == KeywordAction::local || keyword.action == KeywordAction::output ||
                           keyword.action == KeywordAction::include || keyword.action == KeywordAction::diagram ||
                           keyword.action == KeywordAction::picture;
        // Equal values are the mismatch: an action that takes an argument with no text for it, or
        // a text where none is taken.
        if (takes == keyword.argument.empty()) return false;
    }
    return true;
}(), "every keyword says what it means, and what its argument is exactly when it takes one");

// findKeyword turns away lines longer than `longestKeyword`, so a constant too small would hide
// the longest keywords. The longest here, such as `\distributed`, have 12 bytes.
static_assert([] {
    std::size_t longest = 0;
    for (const Keyword& keyword : keywords) longest = keyword.text.size() > longest ? keyword.text.size() : longest;
    return longest;
}() == longestKeyword);

// A perfect hash of the keywords, from their length and their second and
// last bytes: every keyword has a slot of its own, so a line is looked up
// with one comparison, not one per keyword.
constexpr std::size_t slotCount = 128;

// Needs at least two bytes, since it reads the second. For `\h1` the sum is 3 * 12 + 104 * 14 + 49
// = 1541, which leaves slot 5; `\h2` gets slot 6.
constexpr std::size_t slotOf(std::string_view text) {
    return (text.size() * 12 + static_cast<unsigned char>(text[1]) * 14 + static_cast<unsigned char>(text.back())) %
           slotCount;
}

constexpr std::array<std::int8_t, slotCount> makeSlots() {
    std::array<std::int8_t, slotCount> slots{};
    // An empty slot must be -1, because 0 is the index of the first row. Indexes are stored in a
    // signed byte, so the table can hold no more than 128 rows.
    for (auto& slot : slots) slot = -1;
    for (std::size_t i = 0; i < keywords.size(); ++i) slots[slotOf(keywords[i].text)] = static_cast<std::int8_t>(i);
    return slots;
}

constexpr std::array<std::int8_t, slotCount> slots = makeSlots();

// In makeSlots a later keyword overwrites an earlier one in the same slot, so a clash shows as
// fewer used slots than rows: 42 for 43 rows. A new keyword that clashes needs other factors in
// slotOf or more slots.
static_assert([] {
    int used = 0;
    for (std::int8_t slot : slots) used += slot >= 0 ? 1 : 0;
    return used == static_cast<int>(keywords.size());
}(), "two keywords share a slot");

}  // namespace

const Keyword* findKeyword(std::string_view line) {
    // The shortest keywords, such as `\h1`, have three bytes. The length test also has to come
    // before slotOf, which would read past the end of a shorter line.
    if (line.size() < 3 || line.size() > longestKeyword || line[0] != '\\') return nullptr;
    const std::int8_t index = slots[slotOf(line)];
    if (index < 0) return nullptr;
    const Keyword& keyword = keywords[static_cast<std::size_t>(index)];
    // The slots are free of clashes only among the keywords, so any other line may land on a used
    // one: `\i#` also sums to 1541 and meets `\h1`. The full comparison decides.
    return equalBytes(line, keyword.text) ? &keyword : nullptr;
}

std::span<const Keyword> allKeywords() { return keywords; }

// The names match the enumerators except for `breaking`, which is given as "break", a reserved
// word in C++. The return after the switch serves only a value outside the enumeration.
std::string_view keywordKindName(KeywordKind kind) {
    switch (kind) {
        case KeywordKind::preset: return "preset";
        case KeywordKind::attribute: return "attribute";
        case KeywordKind::breaking: return "break";
        case KeywordKind::file: return "file";
        case KeywordKind::output: return "output";
        case KeywordKind::local: return "local";
    }
    return "attribute";
}

// The check under the table lists the same five actions on its own, so a new action that takes an
// argument has to be added in both places.
bool takesArgument(KeywordAction action) {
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

void applyStyle(FormatState& format, const StyleChange& change) {
    switch (change.field) {
        case StyleField::preset: format = change.preset; break;
        case StyleField::underline: format.underline = change.value != 0; break;
        case StyleField::italic: format.italic = change.value != 0; break;
        case StyleField::bold: format.bold = change.value != 0; break;
        case StyleField::font: format.font = static_cast<std::uint8_t>(change.value); break;
        case StyleField::color: format.color = static_cast<std::uint8_t>(change.value); break;
        case StyleField::alignment: format.alignment = static_cast<Alignment>(change.value); break;
        // The one relative change: the value is a step in half points, so `\size++` after `\h4`
        // asks for 16 + 2, which is 9 pt.
        case StyleField::size: stepFontSize(format, change.value); break;
    }
}


}  // namespace kap
