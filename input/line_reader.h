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

// The most one read of a text file asks for: the size of the reader's
// buffer. Large, so that a long line goes from the read straight to the
// output in few calls; a first look at a file sees what its first read
// brings.
inline constexpr std::size_t lineReadSize = 256 * 1024;

// What one read of a text file asks for, by the file's size when it was
// opened. A file of less than 4 MiB is read 64 KiB at a time: a page of the
// buffer costs when a read first fills it (48 more pages for each file read
// in blocks of 256 KiB), and a file that size gains less from fewer reads
// than it pays for them. The size is only a hint: a file that grew is read
// all the same.
inline constexpr std::size_t smallFileReadSize = 64 * 1024;
inline constexpr std::uint64_t largeTextFile = 4 * 1024 * 1024;
constexpr std::size_t lineReadSizeFor(std::uint64_t fileSize) {
    return fileSize < largeTextFile ? smallFileReadSize : lineReadSize;
}

struct LineCheckpoint {
    std::string path;
    FileIdentity identity;
    std::int32_t linesTaken = 0;
    std::uint64_t offset = 0;
};

// The source read before its encoding is known from all of it: its lines
// are taken as UTF-8 while every byte is checked as it is first read, and a
// byte that is not UTF-8 ends the guess.
struct EncodingGuess {
    bool active = false;
    std::string path;
    FileIdentity identity;  // the file as the look found it
    ReadCheck check;
};

// What the first look at a file found: its first bytes past any mark (a view
// into the reader's buffer, valid until the next call on the reader), the
// mark's encoding (ANSI when it has none), whether they are the whole file,
// and what the UTF-8 check made of them.
struct FirstLook {
    std::string_view bytes;
    FileEncoding mark = FileEncoding::ansi;
    bool whole = false;
    Utf8Check utf8;
};

