#include "input/byte_window.h"

#include <cstring>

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

void checkRead(ReadCheck& check, std::uint64_t at, const char* data, std::size_t size) {
    if (at > check.checkedTo) {
        check.skipped = true;
        check.plain = false;
        return;
    }
    const std::uint64_t end = at + size;
    if (end <= check.checkedTo) return;
    const auto seen = static_cast<std::size_t>(check.checkedTo - at);
    checkUtf8(check.utf8, data + seen, size - seen);
    check.checkedTo = end;
    // A byte that is not UTF-8 is never ASCII.
    check.plain = !check.utf8.sawHighByte;
}

// Reads behind the bytes the buffer holds; false at the end or on a failure.
bool readMore(ByteWindow& window) {
    if (window.atEnd) return false;
    const std::int64_t got = readChannel(*window.channels, *window.channel, window.buffer.data() + window.filled,
                                         window.buffer.size() - window.filled);
    if (got <= 0) {
        if (got < 0)
            failed(window, FileLossKind::unreadable);
        else
            window.atEnd = true;
        return false;
    }
    if (window.check != nullptr)
        checkRead(*window.check, window.offset + window.filled, window.buffer.data() + window.filled,
                  static_cast<std::size_t>(got));
    window.filled += static_cast<std::size_t>(got);
    return true;
}

}  // namespace

ByteWindow makeChannelWindow(FileChannels& channels, FileChannel& channel, FileLosses& losses, std::size_t size) {
    ByteWindow window;
    window.channels = &channels;
    window.channel = &channel;
    window.losses = &losses;
    window.buffer.resize(size);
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
}

bool moveWindow(ByteWindow& window, std::uint64_t offset, bool lostIfNot) {
    if (window.channel == nullptr) return false;
    if (!seekChannel(*window.channels, *window.channel, offset)) {
        window.next = window.filled;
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
    return readMore(window);
}

std::size_t ensureBytes(ByteWindow& window, std::size_t want) {
    while (window.filled - window.next < want && !window.atEnd) {
        const std::size_t left = window.filled - window.next;
        std::memmove(window.buffer.data(), window.buffer.data() + window.next, left);
        window.offset += window.next;
        window.next = 0;
        window.filled = left;
        if (!readMore(window)) break;
    }
    return window.filled - window.next;
}

}  // namespace kap
