#include "input/line_reader.h"

#include <cstring>
#include <limits>

#include "input/line_scan.h"

namespace kap {
namespace {

constexpr std::size_t bufferSize = 64 * 1024;
constexpr std::size_t maxCheckpoints = 8;

FileChannel& channel(LineReader& reader) { return reader.channels->line; }

// Whether the line channel holds the file opened by `path`.
bool holds(LineReader& reader, const std::string& path) {
    return channel(reader).isOpen && equalBytes(channel(reader).path, path);
}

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
// is not worth coming back to. (A failed read of the channel is marked by
// the channel itself; `reason` marks one that the reader finds.)
void readFailed(LineReader& reader, const char* reason = nullptr) {
    if (reason != nullptr) markReadFailed(*reader.channels, channel(reader), reason);
    reader.keepPlace = false;
    reader.endOfFile = true;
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

// Consumes one line of a UTF-16 file and its terminator; appends its UTF-8
// to `line` unless it is null. The decoding stops before what the bytes at
// hand cannot settle (an odd byte, a high surrogate, a CR that an LF may
// follow), and goes on once more bytes, or the end of the file, are there.
void takeLine16(LineReader& reader, std::string* line) {
    const bool bigEndian = reader.encoding == FileEncoding::utf16be;
    while (hasByte(reader)) {
        const std::size_t available = reader.filled - reader.next;
        const Utf16Line step =
            decodeUtf16Line(reader.buffer.data() + reader.next, available, bigEndian, reader.endOfFile, line);
        reader.next += step.consumed;
        if (step.ended) return;
        if (step.consumed < available) ensureBytes(reader, available - step.consumed + 1);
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
        readFailed(reader, "could not go back in the file");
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
// on, unless the file is known to end there). A piece without a terminator
// that is shorter than `minimum` is topped up first, by moving it to the
// front of the buffer and reading more behind it until the line ends, the
// file ends or there are `minimum` bytes: a read may return any number of
// bytes, and a line is never judged by a part that a read happened to cut.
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
        // The buffer holds no more than `minimum` can always fit in, so
        // there is room to read into while the piece is short.
        if (available < minimum && !reader.endOfFile) {
            ensureBytes(reader, available + 1);
            continue;
        }
        piece.text = std::string_view(start, available);
        reader.next = reader.filled;
        piece.last = reader.endOfFile;
        reader.inLine = !piece.last;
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
    LineCheckpoint mark{channel(reader).path, channel(reader).identity, reader.linesTaken,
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

// Gives up the channel's file, remembering where reading stood in it. What
// was read of it is held to the file as it was opened.
void release(LineReader& reader) {
    finishLine(reader);
    if (!endRead(*reader.channels, channel(reader))) reader.keepPlace = false;
    rememberPlace(reader);
    closeChannel(*reader.channels, channel(reader));
    resetBuffer(reader);
}

bool openRaw(LineReader& reader, const std::string& path) {
    release(reader);
    return openChannel(*reader.channels, channel(reader), path);
}

struct FileScan {
    std::int32_t lines = 0;
    FileEncoding encoding = FileEncoding::ansi;
    bool wellFormedUtf8 = false;  // every byte was UTF-8 (pure ASCII is); not asked of a file with a mark
};

// Reads the freshly opened file to its end once: decides its encoding and
// counts its lines in it. A file's lines are its terminators, plus the last
// line when the file does not end with one: counted block by block, without
// taking the lines one by one.
FileScan scanFile(LineReader& reader, std::string* keep = nullptr) {
    constexpr std::uint64_t most = std::numeric_limits<std::int32_t>::max();
    FileScan scan;
    if (!hasByte(reader)) return scan;
    // A mark is told from the first bytes of the file, whatever the first
    // read returned.
    ensureBytes(reader, 3);
    const ByteOrderMark mark = findByteOrderMark(reader.buffer.data() + reader.next, reader.filled - reader.next);
    reader.next += mark.length;
    if (isUtf16(mark.encoding)) {
        // Decoded as it is read: not kept.
        if (keep != nullptr) keep->clear();
        keep = nullptr;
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
        if (keep != nullptr) keep->append(block, size);
        last = block[size - 1];
        reader.next = reader.filled;
    }
    std::uint64_t lines = terminators + (isTerminator(last) ? 0 : 1);
    scan.lines = static_cast<std::int32_t>(lines < most ? lines : most);
    scan.encoding = decided ? mark.encoding : isUtf8(check) ? FileEncoding::utf8 : FileEncoding::ansi;
    scan.wellFormedUtf8 = !decided && endsWellFormed(check);
    return scan;
}

KnownFile& rememberFile(LineReader& reader, const FileScan& scan, std::int32_t lines = -1) {
    KnownFile& known = reader.knownFiles[channel(reader).path];
    reader.heldBytes -= known.heldAccount;
    known = KnownFile{channel(reader).identity, scan.encoding, scan.wellFormedUtf8, lines, -1, false, false, false, {}, {}, 0};
    return known;
}

// What is known of the file the channel holds, from an earlier look at it.
KnownFile* knownFile(LineReader& reader) {
    auto found = reader.knownFiles.find(channel(reader).path);
    return found == reader.knownFiles.end() ? nullptr : &found->second;
}

// The same, when the file has not changed since.
KnownFile* unchangedFile(LineReader& reader) {
    KnownFile* known = knownFile(reader);
    return known != nullptr && sameContentStamp(known->identity, channel(reader).identity) ? known : nullptr;
}

// Opens `path` for taking lines from its first one on. A file that was never
// looked at is looked at whole first, so its encoding is always decided from
// all of it. One that changed since it was counted is another document than
// the one the run set out to read: its read fails, and it gives no lines.
bool openFresh(LineReader& reader, const std::string& path) {
    if (!openRaw(reader, path)) return false;
    FileEncoding encoding = FileEncoding::ansi;
    if (const KnownFile* known = unchangedFile(reader)) {
        encoding = known->encoding;
    } else if (const KnownFile* counted = knownFile(reader); counted != nullptr && counted->lines >= 0) {
        readFailed(reader, "changed while it was being read");
        return true;
    } else {
        const FileScan scan = scanFile(reader);
        encoding = scan.encoding;
        rememberFile(reader, scan);
        if (!openRaw(reader, path)) return false;
    }
    reader.encoding = encoding;
    const std::uint64_t start = byteOrderMarkLength(encoding);
    if (start > 0) {
        if (!seekChannel(*reader.channels, channel(reader), start)) readFailed(reader, "could not go back in the file");
        reader.bufferStart = start;
    }
    return true;
}

// Makes the channel hold `path` with fewer than n lines consumed.
bool positionBefore(LineReader& reader, const std::string& path, std::int32_t n) {
    finishLine(reader);
    if (reader.linesTaken < n && holds(reader, path)) return true;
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

// Line n of a file known to end before it, at line `endsAt`: no need to
// open it to find out again.
bool knownToEndBefore(LineReader& reader, const std::string& path, std::int32_t n) {
    if (holds(reader, path)) return false;
    auto found = reader.knownFiles.find(path);
    return found != reader.knownFiles.end() && found->second.endsAt >= 0 && n > found->second.endsAt;
}

// Stands the reader at the start of line n; false when the file has no line
// n or cannot be opened, and then the channel holds nothing.
bool reachLine(LineReader& reader, const std::string& path, std::int32_t n) {
    if (n < 1 || knownToEndBefore(reader, path, n)) {
        release(reader);
        return false;
    }
    if (!positionBefore(reader, path, n)) {
        // A file counted before that can no longer be opened is lost to the
        // run, as one cut short is.
        if (auto counted = reader.knownFiles.find(path);
            counted != reader.knownFiles.end() && n <= counted->second.lines) {
            const HostFailure why = reader.channels->openFailure;
            markFileLost(*reader.channels, path,
                         "could not be opened again after it was counted" + (why.reason.empty() ? "" : ": " + why.reason));
            counted->second.endsAt = 0;
        }
        return false;
    }
    while (reader.linesTaken < n - 1) {
        if (!hasByte(reader)) break;
        ++reader.linesTaken;
        takeLine(reader, nullptr);
    }
    if (reader.linesTaken < n - 1 || !hasByte(reader)) {
        // A file that ends before the lines it was counted with turned out
        // shorter while the run read it.
        if (KnownFile* known = knownFile(reader); known != nullptr) {
            if (n <= known->lines && reader.keepPlace) readFailed(reader, "turned out shorter than when it was counted");
            if (sameContentStamp(known->identity, channel(reader).identity)) known->endsAt = reader.linesTaken;
        }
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

namespace {

// A count, of a file to be copied or not. One to be copied is kept whole in
// memory when it is small enough.
std::optional<std::int32_t> countFile(LineReader& reader, const std::string& path, bool toCopy) {
    FileChannels& channels = *reader.channels;
    // A file held since its last count: a look at it tells whether it is
    // still that file, and the line channel keeps what it holds.
    if (auto found = reader.knownFiles.find(path);
        toCopy && found != reader.knownFiles.end() && found->second.held) {
        const bool opened = openChannel(channels, channels.look, path);
        const bool same = opened && sameContentStamp(found->second.identity, channels.look.identity);
        closeChannel(channels, channels.look);
        if (!opened) return std::nullopt;
        if (same) return found->second.lines;
    }
    if (!openRaw(reader, path)) return std::nullopt;
    KnownFile* known = unchangedFile(reader);
    // The source is read as it was counted from the first line of the run
    // to the last: counted again changed (it includes itself), it is lost.
    if (KnownFile* counted = knownFile(reader); known == nullptr && counted != nullptr && counted->throughRun) {
        readFailed(reader, "changed while it was being read");
        const std::int32_t lines = counted->lines;
        release(reader);
        return lines;
    }
    // A file to be copied is kept the second time it is named, unchanged:
    // one named once is copied as it is read, without the cost of a copy in
    // memory that nothing would use again.
    const std::uint64_t size = channel(reader).identity.size;
    const bool keep = toCopy && known != nullptr && known->namedToCopy && size <= reader.holdLimit &&
                      reader.heldBytes + size <= reader.holdBudget;
    // A file counted before and unchanged since (an \include of the same
    // file again) is not read again, unless it is to be kept now (the
    // source, counted as the run began, is kept like any other file once it
    // includes itself again).
    if (known && known->lines >= 0 && !(toCopy && (known->held || (keep && !isUtf16(known->encoding))))) {
        if (toCopy) known->namedToCopy = true;
        const std::int32_t lines = known->lines;
        release(reader);
        return lines;
    }
    std::string bytes;
    if (keep) bytes.reserve(static_cast<std::size_t>(size));
    const FileScan scan = scanFile(reader, keep ? &bytes : nullptr);
    KnownFile& counted = rememberFile(reader, scan, reader.keepPlace ? scan.lines : -1);
    counted.namedToCopy = toCopy;
    // Kept only when the count read exactly the file it stat'ed.
    if (keep && reader.keepPlace && !isUtf16(scan.encoding) &&
        bytes.size() + byteOrderMarkLength(scan.encoding) == size) {
        counted.held = true;
        counted.bytes = std::move(bytes);
        counted.heldAccount = counted.bytes.size();
        reader.heldBytes += counted.heldAccount;
    }
    reader.keepPlace = false;  // the end of a count is no place to read lines from
    release(reader);
    return scan.lines;
}

}  // namespace

std::optional<std::int32_t> countLines(LineReader& reader, const std::string& path) {
    return countFile(reader, path, false);
}

std::optional<std::int32_t> countLinesToCopy(LineReader& reader, const std::string& path) {
    return countFile(reader, path, true);
}

void holdThroughRun(LineReader& reader, const std::string& path) {
    if (auto found = reader.knownFiles.find(path); found != reader.knownFiles.end() && found->second.lines >= 0)
        found->second.throughRun = true;
}

void endReading(LineReader& reader) { release(reader); }

const KnownFile* heldFile(const LineReader& reader, const std::string& path) {
    auto found = reader.knownFiles.find(path);
    return found != reader.knownFiles.end() && found->second.held ? &found->second : nullptr;
}

std::string* madeOfHeldFile(LineReader& reader, const std::string& path, const std::string& kind, std::size_t size,
                            bool& made) {
    auto found = reader.knownFiles.find(path);
    if (found == reader.knownFiles.end() || !found->second.held) return nullptr;
    std::map<std::string, std::string>& copies = found->second.made;
    if (auto copy = copies.find(kind); copy != copies.end()) {
        made = true;
        return &copy->second;
    }
    if (reader.heldBytes + size + kind.size() > reader.holdBudget) return nullptr;
    found->second.heldAccount += size + kind.size();
    reader.heldBytes += size + kind.size();
    made = false;
    return &copies[kind];
}

bool wasWellFormedUtf8(const LineReader& reader, const std::string& path) {
    auto found = reader.knownFiles.find(path);
    return found != reader.knownFiles.end() && found->second.wellFormedUtf8;
}

std::optional<FileEncoding> encodingOf(const LineReader& reader, const std::string& path) {
    auto found = reader.knownFiles.find(path);
    if (found == reader.knownFiles.end()) return std::nullopt;
    return found->second.encoding;
}

bool beginLine(LineReader& reader, const std::string& path, std::int32_t n, std::size_t minimum, LinePiece& piece) {
    // The common case, the next line of the file the channel holds, with
    // bytes in the buffer: straight to it.
    if (!reader.inLine && reader.linesTaken == n - 1 && reader.next < reader.filled && !isUtf16(reader.encoding) &&
        holds(reader, path)) {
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
