#include "input/line_reader.h"

#include <cstring>
#include <limits>

#include "input/line_scan.h"

namespace kap {
namespace {

constexpr std::size_t bufferSize = 64 * 1024;
constexpr std::size_t maxCheckpoints = 8;
constexpr std::size_t maxKnownEncodings = 16;

FileChannel& channel(LineReader& reader) { return reader.channels->line; }

void resetBuffer(LineReader& reader) {
    reader.linesTaken = 0;
    reader.bufferStart = 0;
    reader.next = 0;
    reader.filled = 0;
    reader.endOfFile = false;
    reader.keepPlace = true;
    reader.encoding = FileEncoding::ansi;
}

// A failed read after a good open counts as the end of the file; the run
// cannot say it wrote the whole document, and a place in a file that failed
// is not worth coming back to.
void readFailed(LineReader& reader) {
    reader.readFailed = true;
    reader.keepPlace = false;
}

// True when a byte can still be taken; refills the buffer when it is used up.
bool hasByte(LineReader& reader) {
    if (reader.next < reader.filled) return true;
    if (reader.endOfFile) return false;
    reader.bufferStart += reader.filled;
    reader.next = 0;
    reader.filled = 0;
    std::int64_t got = readChannel(*reader.channels, channel(reader), reader.buffer.data(), reader.buffer.size());
    if (got <= 0) {
        if (got < 0) readFailed(reader);
        reader.endOfFile = true;
        return false;
    }
    reader.filled = static_cast<std::size_t>(got);
    return true;
}

// At least `want` bytes at `next`, unless the file ends first: the bytes not
// yet consumed move to the front of the buffer and more are read behind
// them. Gives how many bytes there are.
std::size_t ensureBytes(LineReader& reader, std::size_t want) {
    while (reader.filled - reader.next < want && !reader.endOfFile) {
        const std::size_t left = reader.filled - reader.next;
        std::memmove(reader.buffer.data(), reader.buffer.data() + reader.next, left);
        reader.bufferStart += reader.next;
        reader.next = 0;
        reader.filled = left;
        std::int64_t got =
            readChannel(*reader.channels, channel(reader), reader.buffer.data() + left, reader.buffer.size() - left);
        if (got <= 0) {
            if (got < 0) readFailed(reader);
            reader.endOfFile = true;
            break;
        }
        reader.filled += static_cast<std::size_t>(got);
    }
    return reader.filled - reader.next;
}

// ---- UTF-16 ------------------------------------------------------------------

// The code unit at `next` (two bytes must be there).
inline char16_t unitAt(const LineReader& reader) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(reader.buffer.data() + reader.next);
    return reader.encoding == FileEncoding::utf16le ? static_cast<char16_t>(bytes[0] | (bytes[1] << 8))
                                                     : static_cast<char16_t>((bytes[0] << 8) | bytes[1]);
}

inline bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// One character of a UTF-16 file, or false at its end. A unit that is no
// part of a valid surrogate pair, and an odd last byte, each give U+FFFD.
bool takeCharacter16(LineReader& reader, char32_t& character) {
    const std::size_t available = ensureBytes(reader, 2);
    if (available == 0) return false;
    if (available == 1) {
        ++reader.next;
        character = replacementCharacter;
        return true;
    }
    const char16_t unit = unitAt(reader);
    reader.next += 2;
    character = unit;
    if (isLowSurrogate(unit)) {
        character = replacementCharacter;
    } else if (isHighSurrogate(unit)) {
        character = replacementCharacter;
        if (ensureBytes(reader, 2) >= 2 && isLowSurrogate(unitAt(reader))) {
            character = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (unitAt(reader) - 0xDC00);
            reader.next += 2;
        }
    }
    return true;
}

// Consumes one line of a UTF-16 file and its terminator (U+0000, U+000A,
// U+000D, or U+000D U+000A); appends its UTF-8 to `line` unless it is null.
void takeLine16(LineReader& reader, std::string* line) {
    char32_t character = 0;
    while (takeCharacter16(reader, character)) {
        if (character == 0 || character == 0x0A) return;
        if (character == 0x0D) {
            if (ensureBytes(reader, 2) >= 2 && unitAt(reader) == 0x0A) reader.next += 2;
            return;
        }
        if (line) appendUtf8(*line, character);
    }
}

// The lines of the rest of a UTF-16 file, counted the same way.
std::uint64_t countLines16(LineReader& reader, std::uint64_t most) {
    std::uint64_t lines = 0;
    while (lines < most && ensureBytes(reader, 1) > 0) {
        takeLine16(reader, nullptr);
        ++lines;
    }
    return lines;
}

// A line longer than this is measured before the rest of it is read, so
// its text is allocated once at its full size instead of growing step by
// step (every step a new allocation, a copy and fresh pages to fault in).
constexpr std::size_t longLine = 1 << 20;

// With the reader just past a block of a long line: finds how many bytes of
// the line are still to come, goes back to where it stood and makes room
// for them in `line`. A failed move back counts as a failed read: the file
// ends there.
void makeRoomForRest(LineReader& reader, std::string& line) {
    const std::uint64_t from = reader.bufferStart + reader.next;
    std::uint64_t rest = 0;
    while (hasByte(reader)) {
        const char* start = reader.buffer.data() + reader.next;
        std::size_t available = reader.filled - reader.next;
        std::size_t length = findTerminator(start, available);
        rest += length;
        if (length < available) break;
        reader.next = reader.filled;
    }
    if (!seekChannel(*reader.channels, channel(reader), from)) {
        reader.next = reader.filled;
        reader.endOfFile = true;
        readFailed(reader);
        return;
    }
    reader.bufferStart = from;
    reader.next = 0;
    reader.filled = 0;
    reader.endOfFile = false;
    if (rest < line.max_size() - line.size()) line.reserve(line.size() + static_cast<std::size_t>(rest));
}

// Consumes one line and its terminator; appends its bytes to `line` unless
// it is null.
void takeLine(LineReader& reader, std::string* line) {
    if (isUtf16(reader.encoding)) {
        takeLine16(reader, line);
        return;
    }
    bool measured = false;
    while (hasByte(reader)) {
        const char* start = reader.buffer.data() + reader.next;
        std::size_t available = reader.filled - reader.next;
        std::size_t length = findTerminator(start, available);
        if (line) line->append(start, length);
        if (length == available) {
            reader.next = reader.filled;
            if (line && !measured && line->size() >= longLine) {
                measured = true;
                makeRoomForRest(reader, *line);
            }
            continue;
        }
        char terminator = start[length];
        reader.next += length + 1;
        if (terminator == CR && hasByte(reader) && reader.buffer[reader.next] == LF) ++reader.next;
        return;
    }
}

// One piece of the line the reader stands in: up to its terminator, which is
// consumed, or up to the end of what the buffer holds (then the line goes
// on, unless the file ends there). A first piece shorter than `minimum` that
// the buffer cuts is topped up by moving it to the front of the buffer and
// reading more behind it.
void takePiece(LineReader& reader, std::size_t minimum, LinePiece& piece) {
    piece.text = {};
    piece.last = true;
    if (!hasByte(reader)) {
        reader.inLine = false;
        return;
    }
    for (;;) {
        const char* start = reader.buffer.data() + reader.next;
        const std::size_t available = reader.filled - reader.next;
        const std::size_t length = findTerminator(start, available);
        if (length < available) {
            piece.text = std::string_view(start, length);
            const char terminator = start[length];
            reader.next += length + 1;
            reader.inLine = false;
            if (terminator != CR) return;
            if (reader.next < reader.filled) {
                if (reader.buffer[reader.next] == LF) ++reader.next;
                return;
            }
            // The CR is the buffer's last byte: looking at the next byte
            // refills the buffer, so the piece moves out of it first.
            reader.spill.assign(start, length);
            piece.text = reader.spill;
            if (hasByte(reader) && reader.buffer[reader.next] == LF) ++reader.next;
            return;
        }
        if (available < minimum && !reader.endOfFile && reader.next > 0) {
            ensureBytes(reader, minimum);
            continue;
        }
        piece.text = std::string_view(start, available);
        piece.last = false;
        reader.next = reader.filled;
        reader.inLine = true;
        return;
    }
}

// Consumes what is left of a line whose pieces were not all taken.
void finishLine(LineReader& reader) {
    LinePiece piece;
    while (reader.inLine) takePiece(reader, 0, piece);
}

void rememberPlace(LineReader& reader) {
    if (!channel(reader).isOpen || reader.linesTaken == 0 || !reader.keepPlace) return;
    LineCheckpoint mark{reader.heldPath, channel(reader).identity, reader.linesTaken,
                        reader.bufferStart + reader.next};
    for (auto it = reader.checkpoints.begin(); it != reader.checkpoints.end(); ++it) {
        if (it->path == mark.path) {
            reader.checkpoints.erase(it);
            break;
        }
    }
    if (reader.checkpoints.size() == maxCheckpoints) reader.checkpoints.erase(reader.checkpoints.begin());
    reader.checkpoints.push_back(std::move(mark));
}

// Gives up the channel's file, remembering where reading stood in it.
void release(LineReader& reader) {
    finishLine(reader);
    rememberPlace(reader);
    closeChannel(*reader.channels, channel(reader));
    reader.heldPath.clear();
    resetBuffer(reader);
}

bool openRaw(LineReader& reader, const std::string& path) {
    release(reader);
    if (!openChannel(*reader.channels, channel(reader), path)) return false;
    reader.heldPath = path;
    return true;
}

struct FileScan {
    std::int32_t lines = 0;
    FileEncoding encoding = FileEncoding::ansi;
};

// Reads the freshly opened file to its end once: decides its encoding and
// counts its lines in it. A file's lines are its terminators, plus the last
// line when the file does not end with one: counted block by block, without
// taking the lines one by one.
FileScan scanFile(LineReader& reader) {
    constexpr std::uint64_t most = std::numeric_limits<std::int32_t>::max();
    FileScan scan;
    if (!hasByte(reader)) return scan;
    const ByteOrderMark mark = findByteOrderMark(reader.buffer.data(), reader.filled);
    reader.next = mark.length;
    if (isUtf16(mark.encoding)) {
        reader.encoding = mark.encoding;
        scan.encoding = mark.encoding;
        scan.lines = static_cast<std::int32_t>(countLines16(reader, most));
        return scan;
    }
    Utf8Check check;
    const bool decided = mark.encoding == FileEncoding::utf8WithMark;
    std::uint64_t terminators = 0;
    char last = LF;
    while (terminators < most && hasByte(reader)) {
        const char* block = reader.buffer.data() + reader.next;
        std::size_t size = reader.filled - reader.next;
        terminators += countTerminators(block, size, last == CR);
        if (!decided && check.wellFormed) checkUtf8(check, block, size);
        last = block[size - 1];
        reader.next = reader.filled;
    }
    std::uint64_t lines = terminators + (isTerminator(last) ? 0 : 1);
    scan.lines = static_cast<std::int32_t>(lines < most ? lines : most);
    scan.encoding = decided ? mark.encoding : isUtf8(check) ? FileEncoding::utf8 : FileEncoding::ansi;
    return scan;
}

void rememberEncoding(LineReader& reader, FileEncoding encoding, std::int32_t lines = -1) {
    auto& known = reader.knownEncodings;
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (it->path == reader.heldPath) {
            known.erase(it);
            break;
        }
    }
    if (known.size() == maxKnownEncodings) known.erase(known.begin());
    known.push_back({reader.heldPath, channel(reader).identity, encoding, lines});
}

