// A window of bytes over a source: a file channel, read block by block into
// the window's buffer, or bytes in memory, which the window shows whole. It
// is the one place of the reading path that reads or moves in a file, so
// the lines above it are the same code for a file and for a file kept in
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>

#include "host/channel.h"
#include "input/file_losses.h"
#include "input/text_encoding.h"

namespace kap {

// The UTF-8 check of a file read before its encoding is known: each byte
// of the file is checked once, as the first read brings it, whatever reads
// it again later.
struct ReadCheck {
    Utf8Check utf8;
    std::uint64_t checkedTo = 0;  // the bytes of the file checked so far, from its start
    bool skipped = false;         // a read began past them: what lies between was never seen
    bool plain = true;            // every byte checked so far was ASCII, and none was skipped
};

// Whether the bytes checked so far hold a byte that is not UTF-8, or bytes
// were never checked.
inline bool checkFailed(const ReadCheck& check) { return !check.utf8.wellFormed || check.skipped; }

// A window's buffer: one allocation that starts on a page of its own, so
// that a read copies the file's pages into it page for page (a buffer that
// starts inside a page has every page of the file copied into two); left
// as the allocator gives it, not zeroed, so that a short file touches only
// the pages its read fills.
struct PageBuffer {
    static constexpr std::align_val_t page{4096};
    struct Free {
        void operator()(char* at) const { ::operator delete[](at, page); }
    };
    std::unique_ptr<char[], Free> storage;
    std::size_t count = 0;
    char* data() const { return storage.get(); }
    std::size_t size() const { return count; }
};

struct ByteWindow {
    // The channel read from; null for bytes in memory.
    FileChannels* channels = nullptr;
    FileChannel* channel = nullptr;
    // Where a failed read or move is recorded (with the channel's path).
    FileLosses* losses = nullptr;
    const char* bytes = nullptr;  // the buffer's bytes, or the bytes in memory
    PageBuffer buffer;
    std::size_t readLimit = 0;  // the most one read asks for (the buffer's size unless told less)
    std::uint64_t offset = 0;  // where bytes[0] stands in the file
    std::size_t next = 0;      // the first byte not yet taken
    std::size_t filled = 0;    // how many bytes the window holds
    bool atEnd = false;        // nothing more will come (the end, or a failure)
    bool failed = false;       // a read or a move failed (the file ended there for the window)
    ReadCheck* check = nullptr;  // what checks the bytes as they are read, when anything does
    // What the check found of the line terminators as it read: when
    // `terminatorKnown`, the first NUL, LF or CR at or after bytes[terminatorFrom]
    // is bytes[terminatorAt], or there is none in the window when
    // terminatorAt is `filled`.
    bool terminatorKnown = false;
    std::size_t terminatorFrom = 0;
    std::size_t terminatorAt = 0;
};

// A window over `channel`'s open file, empty at its start, with a buffer of
// `size` bytes.
ByteWindow makeChannelWindow(FileChannels& channels, FileChannel& channel, FileLosses& losses, std::size_t size);

// A window that shows `bytes` whole (they must outlive its use).
ByteWindow makeMemoryWindow(std::string_view bytes);

// Empties the window and makes `offset` where its next bytes come from, as
// after an open (offset 0) or a move done by the window's caller. A failure
// found before stays: what was lost is lost, wherever reading goes on.
void restartWindow(ByteWindow& window, std::uint64_t offset);

// Moves to `offset` in the file. On a failure the file ends for the window,
// and the failure is one of its losses unless `lostIfNot` is false (the
// caller has another way there).
bool moveWindow(ByteWindow& window, std::uint64_t offset, bool lostIfNot = true);

// The bytes at hand, from the first one not yet taken.
inline const char* windowData(const ByteWindow& window) { return window.bytes + window.next; }
inline std::size_t windowAvailable(const ByteWindow& window) { return window.filled - window.next; }
// Where the first byte not yet taken stands in the file.
inline std::uint64_t windowPosition(const ByteWindow& window) { return window.offset + window.next; }

// The index from the first byte not yet taken of the first NUL, LF or CR
// at hand, or windowAvailable when there is none: what the check found as
// it read, or else a search.
std::size_t terminatorAhead(const ByteWindow& window);

// Reads the next block when every byte at hand is taken (not before).
bool refillWindow(ByteWindow& window);

// True when a byte can still be taken; reads the next block when the bytes
// at hand are used up.
inline bool hasByte(ByteWindow& window) { return window.next < window.filled || refillWindow(window); }

// At least `want` bytes at hand, unless the file ends first: the bytes not
// yet taken move to the front of the buffer and more are read behind them.
// Gives how many bytes there are. `want` must fit the buffer.
std::size_t ensureBytes(ByteWindow& window, std::size_t want);

}  // namespace kap
