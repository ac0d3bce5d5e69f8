#include "input/utf16_lines.h"

#include "input/text_encoding.h"

namespace kap {

// The decoding stops before what the bytes at hand cannot settle (an odd
// byte, a high surrogate, a CR that an LF may follow), and goes on once more
// bytes, or the end of the file, are there.
void takeLine16(ByteWindow& window, bool bigEndian, std::string* line) {
    while (hasByte(window)) {
        const std::size_t available = windowAvailable(window);
        const Utf16Line step = decodeUtf16Line(windowData(window), available, bigEndian, window.atEnd, line);
        window.next += step.consumed;
        if (step.ended) return;
        if (step.consumed < available) ensureBytes(window, available - step.consumed + 1);
    }
}

std::uint64_t countLines16(ByteWindow& window, bool bigEndian, std::uint64_t most) {
    std::uint64_t lines = 0;
    while (lines < most && ensureBytes(window, 1) > 0) {
        takeLine16(window, bigEndian, nullptr);
        ++lines;
    }
    return lines;
}

}  // namespace kap
