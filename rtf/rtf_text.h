// Text of Unicode files as RTF: characters below 0x80 stay as they are (so
// RTF written in the text still works), characters of Windows code page 1252
// become \'hh with that code page's byte, every other character becomes
// \uN ? for each of its UTF-16 code units (N as a signed 16-bit number, the
// blank the control word's end, "?" the fallback that readers skip; some
// readers lose the character after a "?" that ends the word itself). A byte
// that is no part of a well-formed UTF-8 sequence stays as it is, as in an
// ANSI file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kap {

// The digits of every hexadecimal number KAP writes: \'hh and the bytes of
// pictures.
inline constexpr char hexDigits[] = "0123456789abcdef";

// The index of the first byte of 0x80 or above, or `text.size()`.
std::size_t firstHighByte(std::string_view text);


// The room the RTF form of `size` bytes of text is written in: five bytes
// for each (a character of four bytes becomes two \uN ? of up to ten bytes
// each) and sixteen more, as an escape is copied sixteen bytes at a time.
inline constexpr std::size_t escapedCapacity(std::size_t size) { return 5 * size + 16; }

// Writes the RTF form of `text` at `out`, which has room for
// escapedCapacity(text.size()) bytes; gives how many it wrote. Runs of ASCII
// are copied 32 or 16 bytes at a time where the processor can (asked once,
// at start).
std::size_t escapeRtfText(std::string_view text, char* out);

// One form of escapeRtfText, for the tests that hold the forms against each
// other.
struct EscapeForm {
    const char* name;
    std::size_t (*escape)(std::string_view text, char* out);
};
// Every form this build and processor can run, the portable one first.
std::vector<EscapeForm> escapeForms();

// How many bytes at the end of `text` are the start of a well-formed UTF-8
// sequence that the text cuts off (0 to 3): a piece of a longer text keeps
// them for the next piece, so the sequence is escaped whole.
std::size_t cutSequenceLength(std::string_view text);

}  // namespace kap