const KnownEncoding* knownEncoding(const LineReader& reader) {
    for (const KnownEncoding& known : reader.knownEncodings)
        if (known.path == reader.heldPath && sameContentStamp(known.identity, reader.channels->line.identity))
            return &known;
    return nullptr;
}

// Where the first line starts: behind the byte order mark.
std::uint64_t firstLineOffset(FileEncoding encoding) {
    switch (encoding) {
        case FileEncoding::utf8WithMark: return 3;
        case FileEncoding::utf16le:
        case FileEncoding::utf16be: return 2;
        case FileEncoding::ansi:
        case FileEncoding::utf8: return 0;
    }
    return 0;
}

// Opens `path` for taking lines from its first one on. A file whose content
// changed since it was counted (or that was never counted) is looked at
// whole first, so its encoding is always decided from all of it.
bool openFresh(LineReader& reader, const std::string& path) {
    if (!openRaw(reader, path)) return false;
    FileEncoding encoding = FileEncoding::ansi;
    if (const KnownEncoding* known = knownEncoding(reader)) {
        encoding = known->encoding;
    } else {
        encoding = scanFile(reader).encoding;
        rememberEncoding(reader, encoding);
        if (!openRaw(reader, path)) return false;
    }
    reader.encoding = encoding;
    const std::uint64_t start = firstLineOffset(encoding);
    if (start > 0) {
        if (!seekChannel(*reader.channels, channel(reader), start)) {
            readFailed(reader);
            reader.endOfFile = true;
        }
        reader.bufferStart = start;
    }
    return true;
}

