/*
 * Turns a byte stream into whole messages and back. nextFrame collects header lines through
 * headerLine, settles the body's length, then either copies the body out or has skipBytes pass
 * over it. They all work on the reader's one buffer: `start` marks the first byte not yet taken,
 * and fill alone reads from the stream. Bytes read beyond one message stay in the buffer for the
 * next call, so one reader must serve the stream from its start to its end.
 */
#include "lsp/framing.h"

#include <algorithm>
#include <optional>

namespace kap {
namespace {

constexpr std::size_t readSize = 64 * 1024;

// Reads more into the buffer; false at the end of the stream.
bool fill(FrameReader& reader) {
    if (reader.ended) return false;
    // Taken bytes are erased only once they make up half the buffer, so an erase never moves more
    // bytes than it frees: with 100 bytes held, a start of 50 moves 50, a start of 49 waits. This
    // shifts positions, so no offset into the buffer may be kept across a call.
    if (reader.start > 0 && reader.start * 2 >= reader.buffer.size()) {
        reader.buffer.erase(0, reader.start);
        reader.start = 0;
    }
    const std::size_t before = reader.buffer.size();
    reader.buffer.resize(before + readSize);
    const std::int64_t got = reader.read(reader.buffer.data() + before, readSize);
    // Trims the buffer back to what really came; a failed read of -1 counts as 0 and leaves the
    // earlier bytes as they were.
    reader.buffer.resize(before + static_cast<std::size_t>(std::max<std::int64_t>(got, 0)));
    if (got <= 0) reader.ended = true;
    return got > 0;
}

std::size_t available(const FrameReader& reader) { return reader.buffer.size() - reader.start; }

enum class LineResult : std::uint8_t { line, tooLong, ended };

// One header line without its LF (and a CR before it). A line longer than
// the reader takes is dropped up to its LF, its bytes never all held.
LineResult headerLine(FrameReader& reader, std::string& line) {
    bool tooLong = false;
    for (;;) {
        const std::size_t lf = reader.buffer.find('\n', reader.start);
        if (lf != std::string::npos) {
            // The limit counts the CR too, since it is taken off only afterwards.
            if (!tooLong && lf - reader.start <= reader.longestHeaderLine) {
                line.assign(reader.buffer, reader.start, lf - reader.start);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                reader.start = lf + 1;
                return LineResult::line;
            }
            reader.start = lf + 1;
            return LineResult::tooLong;
        }
        // Without an LF in sight, the held part is given up and the flag remembers it, so that the
        // line's tail is not taken for a line of its own once its LF arrives.
        if (available(reader) > reader.longestHeaderLine) {
            tooLong = true;
            reader.start = reader.buffer.size();
        }
        if (!fill(reader)) return LineResult::ended;
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
    // Only A to Z are folded, whatever the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A decimal length; none for anything else, or for one past 2^63.
std::optional<std::uint64_t> lengthOf(std::string_view text) {
    // Eighteen digits stay below 2^63, so the sum below cannot overflow.
    if (text.empty() || text.size() > 18) {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
        return UINT64_MAX;  // digits only, but longer than any body could be
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Passes over `length` bytes without keeping them.
void skipBytes(FrameReader& reader, std::uint64_t length) {
    while (length > 0) {
        if (available(reader) == 0) {
            reader.buffer.clear();
            reader.start = 0;
            if (!fill(reader)) return;
        }
        // Takes what the buffer holds, up to the length: of 100 bytes to skip with 30 held, 30 go
        // now and 70 remain for the next round.
        const std::uint64_t take = std::min<std::uint64_t>(length, available(reader));
        reader.start += static_cast<std::size_t>(take);
        length -= take;
    }
}

}  // namespace

FrameReader makeFrameReader(ReadBytes read) {
    FrameReader reader;
    reader.read = std::move(read);
    return reader;
}

Frame nextFrame(FrameReader& reader) {
    Frame frame;
    std::optional<std::uint64_t> length;
    bool lengthUnusable = false;
    bool badLine = false;
    std::size_t lines = 0;
    std::string line;
    for (;;) {
        const LineResult result = headerLine(reader, line);
        if (result == LineResult::ended) return frame;
        if (result == LineResult::tooLong) {
            // A dropped line is not counted in `lines`, so this flag is what makes the next empty
            // line end the header instead of passing as a blank between messages.
            badLine = true;
            continue;
        }
        if (line.empty()) {
            // Blank lines between messages are no header.
            if (lines == 0 && !badLine) continue;
            break;
        }
        if (++lines > reader.mostHeaderLines) badLine = true;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            badLine = true;
            continue;
        }
        if (equalsIgnoringCase(trimmed(std::string_view(line).substr(0, colon)), "Content-Length")) {
            length = lengthOf(trimmed(std::string_view(line).substr(colon + 1)));
            // One unusable length spoils the header for good, even if a later line gives a number;
            // among usable ones the last counts.
            if (!length) lengthUnusable = true;
        }
    }
    if (!length || lengthUnusable) {
        frame.status = FrameStatus::badHeader;
        frame.problem = lengthUnusable ? "a message whose Content-Length is no number was dropped"
                                       : "a message without Content-Length was dropped";
        return frame;
    }
    if (*length > reader.largestBody) {
        // The body is passed over before returning, so that the next call starts at the following
        // header.
        skipBytes(reader, *length);
        frame.status = FrameStatus::tooLarge;
        frame.problem = "a message of " + std::to_string(*length) + " bytes was passed over (the server takes " +
                        std::to_string(reader.largestBody) + " at most)";
        return frame;
    }
    const auto size = static_cast<std::size_t>(*length);
    while (available(reader) < size)
        if (!fill(reader)) return frame;
    frame.body.assign(reader.buffer, reader.start, size);
    reader.start += size;
    frame.status = FrameStatus::message;
    return frame;
}

std::string framed(std::string_view body) {
    // The length is in bytes, not characters; a body of "{}" gets "Content-Length: 2" and the
    // empty line before it.
    std::string message = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    message += body;
    return message;
}

}  // namespace kap
