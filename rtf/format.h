// The current character and paragraph format, as plain values. Style
// commands change it and write nothing; every block written afterwards starts
// with a prefix line made from it, which only the RTF writer spells.
#pragma once

#include <cstdint>

namespace kap {

enum class Alignment : std::uint8_t { left, right, center, distributed, justified };

struct FormatState {
    bool underline = false;
    bool italic = false;
    bool bold = false;
    std::uint8_t font = 1;       // 1 Courier New, 2 Arial, 3 Times New Roman, 4 Monotype Corsiva
    std::int64_t fontSize = 20;  // half-points; unbounded, may reach zero or below
    std::uint8_t color = 1;      // 1 black, 2 red, 3 blue, 4 green, 5 grey
    Alignment alignment = Alignment::left;

    bool operator==(const FormatState&) const = default;
};

// The format of a new run: 10-point plain text in font 1, black, left-aligned.
inline constexpr FormatState startFormat{};

// The format "\diagram" sets, and leaves in force: 7-point plain text in font 1.
inline constexpr FormatState diagramPreset{false, false, false, 1, 14, 1, Alignment::left};

// Adds `step` to the font size. Wrapping arithmetic: unreachable from a
// document, but never undefined.
inline void stepFontSize(FormatState& format, int step) {
    format.fontSize = static_cast<std::int64_t>(static_cast<std::uint64_t>(format.fontSize) +
                                                static_cast<std::uint64_t>(static_cast<std::int64_t>(step)));
}

// The three picture sizes: 7.5, 11 and 15 cm wide, 4:3.
enum class PictureSize : std::uint8_t { mini, mid, big };

// What a picture group says its bytes are.
enum class PictureKind : std::uint8_t { jpeg, png };

}  // namespace kap