// Makes the channel hold `path` with fewer than n lines consumed.
bool positionBefore(LineReader& reader, const std::string& path, std::int32_t n) {
    finishLine(reader);
    if (channel(reader).isOpen && reader.linesTaken < n && equalBytes(reader.heldPath, path)) return true;
    if (!openFresh(reader, path)) return false;
    for (const LineCheckpoint& mark : reader.checkpoints) {
        if (mark.path != path || mark.linesTaken >= n) continue;
        if (!sameContentStamp(mark.identity, channel(reader).identity)) continue;
        if (seekChannel(*reader.channels, channel(reader), mark.offset)) {
            reader.linesTaken = mark.linesTaken;
            reader.bufferStart = mark.offset;
            reader.endOfFile = false;
        } else if (!openFresh(reader, path)) {
            return false;
        }
        break;
    }
    return true;
}

// Stands the reader at the start of line n; false when the file has no line
// n or cannot be opened, and then the channel holds nothing.
bool reachLine(LineReader& reader, const std::string& path, std::int32_t n) {
    if (n < 1) {
        release(reader);
        return false;
    }
    if (!positionBefore(reader, path, n)) return false;
    while (reader.linesTaken < n - 1) {
        if (!hasByte(reader)) break;
        ++reader.linesTaken;
        takeLine(reader, nullptr);
    }
    if (reader.linesTaken < n - 1 || !hasByte(reader)) {
        // Where the file ends is remembered like any other place: the next
        // line past the end of a file that has not changed (a source cut
        // short while it is converted) costs one open, not a scan.
        release(reader);
        return false;
    }
    ++reader.linesTaken;
    reader.lineEncoding = textEncoding(reader.encoding);
    return true;
}

