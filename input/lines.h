// Lines out of a window of bytes. A line ends at LF, CR, CR LF or a NUL
// byte, or at the end of the file; a terminator at the very end adds no
// empty line. The rule is written here once (with the scans that find the
// terminators in input/line_scan): whatever the window shows, a file read
// through its channel or a file kept in memory, its lines are these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/host.h"
#include "input/byte_window.h"
#include "input/line_scan.h"
#include "input/text_encoding.h"

namespace kap {

// A piece of a line: a view that stays valid until the next call on what
// it came from. `last` tells whether the line ends with it: it is true
// exactly when the line's terminator, or the end of its file, has been
// seen. `encoding` is that of its file: UTF-8 for a Unicode file's lines
// (UTF-16 ones decoded), the bytes as they are for an ANSI file's.
struct LinePiece {
    std::string_view text;
    bool last = true;
    TextEncoding encoding = TextEncoding::ansi;
};

// The lines of one file: the window over its bytes, the file's encoding
// and where the current line stands.
struct LineStream {
    ByteWindow window;
    FileEncoding encoding = FileEncoding::ansi;
    bool inLine = false;  // pieces of the current line are still to come
    std::string spill;    // a piece that could not stay a view into the window
};

// The lines of `bytes` in memory (past any mark), in `encoding`.
LineStream makeMemoryLines(std::string_view bytes, FileEncoding encoding);

// Whether the byte after a line's terminator belongs to it: the LF of CR LF.
inline bool endsWithIt(char terminator, char next) { return terminator == CR && next == LF; }

// Takes one line and its terminator; appends its bytes (its UTF-8, for a
// UTF-16 file) to `line` unless it is null.
void takeLine(LineStream& lines, std::string* line);

// One piece of the line the stream stands in: up to its terminator, which is
// taken, or up to the end of what the window holds (then the line goes on,
// unless the file ends there). A piece without a terminator that is shorter
// than `minimum` is topped up first, until the line ends, the file ends or
// there are `minimum` bytes: a read may return any number of bytes, and a
// line is never judged by a part that a read happened to cut. A UTF-16 line
// comes whole, in one piece.
void takePiece(LineStream& lines, std::size_t minimum, LinePiece& piece);

// Takes what is left of a line whose pieces were not all taken.
void finishLine(LineStream& lines);

// The common case of a piece, taken without a call: the next line lies in
// the window whole, with its terminator and the byte after it. Then it is
// the piece (whole, the last) and true; otherwise false, with nothing taken.
inline bool takeWholeLine(LineStream& lines, LinePiece& piece) {
    if (lines.inLine || isUtf16(lines.encoding)) return false;
    ByteWindow& window = lines.window;
    const char* start = windowData(window);
    const std::size_t available = windowAvailable(window);
    const std::size_t length = findTerminator(start, available);
    // The byte after a CR tells whether an LF belongs to it.
    if (length + 1 >= available) return false;
    std::size_t taken = length + 1;
    if (endsWithIt(start[length], start[taken])) ++taken;
    window.next += taken;
    piece.text = std::string_view(start, length);
    piece.last = true;
    piece.encoding = textEncoding(lines.encoding);
    return true;
}

}  // namespace kap
