#include "input/byte_window.h"

#include <algorithm>
#include <cstring>

#include "input/line_scan.h"

namespace kap {
namespace {

// A failed read after a good open counts as the end of the file; the run
// cannot say it read the whole file.
void failed(ByteWindow& window, FileLossKind kind) {
    loseFile(*window.losses, kind, window.channel->path,
             kind == FileLossKind::unreadable ? window.channels->host->lastFailure() : HostFailure{});
    window.failed = true;
    window.atEnd = true;
}

// Checks what a read brought that was never checked; gives the index among
// the `size` bytes of the first NUL, LF or CR (`size` when there is none)
// when it checked them all, else npos.
constexpr std::size_t npos = static_cast<std::size_t>(-1);

std::size_t checkRead(ReadCheck& check, std::uint64_t at, const char* data, std::size_t size) {
    if (at > check.checkedTo) {
        check.skipped = true;
        check.plain = false;
        return npos;
    }
    const std::uint64_t end = at + size;
    if (end <= check.checkedTo) return npos;
    const auto seen = static_cast<std::size_t>(check.checkedTo - at);
    std::size_t terminator = npos;
    if (seen == 0)
        terminator = checkUtf8FindingTerminator(check.utf8, data, size);
    else
        checkUtf8(check.utf8, data + seen, size - seen);
    check.checkedTo = end;
    // A byte that is not UTF-8 is never ASCII.
    check.plain = !check.utf8.sawHighByte;
    return terminator;
}

// What a read of `got` bytes at bytes[from] tells of the terminators, with
// `terminator` the check's answer for them.
void learnTerminator(ByteWindow& window, std::size_t from, std::size_t got, std::size_t terminator) {
    if (window.terminatorKnown && window.terminatorAt < from) return;  // one lies before the new bytes
    if (terminator == npos) {
        window.terminatorKnown = false;
        return;
    }
    if (!window.terminatorKnown) {
        window.terminatorKnown = true;
        window.terminatorFrom = from;
    }
    // None from terminatorFrom to the new bytes.
    window.terminatorAt = from + std::min(terminator, got);
}

// Reads behind the bytes the buffer holds; false at the end or on a failure.
bool readMore(ByteWindow& window) {
    if (window.atEnd) return false;
    const std::int64_t got = readChannel(*window.channels, *window.channel, window.buffer.data() + window.filled,
                                         std::min(window.buffer.size() - window.filled, window.readLimit));
    if (got <= 0) {
        if (got < 0)
            failed(window, FileLossKind::unreadable);
        else
            window.atEnd = true;
        return false;
    }
    const std::size_t terminator = window.check != nullptr
                                       ? checkRead(*window.check, window.offset + window.filled,
                                                   window.buffer.data() + window.filled, static_cast<std::size_t>(got))
                                       : npos;
    learnTerminator(window, window.filled, static_cast<std::size_t>(got), terminator);
    window.filled += static_cast<std::size_t>(got);
    return true;
}

}  // namespace

ByteWindow makeChannelWindow(FileChannels& channels, FileChannel& channel, FileLosses& losses, std::size_t size) {
    ByteWindow window;
    window.channels = &channels;
    window.channel = &channel;
    window.losses = &losses;
    window.buffer.storage.reset(new (PageBuffer::page) char[size]);
    window.buffer.count = size;
    window.readLimit = size;
    window.bytes = window.buffer.data();
    return window;
}

ByteWindow makeMemoryWindow(std::string_view bytes) {
    ByteWindow window;
    window.bytes = bytes.data();
    window.filled = bytes.size();
    window.atEnd = true;
    return window;
}

void restartWindow(ByteWindow& window, std::uint64_t offset) {
    window.offset = offset;
    window.next = 0;
    window.filled = 0;
    window.atEnd = false;
    window.terminatorKnown = false;
}

std::size_t terminatorAhead(const ByteWindow& window) {
    if (window.terminatorKnown && window.terminatorFrom <= window.next && window.next <= window.terminatorAt)
        return window.terminatorAt - window.next;
    return findTerminator(windowData(window), windowAvailable(window));
}

bool moveWindow(ByteWindow& window, std::uint64_t offset, bool lostIfNot) {
    if (window.channel == nullptr) return false;
    if (!seekChannel(*window.channels, *window.channel, offset)) {
        window.next = window.filled;
        window.terminatorKnown = false;
        if (lostIfNot)
            failed(window, FileLossKind::cannotGoBack);
        else
            window.atEnd = true;
        return false;
    }
    restartWindow(window, offset);
    return true;
}

bool refillWindow(ByteWindow& window) {
    if (window.next < window.filled) return true;
    if (window.atEnd) return false;
    window.offset += window.filled;
    window.next = 0;
    window.filled = 0;
    window.terminatorKnown = false;
    return readMore(window);
}

std::size_t ensureBytes(ByteWindow& window, std::size_t want) {
    while (window.filled - window.next < want && !window.atEnd) {
        const std::size_t left = window.filled - window.next;
        std::memmove(window.buffer.data(), window.buffer.data() + window.next, left);
        // What was known of the bytes kept moves with them.
        if (window.terminatorKnown && window.terminatorAt >= window.next) {
            window.terminatorFrom = window.terminatorFrom > window.next ? window.terminatorFrom - window.next : 0;
            window.terminatorAt -= window.next;
        } else {
            window.terminatorKnown = false;
        }
        window.offset += window.next;
        window.next = 0;
        window.filled = left;
        if (!readMore(window)) break;
    }
    return window.filled - window.next;
}

}  // namespace kap
