// The line reader: text files by line number. A line ends at LF, CR, CR LF or
// a NUL byte, or at the end of the file; a terminator at the very end adds no
// empty line.
//
// The file of a `readLine` that found its line stays open on the line
// channel, so the writer can never open the source it is converting. While it
// stays open the reader keeps its place, and the next line costs only its own
// bytes; when the channel has been given to another file in between, the
// reader reopens the file and, if its identity, size and time are unchanged,
// goes straight back to where it left off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/channel.h"
#include "input/line_scan.h"
#include "input/text_encoding.h"

namespace kap {

struct LineCheckpoint {
    std::string path;
    FileIdentity identity;
    std::int32_t linesTaken = 0;
    std::uint64_t offset = 0;
};

// What a look at a file found out about it, with the stamp that tells
// whether it has changed since.
struct KnownFile {
    FileIdentity identity;
    FileEncoding encoding = FileEncoding::ansi;
    bool wellFormedUtf8 = false;  // every byte of it was UTF-8 (pure ASCII is), for a file without a mark
    std::int32_t lines = -1;   // its line count, when a count read all of it
    std::int32_t endsAt = -1;  // the lines it was found to have when a read came to its end
    // Whether it was counted to be copied before: it is kept the next time.
    bool namedToCopy = false;
    // Whether its count holds for the whole run (the source's): found
    // changed, it is not counted again but lost.
    bool throughRun = false;
    // The whole file as the count read it, past its mark, when it is held,
    // and what copies of it were made, by their kind: whatever a caller
    // makes of the same bytes again and again (the RTF of its lines, of its
    // marked ranges).
    bool held = false;
    std::string bytes;
    std::map<std::string, std::string> made;
    std::size_t heldAccount = 0;  // what it counts against the reader's budget
};

struct LineReader {
    FileChannels* channels = nullptr;
    std::int32_t linesTaken = 0;    // lines consumed from the line channel's file
    std::uint64_t bufferStart = 0;  // file offset of buffer[0]
    std::vector<char> buffer;
    std::size_t next = 0;    // first byte not yet consumed
    std::size_t filled = 0;  // bytes the buffer holds
    bool endOfFile = false;  // a read delivered nothing more (or failed)
    // Whether the place reached in the held file is worth remembering when
    // the channel gives the file up.
    bool keepPlace = true;
    std::vector<LineCheckpoint> checkpoints;
    FileEncoding encoding = FileEncoding::ansi;  // of the file the channel holds
    // One record for each file the run has looked at: a file's encoding is
    // decided once, and its count is what its lines are held to.
    std::unordered_map<std::string, KnownFile> knownFiles;
    // Files counted to be copied (included, listed) a second time are kept
    // whole, up to these sizes, and copied from memory as often as they are
    // named while they stay the same file of the same size and time.
    std::size_t holdLimit = 16 * 1024 * 1024;  // of one file
    std::size_t holdBudget = 32 * 1024 * 1024; // of all of them together
    std::size_t heldBytes = 0;
    // Whether the line `readLine` gave last came from a Unicode file (and is
    // UTF-8) or from an ANSI file (its bytes as they are).
    TextEncoding lineEncoding = TextEncoding::ansi;
    bool inLine = false;  // pieces of the current line are still to come
    std::string spill;    // a piece that could not stay a view into the buffer
};

// A piece of a line: a view that stays valid until the next call on the
// reader. `last` tells whether the line ends with it: it is true exactly
// when the line's terminator, or the end of its file, has been seen.
struct LinePiece {
    std::string_view text;
    bool last = true;
};

LineReader makeLineReader(FileChannels& channels);

// The number of lines of the file (0 for an empty file), or none when it
// cannot be opened; telling the user is the caller's business (the
// channels' openFailure says why). The channel holds nothing afterwards.
//
// A file is read as it was counted: when its lines are read later and it
// turns out to have changed since (another file, or another size or time)
// or to end before the lines it was counted with, its read fails (see
// FileChannels::readFailed) and the lines it no longer has read as empty.
std::optional<std::int32_t> countLines(LineReader& reader, const std::string& path);

// The same for a file to be copied whole: counted for a copy again,
// unchanged, it is kept in memory when it is small enough, and every later
// count of the same path that finds it unchanged (opened to see, beside the
// line channel's file) reads nothing.
std::optional<std::int32_t> countLinesToCopy(LineReader& reader, const std::string& path);

// Holds the counted file at `path` to its count for the rest of the run: a
// later count that finds it changed loses it, as a read does, instead of
// counting it anew.
void holdThroughRun(LineReader& reader, const std::string& path);

// Ends the reading of the file the line channel holds, held to the file as
// it was opened (see FileChannels' endRead); the run's last read ends here.
void endReading(LineReader& reader);

// The bytes of a file that countLinesToCopy keeps, past its mark, and its
// encoding; null when the file is not kept. Valid until the next count.
const KnownFile* heldFile(const LineReader& reader, const std::string& path);

// What was made of a held file under `kind`, to be kept with it while it is
// the same file: the place to make it in, with `made` telling whether it
// was made before, or null when the file is not held or the reader's budget
// for held bytes (which `size`, what it will take, counts against) is
// spent. A new place is filled by the caller before the next count.
std::string* madeOfHeldFile(LineReader& reader, const std::string& path, const std::string& kind, std::size_t size,
                            bool& made);

// Whether every byte of `path` was UTF-8 (pure ASCII is) when it was last
// looked at whole; false for a file with a byte order mark, or one never
// looked at. An ANSI file for which it is true has no byte of 0x80 or above.
bool wasWellFormedUtf8(const LineReader& reader, const std::string& path);

// The encoding decided for `path` when it was last counted, if it was.
std::optional<FileEncoding> encodingOf(const LineReader& reader, const std::string& path);

// Line n counted from 1, without its terminator (UTF-8 for a Unicode file); empty text when n < 1, past
// the last line or when the file cannot be opened. The file stays open on the
// channel exactly when line n exists.
std::string readLine(LineReader& reader, const std::string& path, std::int32_t n);
// The same into `line`, reusing its storage.
void readLine(LineReader& reader, const std::string& path, std::int32_t n, std::string& line);

// Line n in pieces, without holding it whole: the first piece (false, and
// an empty last piece, when there is no line n), then `nextPiece` until a
// piece is the last. The first piece holds at least `minimum` bytes of the
// line, or all of it, however few bytes each read of the file returns (at
// most the buffer's 64 KiB are asked for). Lines of UTF-16 files come
// whole, in one piece. A line whose pieces are not all taken is skipped by
// the next call.
bool beginLine(LineReader& reader, const std::string& path, std::int32_t n, std::size_t minimum, LinePiece& piece);
void nextPiece(LineReader& reader, LinePiece& piece);

// The common case of beginLine, taken without a call: line n is the next
// line of the file the line channel holds, and it lies in the buffer whole,
// with its terminator and the byte after it. Then it is the piece (whole,
// the last) and true; otherwise false, with nothing taken.
inline bool takeWholeLine(LineReader& reader, const std::string& path, std::int32_t n, LinePiece& piece) {
    if (reader.inLine || reader.linesTaken != n - 1 || isUtf16(reader.encoding)) return false;
    const FileChannel& line = reader.channels->line;
    if (!line.isOpen || !equalBytes(line.path, path)) return false;
    const char* start = reader.buffer.data() + reader.next;
    const std::size_t available = reader.filled - reader.next;
    const std::size_t length = findTerminator(start, available);
    // The byte after a CR tells whether an LF belongs to it.
    if (length + 1 >= available) return false;
    std::size_t taken = length + 1;
    if (start[length] == CR && start[taken] == LF) ++taken;
    reader.next += taken;
    ++reader.linesTaken;
    reader.lineEncoding = textEncoding(reader.encoding);
    piece.text = std::string_view(start, length);
    piece.last = true;
    return true;
}

// The smallest line number a, first <= a <= last, whose `readLine` equals
// `text` byte for byte; 0 when there is none. Line numbers start at 1, so a
// number below 1 is never found (not even for empty text) and 0 always means
// none; numbers past the end read as empty text.
std::int32_t findLine(LineReader& reader, const std::string& path, const std::string& text,
                      std::int32_t first, std::int32_t last);

}  // namespace kap
