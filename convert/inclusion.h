// "\include" and "\diagram": the lines of another text file copied into the
// document, byte for byte, each followed by a "\line" line. "\include" copies
// a whole file or only the lines between a start and an end marker, in the
// current format; "\diagram" lists a whole file in the diagram format, which
// stays in force afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kap {

struct ConversionDriver;

// The command on line n; its argument is line n + 1, and the loop goes on with n + 2.
void includeFile(ConversionDriver& driver, std::int64_t n);
void listDiagram(ConversionDriver& driver, std::int64_t n);

// The 1-based position of the first occurrence of `pattern` in `text`; 0 when
// there is none or either is empty.
std::int64_t findText(std::string_view text, std::string_view pattern);

// At most `length` bytes from 1-based `start`; a start below 1 counts as 1, a
// negative length as 0, and the cut stops at the end of the text.
std::string midText(std::string_view text, std::int64_t start, std::int64_t length);

// `text` with every occurrence of `pattern` taken out, scanning once from the
// left: matches do not overlap and what a removal joins is not scanned again.
std::string removeAll(std::string_view text, std::string_view pattern);

// The three parts of a marked include argument:
// path, one byte, "ts:", start marker, one byte, "te:", end marker. The cuts
// are position arithmetic, so a malformed argument still gives three
// (possibly odd) parts.
struct MarkedInclude {
    std::string includePath;
    std::string startMarker;
    std::string endMarker;
};

// Whether `spec` is the marked form (it holds "ts:" anywhere).
bool isMarkedSpec(std::string_view spec);
MarkedInclude cutMarkedSpec(std::string_view spec);

enum class RangeState { outside, inside, atEnd };

}  // namespace kap
