// The base protocol: messages come out whole and the same however the
// stream is cut into reads, and what is no message costs a log line, not
// the stream.
#include "lsp/framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kap {
namespace {

// A reader over `bytes` that hands out at most `cut` bytes a read.
ReadBytes readerOf(const std::string& bytes, std::size_t cut) {
    // The position is shared through a pointer, so every copy of the lambda goes on from the same
    // place in the stream.
    auto position = std::make_shared<std::size_t>(0);
    return [bytes, cut, position](char* data, std::size_t size) -> std::int64_t {
        // With 10 bytes and a cut of 7, roomy reads give 7, then 3, then 0. The 0 stands for the
        // end of the stream and repeats on every later read.
        const std::size_t take = std::min({size, cut, bytes.size() - *position});
        std::copy_n(bytes.data() + *position, take, data);
        *position += take;
        return static_cast<std::int64_t>(take);
    };
}

// Every frame up to the end, as "message:BODY" or "tooLarge" or "badHeader".
std::vector<std::string> framesOf(const std::string& bytes, std::size_t cut, std::size_t largest = 1 << 20) {
    FrameReader reader = makeFrameReader(readerOf(bytes, cut));
    reader.largestBody = largest;
    // The limit must leave room for the 55 characters of the Content-Type line below, while the
    // line of 500 letters goes over it.
    reader.longestHeaderLine = 64;
    std::vector<std::string> frames;
    // Only `ended` leaves the loop, and it adds no entry, so a stream that stops inside a header
    // or body shows as a missing frame.
    for (;;) {
        const Frame frame = nextFrame(reader);
        switch (frame.status) {
            case FrameStatus::message: frames.push_back("message:" + frame.body); break;
            case FrameStatus::tooLarge: frames.push_back("tooLarge"); break;
            case FrameStatus::badHeader: frames.push_back("badHeader"); break;
            case FrameStatus::ended: return frames;
        }
    }
}

TEST(Framing, MessagesComeOutTheSameForEveryCutOfTheStream) {
    // Beyond plain frames, this has a second header field before a length, an empty body that
    // still counts as a message, and a lower-case field name with extra spaces and bare LF line
    // ends.
    const std::string stream = framed("{\"a\":1}") + "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\n" +
                               framed("{}") + framed("") + "content-length:   3\n\nxyz" + framed(std::string(300, 'b'));
    const std::vector<std::string> expected = {"message:{\"a\":1}", "message:{}", "message:", "message:xyz",
                                               "message:" + std::string(300, 'b')};
    // A cut of 1 parts every CR from its LF and every digit from the next.
    for (std::size_t cut = 1; cut <= stream.size(); ++cut) EXPECT_EQ(framesOf(stream, cut), expected) << "cut " << cut;
}

TEST(Framing, WhatIsNoMessageIsPassedOverAndTheNextStillArrives) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> frames;
    };
    const std::string next = framed("next");
    // A length over the limit of 1048576 is `tooLarge` even when its 23 digits overflow 64 bits,
    // whereas one that is no number is `badHeader`. A header block gives one `badHeader` however
    // many of its lines are bad. The binary case passes its length, 11, because the literal starts
    // with a NUL.
    const std::vector<Case> cases = {
        {"garbage", "garbage\r\n\r\n" + next, {"badHeader", "message:next"}},
        {"no number", "Content-Length: ten\r\n\r\n" + next, {"badHeader", "message:next"}},
        {"negative", "Content-Length: -4\r\n\r\n" + next, {"badHeader", "message:next"}},
        {"a header line too long", std::string(500, 'h') + "\r\n\r\n" + next, {"badHeader", "message:next"}},
        {"a body too large", "Content-Length: 2000000\r\n\r\n" + std::string(2000000, '[') + next,
         {"tooLarge", "message:next"}},
        {"a length beyond any body", "Content-Length: 99999999999999999999999\r\n\r\n", {"tooLarge"}},
        {"a truncated header", "Content-Len", {}},
        {"a truncated body", "Content-Length: 10\r\n\r\nabc", {}},
        {"binary", std::string("\0\xff\r\n\x01:\x02\r\n\r\n", 11) + next, {"badHeader", "message:next"}},
    };
    for (const Case& c : cases)
        for (const std::size_t cut : {1, 7, 65536}) EXPECT_EQ(framesOf(c.bytes, cut), c.frames) << c.name << ", cut " << cut;
}

TEST(Framing, AHugeBodyIsPassedOverWithoutBeingHeld) {
    // The reader is asked for its bytes; none of the body stays in its buffer.
    std::size_t given = 0;
    const std::uint64_t length = 50'000'000;
    FrameReader reader = makeFrameReader([&](char* data, std::size_t size) -> std::int64_t {
        const std::string header = "Content-Length: " + std::to_string(length) + "\r\n\r\n";
        const std::uint64_t total = header.size() + length;
        if (given >= total) return 0;
        // The check above keeps the subtraction from wrapping.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, total - given));
        // Bytes are made from their position, so the test never holds the body either.
        for (std::size_t i = 0; i < take; ++i)
            data[i] = given + i < header.size() ? header[given + i] : 'x';
        given += take;
        return static_cast<std::int64_t>(take);
    });
    reader.largestBody = 1 << 20;
    EXPECT_EQ(nextFrame(reader).status, FrameStatus::tooLarge);
    // Capacity is checked, not size, because clearing a string does not shrink it.
    EXPECT_LT(reader.buffer.capacity(), std::size_t{1} << 20);
    EXPECT_EQ(nextFrame(reader).status, FrameStatus::ended);
}

}  // namespace
}  // namespace kap
