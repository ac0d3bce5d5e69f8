/*
 * Matches a source line against a table of style keywords and rewrites the matching part of a
 * FormatState, whose fields are RTF control words kept as strings. A preset row builds a whole new
 * state, a field row replaces one string, and a size row goes through stepFontSize, which reads
 * the stored decimal, adds the step and stores it back. Nothing is written to a document here; the
 * caller's state is all that changes.
 */
#include "convert/format_state.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace kap {
namespace {

// Underline is not a parameter: a preset turns it off. Sizes are half-points, so "28" is 14
// points.
FormatState preset(const char* bold, const char* italic, const char* font, const char* size,
                   const char* color, const char* alignment) {
    FormatState state;
    state.underline = "ulnone";
    state.italic = italic;
    state.bold = bold;
    state.font = font;
    state.fontSize = size;
    state.color = color;
    state.alignment = alignment;
    return state;
}

enum class Field { preset, underline, italic, bold, font, color, alignment, size };

// `field` decides which other member may be read: makePreset for a preset, step for a size, value
// for the rest. The members a row does not use are null or 0, so a row with the wrong field could
// assign a null pointer to a string or call one.
struct StyleCommand {
    std::string_view keyword;
    Field field;
    const char* value;  // the new value of a single field
    int step;           // for the size steps
    FormatState (*makePreset)();
};

FormatState h1() { return preset("b1", "i0", "f1", "28", "cf1", "ql"); }
FormatState h2() { return preset("b1", "i0", "f1", "24", "cf1", "ql"); }
FormatState h3() { return preset("b1", "i0", "f1", "20", "cf1", "ql"); }
FormatState h4() { return preset("b1", "i0", "f1", "16", "cf1", "ql"); }
FormatState standard() { return preset("b0", "i0", "f1", "16", "cf1", "ql"); }
FormatState subscript() { return preset("b0", "i1", "f1", "14", "cf1", "ql"); }
FormatState quote() { return preset("b0", "i0", "f4", "16", "cf1", "ql"); }
FormatState note() { return preset("b0", "i0", "f1", "14", "cf3", "qr"); }

const StyleCommand styleCommands[] = {
    {"\\h1", Field::preset, nullptr, 0, h1},
    {"\\h2", Field::preset, nullptr, 0, h2},
    {"\\h3", Field::preset, nullptr, 0, h3},
    {"\\h4", Field::preset, nullptr, 0, h4},
    {"\\standard", Field::preset, nullptr, 0, standard},
    {"\\subscript", Field::preset, nullptr, 0, subscript},
    {"\\quote", Field::preset, nullptr, 0, quote},
    {"\\note", Field::preset, nullptr, 0, note},
    {"\\font1", Field::font, "f1", 0, nullptr},
    {"\\font2", Field::font, "f2", 0, nullptr},
    {"\\font3", Field::font, "f3", 0, nullptr},
    {"\\font4", Field::font, "f4", 0, nullptr},
    {"\\bold", Field::bold, "b1", 0, nullptr},
    {"\\italic", Field::italic, "i1", 0, nullptr},
    {"\\underline", Field::underline, "ul", 0, nullptr},
    {"\\nobold", Field::bold, "b0", 0, nullptr},
    {"\\noitalic", Field::italic, "i0", 0, nullptr},
    {"\\nounderline", Field::underline, "ulnone", 0, nullptr},
    {"\\left", Field::alignment, "ql", 0, nullptr},
    {"\\right", Field::alignment, "qr", 0, nullptr},
    {"\\center", Field::alignment, "qc", 0, nullptr},
    {"\\distributed", Field::alignment, "qd", 0, nullptr},
    {"\\justified", Field::alignment, "qj", 0, nullptr},
    {"\\color1", Field::color, "cf1", 0, nullptr},
    {"\\color2", Field::color, "cf2", 0, nullptr},
    {"\\color3", Field::color, "cf3", 0, nullptr},
    {"\\color4", Field::color, "cf4", 0, nullptr},
    {"\\color5", Field::color, "cf5", 0, nullptr},
    {"\\size+", Field::size, nullptr, +1, nullptr},
    {"\\size++", Field::size, nullptr, +2, nullptr},
    {"\\size-", Field::size, nullptr, -1, nullptr},
    {"\\size--", Field::size, nullptr, -2, nullptr},
};

}  // namespace

bool applyStyleCommand(FormatState& state, const std::string& line) {
    for (const StyleCommand& command : styleCommands) {
        // The whole line must match, so "\size++" is not taken for "\size+", and a trailing blank
        // makes the line no command.
        if (line != command.keyword) continue;
        switch (command.field) {
            // Replaces all seven fields, so an underline or color set earlier is lost.
            case Field::preset: state = command.makePreset(); break;
            case Field::underline: state.underline = command.value; break;
            case Field::italic: state.italic = command.value; break;
            case Field::bold: state.bold = command.value; break;
            case Field::font: state.font = command.value; break;
            case Field::color: state.color = command.value; break;
            case Field::alignment: state.alignment = command.value; break;
            case Field::size: stepFontSize(state, command.step); break;
        }
        return true;
    }
    return false;
}

FormatState diagramPreset() { return preset("b0", "i0", "f1", "14", "cf1", "ql"); }

void stepFontSize(FormatState& state, int step) {
    std::int64_t size = 0;
    const std::string& text = state.fontSize;
    // from_chars accepts a minus sign, so a size stepped below zero still reads back: "1" with
    // step -2 becomes "-1". Text that is no number, or one too large for 64 bits, leaves `size` at
    // 0.
    std::from_chars(text.data(), text.data() + text.size(), size);
    // Wrapping arithmetic: unreachable from a document, but never undefined.
    size = static_cast<std::int64_t>(static_cast<std::uint64_t>(size) + static_cast<std::uint64_t>(step));
    state.fontSize = std::to_string(size);
}

}  // namespace kap
