// The current character and paragraph format, as the names of seven RTF
// control words without their backslash. Style commands change it and write
// nothing; every block written afterwards starts with its prefix line.
#pragma once

#include <string>

namespace kap {

struct FormatState {
    std::string underline = "ulnone";  // "ulnone" or "ul"
    std::string italic = "i0";         // "i0" or "i1"
    std::string bold = "b0";           // "b0" or "b1"
    std::string font = "f1";           // "f1" to "f4"
    std::string fontSize = "20";       // half-points, plain signed decimal, unbounded
    std::string color = "cf1";         // "cf1" to "cf5"
    std::string alignment = "ql";      // "ql", "qr", "qc", "qd" or "qj"
};

// When `line` is one of the 32 style keywords, exactly and as a whole, makes
// its assignments and answers true; otherwise leaves `state` alone.
bool applyStyleCommand(FormatState& state, const std::string& line);

// The format "\diagram" sets: 7-point plain text in font 1.
FormatState diagramPreset();

// Adds `step` (+1, +2, -1 or -2) to the font size, as a 64-bit integer with
// no bounds.
void stepFontSize(FormatState& state, int step);

}  // namespace kap
