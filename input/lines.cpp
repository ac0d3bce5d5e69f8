#include "input/lines.h"

#include "input/utf16_lines.h"

namespace kap {
namespace {

// A line longer than this is measured before the rest of it is read, so
// its text is allocated once at its full size instead of growing step by
// step (every step a new allocation, a copy and fresh pages to fault in).
constexpr std::size_t longLine = 1 << 20;

// With the window just past a block of a long line: finds how many bytes of
// the line are still to come, goes back to where it stood and makes room
// for them in `line`. A failed move back ends the file there.
void makeRoomForRest(ByteWindow& window, std::string& line) {
    const std::uint64_t from = windowPosition(window);
    std::uint64_t rest = 0;
    while (hasByte(window)) {
        const std::size_t available = windowAvailable(window);
        const std::size_t length = terminatorAhead(window);
        rest += length;
        if (length < available) break;
        window.next = window.filled;
    }
    if (!moveWindow(window, from)) return;
    if (rest < line.max_size() - line.size()) line.reserve(line.size() + static_cast<std::size_t>(rest));
}

}  // namespace

LineStream makeMemoryLines(std::string_view bytes, FileEncoding encoding) {
    LineStream lines;
    lines.window = makeMemoryWindow(bytes);
    lines.encoding = encoding;
    return lines;
}

void takeLine(LineStream& lines, std::string* line) {
    ByteWindow& window = lines.window;
    if (isUtf16(lines.encoding)) {
        takeLine16(window, lines.encoding == FileEncoding::utf16be, line);
        return;
    }
    bool measured = false;
    while (hasByte(window)) {
        const char* start = windowData(window);
        const std::size_t available = windowAvailable(window);
        const std::size_t length = terminatorAhead(window);
        if (line) line->append(start, length);
        if (length == available) {
            window.next = window.filled;
            if (line && !measured && line->size() >= longLine && window.channel != nullptr) {
                measured = true;
                makeRoomForRest(window, *line);
            }
            continue;
        }
        const char terminator = start[length];
        window.next += length + 1;
        if (hasByte(window) && endsWithIt(terminator, window.bytes[window.next])) ++window.next;
        return;
    }
}

void takePiece(LineStream& lines, std::size_t minimum, LinePiece& piece) {
    ByteWindow& window = lines.window;
    piece.text = {};
    piece.last = true;
    piece.encoding = textEncoding(lines.encoding);
    if (!hasByte(window)) {
        lines.inLine = false;
        return;
    }
    if (isUtf16(lines.encoding)) {
        // Decoded text is no view into the file's bytes: the line is held whole.
        lines.spill.clear();
        takeLine16(window, lines.encoding == FileEncoding::utf16be, &lines.spill);
        piece.text = lines.spill;
        lines.inLine = false;
        return;
    }
    for (;;) {
        const char* start = windowData(window);
        const std::size_t available = windowAvailable(window);
        const std::size_t length = terminatorAhead(window);
        if (length < available) {
            piece.text = std::string_view(start, length);
            const char terminator = start[length];
            window.next += length + 1;
            lines.inLine = false;
            if (window.next < window.filled) {
                if (endsWithIt(terminator, window.bytes[window.next])) ++window.next;
                return;
            }
            if (terminator != CR) return;
            // The CR is the window's last byte: looking at the next byte
            // refills the window, so the piece moves out of it first.
            lines.spill.assign(start, length);
            piece.text = lines.spill;
            if (hasByte(window) && endsWithIt(terminator, window.bytes[window.next])) ++window.next;
            return;
        }
        // The buffer holds no more than `minimum` can always fit in, so
        // there is room to read into while the piece is short.
        if (available < minimum && !window.atEnd) {
            ensureBytes(window, available + 1);
            continue;
        }
        piece.text = std::string_view(start, available);
        window.next = window.filled;
        piece.last = window.atEnd;
        lines.inLine = !piece.last;
        return;
    }
}

void finishLine(LineStream& lines) {
    LinePiece piece;
    while (lines.inLine) takePiece(lines, 0, piece);
}

}  // namespace kap