// Line n into `line` (when not null); false when the file has no line n or
// cannot be opened, and then the channel holds nothing.
bool fetchLine(LineReader& reader, const std::string& path, std::int32_t n, std::string* line) {
    if (!reachLine(reader, path, n)) return false;
    takeLine(reader, line);
    return true;
}

}  // namespace

LineReader makeLineReader(FileChannels& channels) {
    LineReader reader;
    reader.channels = &channels;
    reader.buffer.resize(bufferSize);
    return reader;
}

std::optional<std::int32_t> countLines(LineReader& reader, const std::string& path) {
    if (!openRaw(reader, path)) return std::nullopt;
    // A file counted before and unchanged since (an \include of the same
    // file again) is not read again.
    if (const KnownEncoding* known = knownEncoding(reader); known && known->lines >= 0) {
        const std::int32_t lines = known->lines;
        release(reader);
        return lines;
    }
    const FileScan scan = scanFile(reader);
    rememberEncoding(reader, scan.encoding, reader.keepPlace ? scan.lines : -1);
    reader.keepPlace = false;  // the end of a count is no place to read lines from
    release(reader);
    return scan.lines;
}

std::optional<FileEncoding> encodingOf(const LineReader& reader, const std::string& path) {
    for (const KnownEncoding& known : reader.knownEncodings)
        if (known.path == path) return known.encoding;
    return std::nullopt;
}

bool beginLine(LineReader& reader, const std::string& path, std::int32_t n, std::size_t minimum, LinePiece& piece) {
    // The common case, the next line of the file the channel holds, with
    // bytes in the buffer: straight to it.
    if (!reader.inLine && reader.linesTaken == n - 1 && reader.next < reader.filled && !isUtf16(reader.encoding) &&
        channel(reader).isOpen && equalBytes(reader.heldPath, path)) {
        ++reader.linesTaken;
        reader.lineEncoding = textEncoding(reader.encoding);
        takePiece(reader, minimum, piece);
        return true;
    }
    piece = LinePiece{};
    if (!reachLine(reader, path, n)) return false;
    if (isUtf16(reader.encoding)) {
        // Decoded text is no view into the file's bytes: the line is held whole.
        reader.spill.clear();
        takeLine16(reader, &reader.spill);
        piece.text = reader.spill;
        return true;
    }
    takePiece(reader, minimum, piece);
    return true;
}

void nextPiece(LineReader& reader, LinePiece& piece) {
    if (!reader.inLine) {
        piece = LinePiece{};
        return;
    }
    takePiece(reader, 0, piece);
}

std::string readLine(LineReader& reader, const std::string& path, std::int32_t n) {
    std::string line;
    readLine(reader, path, n, line);
    return line;
}

void readLine(LineReader& reader, const std::string& path, std::int32_t n, std::string& line) {
    line.clear();
    if (!fetchLine(reader, path, n, &line)) line.clear();
}

std::int32_t findLine(LineReader& reader, const std::string& path, const std::string& text,
                      std::int32_t first, std::int32_t last) {
    // Below 1 there are no lines to find.
    if (first < 1) first = 1;
    if (first > last) return 0;
    std::string line;
    for (std::int64_t a = first; a <= last; ++a) {
        line.clear();
        if (!fetchLine(reader, path, static_cast<std::int32_t>(a), &line)) {
            // Past the end (or unopenable), every remaining number reads as empty text.
            return text.empty() ? static_cast<std::int32_t>(a) : 0;
        }
        if (line == text) return static_cast<std::int32_t>(a);
    }
    return 0;
}

}  // namespace kap
