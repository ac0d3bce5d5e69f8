// The line reader: text files by line number. It owns the lines of the file
// the line channel holds, the places it remembers in files it gave up, what
// the run knows of every file it looked at and the files it keeps in
// memory; a file it loses is a value in `losses`, never words.
//
// The file of a `readLine` that found its line stays open on the line
// channel, so the writer can never open the source it is converting. While it
// stays open the reader keeps its place, and the next line costs only its own
// bytes; when the channel has been given to another file in between, the
// reader reopens the file and, if its identity and stamp are unchanged,
// goes straight back to where it left off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/channel.h"
#include "input/file_losses.h"
#include "input/kept_files.h"
#include "input/known_files.h"
#include "input/lines.h"
#include "input/text_encoding.h"

namespace kap {

struct LineCheckpoint {
    std::string path;
    FileIdentity identity;
    std::int32_t linesTaken = 0;
    std::uint64_t offset = 0;
};

struct LineReader {
    FileChannels* channels = nullptr;
    LineStream lines;             // of the file the line channel holds
    std::int32_t linesTaken = 0;  // lines consumed from it
    // Whether the place reached in the held file is worth remembering when
    // the channel gives the file up.
    bool keepPlace = true;
    std::vector<LineCheckpoint> checkpoints;
    KnownFiles knownFiles;
    KeptFiles kept;
    FileLosses losses;
};

LineReader makeLineReader(FileChannels& channels);

// The number of lines of the file (0 for an empty file), or none when it
// cannot be opened; telling the user is the caller's business (the
// channels' openFailure says why). The channel holds nothing afterwards.
//
// A file is read as it was counted: when its lines are read later and it
// turns out to have changed since (another file, or another size or time)
// or to end before the lines it was counted with, it is lost (see `losses`)
// and the lines it no longer has read as empty.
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
// it was opened (see readEndsUnchanged); the run's last read ends here.
void endReading(LineReader& reader);

// The file countLinesToCopy keeps, past its mark, with its encoding; null
// when the file is not kept. Valid until the next count.
const KeptFile* keptFile(const LineReader& reader, const std::string& path);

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
inline void nextPiece(LineReader& reader, LinePiece& piece) {
    if (!reader.lines.inLine) {
        piece = LinePiece{};
        return;
    }
    takePiece(reader.lines, 0, piece);
}

// The common case of beginLine, taken without a call: line n is the next
// line of the file the line channel holds, and it lies in the buffer whole,
// with its terminator and the byte after it. Then it is the piece (whole,
// the last) and true; otherwise false, with nothing taken.
inline bool takeWholeLine(LineReader& reader, const std::string& path, std::int32_t n, LinePiece& piece) {
    // What rules the line out costs least, so it is asked first.
    if (reader.lines.inLine || reader.linesTaken != n - 1 || isUtf16(reader.lines.encoding)) return false;
    const FileChannel& line = reader.channels->line;
    if (!line.isOpen || !equalBytes(line.path, path) || !takeWholeLine(reader.lines, piece)) return false;
    ++reader.linesTaken;
    return true;
}

// The smallest line number a, first <= a <= last, whose `readLine` equals
// `text` byte for byte; 0 when there is none. Line numbers start at 1, so a
// number below 1 is never found (not even for empty text) and 0 always means
// none; numbers past the end read as empty text.
std::int32_t findLine(LineReader& reader, const std::string& path, const std::string& text,
                      std::int32_t first, std::int32_t last);

}  // namespace kap
