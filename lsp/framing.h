// The base protocol between an editor and the language server: each message
// is a header of "Name: value" lines, each ending in CR LF, an empty line,
// and a body of exactly Content-Length bytes. The reader holds at most one
// body and one header line: a body larger than it takes is passed over
// unread, a header line longer than it takes is dropped, so a client that
// sends garbage costs neither memory nor an endless wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kap {

// A source of bytes as readBlock gives them: the count read, 0 at the end,
// -1 when the read failed (which ends the stream as well).
using ReadBytes = std::function<std::int64_t(char* data, std::size_t size)>;

enum class FrameStatus : std::uint8_t {
    message,    // `body` holds one whole body
    tooLarge,   // a body longer than the reader takes: passed over, `problem` says how long
    badHeader,  // a header that names no usable length: dropped up to its empty line
    ended,      // the stream ended (maybe within a header or a body)
};

struct Frame {
    FrameStatus status = FrameStatus::ended;
    std::string body;
    std::string problem;  // for tooLarge and badHeader, in a log message's words
};

struct FrameReader {
    ReadBytes read;
    std::size_t largestBody = 64 * 1024 * 1024;
    std::size_t longestHeaderLine = 8 * 1024;
    std::size_t mostHeaderLines = 64;
    std::string buffer;  // bytes read and not yet taken, from `start`
    std::size_t start = 0;
    bool ended = false;
};

FrameReader makeFrameReader(ReadBytes read);

// The next message, or why there is none.
Frame nextFrame(FrameReader& reader);

// `body` with its header, ready to be written.
std::string framed(std::string_view body);

}  // namespace kap
