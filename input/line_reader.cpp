#include "input/line_reader.h"

#include <limits>

#include "input/line_scan.h"

namespace kap {
namespace {

constexpr std::size_t bufferSize = 64 * 1024;
constexpr std::size_t maxCheckpoints = 8;

FileChannel& channel(LineReader& reader) { return reader.channels->line; }

void resetBuffer(LineReader& reader) {
    reader.linesTaken = 0;
    reader.bufferStart = 0;
    reader.next = 0;
    reader.filled = 0;
    reader.endOfFile = false;
    reader.keepPlace = true;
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
        // A failed read after a good open counts as the end of the file; the
        // run cannot say it wrote the whole document, and a place in a file
        // that failed is not worth coming back to.
        if (got < 0) {
            reader.readFailed = true;
            reader.keepPlace = false;
        }
        reader.endOfFile = true;
        return false;
    }
    reader.filled = static_cast<std::size_t>(got);
    return true;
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
        reader.readFailed = true;
        reader.keepPlace = false;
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
    rememberPlace(reader);
    closeChannel(*reader.channels, channel(reader));
    reader.heldPath.clear();
    resetBuffer(reader);
}

bool openFresh(LineReader& reader, const std::string& path) {
    release(reader);
    if (!openChannel(*reader.channels, channel(reader), path)) return false;
    reader.heldPath = path;
    return true;
}

// Makes the channel hold `path` with fewer than n lines consumed.
bool positionBefore(LineReader& reader, const std::string& path, std::int32_t n) {
    if (channel(reader).isOpen && reader.heldPath == path && reader.linesTaken < n) return true;
    if (!openFresh(reader, path)) return false;
    for (const LineCheckpoint& mark : reader.checkpoints) {
        if (mark.path != path || mark.linesTaken >= n) continue;
        if (!sameContentStamp(mark.identity, channel(reader).identity)) continue;
        if (seekChannel(*reader.channels, channel(reader), mark.offset)) {
            reader.linesTaken = mark.linesTaken;
            reader.bufferStart = mark.offset;
        } else if (!openFresh(reader, path)) {
            return false;
        }
        break;
    }
    return true;
}

// Line n into `line` (when not null); false when the file has no line n or
// cannot be opened, and then the channel holds nothing.
bool fetchLine(LineReader& reader, const std::string& path, std::int32_t n, std::string* line) {
    if (n < 1) {
        release(reader);
        return false;
    }
    if (!positionBefore(reader, path, n)) return false;
    while (reader.linesTaken < n) {
        if (!hasByte(reader)) {
            // Where the file ends is remembered like any other place: the
            // next line past the end of a file that has not changed (a source
            // cut short while it is converted) costs one open, not a scan.
            release(reader);
            return false;
        }
        ++reader.linesTaken;
        takeLine(reader, reader.linesTaken == n ? line : nullptr);
    }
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
    if (!openFresh(reader, path)) return std::nullopt;
    // A file's lines are its terminators, plus the last line when the file
    // does not end with a terminator: counted block by block, without taking
    // the lines one by one.
    constexpr std::uint64_t most = std::numeric_limits<std::int32_t>::max();
    std::uint64_t terminators = 0;
    char last = LF;
    while (terminators < most && hasByte(reader)) {
        const char* block = reader.buffer.data() + reader.next;
        std::size_t size = reader.filled - reader.next;
        terminators += countTerminators(block, size, last == CR);
        last = block[size - 1];
        reader.next = reader.filled;
    }
    std::uint64_t lines = terminators + (last == NUL || last == LF || last == CR ? 0 : 1);
    const auto count = static_cast<std::int32_t>(lines < most ? lines : most);
    reader.keepPlace = false;  // the end of a count is no place to read lines from
    release(reader);
    return count;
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