// A file copied without a count, from its first line to its end (see
// openToCopy): without a mark it is read on the guess of UTF-8, every byte
// checked as it is first read, and a byte that is not UTF-8 ends the guess.
struct CopyGuess {
    bool reading = false;   // a copy without a count is under way
    bool guessing = false;  // on the guess of UTF-8
    bool failed = false;    // a copy's guess failed: the run is to start over
    std::string path;
    FileIdentity identity;  // the file as the copy opened it
    std::int64_t lossesBefore = 0;
    ReadCheck check;
    // Whether a copied file may still be guessed: the run has not started
    // over yet, so no file is guessed twice.
    bool allowed = true;
    // The files whose guess failed, known as ANSI, which the run keeps
    // when it starts over.
    KnownFiles foundAnsi;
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
    EncodingGuess guess;
    CopyGuess copy;
    // What the run knew when its walk set out, which a start over goes back to.
    KnownFiles knownAtStart;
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

// How a file to be copied is read: lines 1 to `count` (a kept file, one
// the run knows, or one decided first by a count), or from its first line
// to its end, without a count.
struct CopyRead {
    bool toEnd = false;
    std::int32_t count = 0;
};

// Opens a file to copy; none when it cannot be opened (the channels'
// openFailure says why), as countLinesToCopy. A file that the run has not
// seen unchanged is read to its end without a count: in its mark's
// encoding, or without a mark, when `mayGuess` (what is written can be
// taken back) and the run has not started over, on the guess of UTF-8; a
// file whose guess failed before is read as ANSI straight away. Any other
// is counted, as by countLinesToCopy (which keeps it when it is named a
// second time unchanged). Its lines are then read with beginLine or
// readLine, 1, 2, ... until there is none, and endCopy ends the copy.
std::optional<CopyRead> openToCopy(LineReader& reader, const std::string& path, bool mayGuess);

// The copy of a file read to its end: what it found is known of the file
// as a count would have found it (its encoding, its lines when it was read
// whole), and a file whose guess failed is known as ANSI from then on.
void endCopy(LineReader& reader);

// Whether the guess of UTF-8 of the copied file has failed: the run is to
// start over (see readAgainKnowingCopies).
inline bool copyGuessFailed(const LineReader& reader) {
    return reader.copy.failed || (reader.copy.guessing && checkFailed(reader.copy.check));
}

// Whether a copy has ended on a failed guess (endCopy says), so that the
// run starts over: one look, after every command.
inline bool copyStartsOver(const LineReader& reader) { return reader.copy.failed; }

// The encoding a piece of the copied file is written in: on the guess,
// while every byte read so far was ASCII, it is ANSI, the same bytes.
inline TextEncoding copiedEncoding(const LineReader& reader, TextEncoding encoding) {
    return reader.copy.guessing && reader.copy.check.plain ? TextEncoding::ansi : encoding;
}

// The walk sets out: what the run knows now is what a start over goes back
// to.
void noteWalkStart(LineReader& reader);

// A copied file's guess failed: the reader goes back to what it knew when
// the walk set out, and knows that file as ANSI; the source is read again
// from its first line as before (on its own guess, if it was read on one).
// No copy is guessed from then on.
void readAgainKnowingCopies(LineReader& reader);

// Holds the counted file at `path` to its count for the rest of the run: a
// later count that finds it changed loses it, as a read does, instead of
// counting it anew.
void holdThroughRun(LineReader& reader, const std::string& path);

// Opens `path` and looks at its first `size` bytes or more (whatever the
// reads that bring them bring, at most the buffer's lineReadSize; all of it
// when it is shorter), which stay in the buffer, checked as UTF-8 as they
// came: the file's lines, when read from the look, begin
// with them and nothing is read twice. None when it cannot be opened (the
// channels' openFailure says why), and then the channel holds nothing.
std::optional<FirstLook> lookAtStart(LineReader& reader, const std::string& path, std::size_t size);

// After lookAtStart: the file's lines from its first one on, in `encoding`,
// without a count, held to the file as the look found it for the rest of
// the run (it ends where it ends). With `guessing`, `encoding` is UTF-8 on
// the guess, and every byte read from then on is checked too.
void readFromLook(LineReader& reader, FileEncoding encoding, bool guessing);

// After lookAtStart: nothing is read from the look; the channel holds
// nothing and nothing of the file is known.
void dropLook(LineReader& reader);

// Whether the source is still read on the guess of UTF-8.
inline bool guessing(const LineReader& reader) { return reader.guess.active; }

// Whether the guess has failed: a byte that is not UTF-8 was read, or (once
// the file was read to its end) a sequence is cut off by the end.
inline bool guessFailed(const LineReader& reader, bool atEnd) {
    const ReadCheck& check = reader.guess.check;
    return reader.guess.active && (checkFailed(check) || (atEnd && check.utf8.continuationsLeft != 0));
}

// Reads the rest of the guessed file to decide its encoding from all of it
// (where what was written cannot be taken back); its lines are then read
// from the first one again in that encoding, which is returned. A file whose
// lines were read to its end has nothing more to read.
FileEncoding settleGuess(LineReader& reader);

// The guess failed: everything the reader knows and keeps is forgotten,
// and the guessed file's lines are read from the first one again as ANSI,
// still held to the file as the look found it. When the check could not
// tell (a read began past what it had seen), nothing is known of the file
// and the next read looks at all of it first; false then.
bool readAgainAsAnsi(LineReader& reader);

// The guess failed where every line taken so far was ASCII, which reads the
// same as ANSI: the guessed file's lines are read on as ANSI from where they
// stand, nothing read again, still held to the file as the look found it.
void readOnAsAnsi(LineReader& reader);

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
// The same into `line`, reusing its storage; true when line n exists.
bool readLine(LineReader& reader, const std::string& path, std::int32_t n, std::string& line);

// Line n in pieces, without holding it whole: the first piece (false, and
// an empty last piece, when there is no line n), then `nextPiece` until a
// piece is the last. The first piece holds at least `minimum` bytes of the
// line, or all of it, however few bytes each read of the file returns (at
// most the buffer's lineReadSize are asked for). Lines of UTF-16 files come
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

// The same for the caller that knows the line channel holds the file it
// reads (the same open it saw holding it): the path is not looked at.
inline bool takeHeldWholeLine(LineReader& reader, std::int32_t n, LinePiece& piece) {
    if (reader.lines.inLine || reader.linesTaken != n - 1 || isUtf16(reader.lines.encoding)) return false;
    if (!takeWholeLine(reader.lines, piece)) return false;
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
