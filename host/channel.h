// File channels: slots that hold at most one open file each. A run has three
// (the line reader's, the picture handler's and the writer's), and a file held
// on one of them cannot be opened on another at the same time. The conflict is
// decided by file identity, not by path text, so a symbolic link, a hard link
// or "sub/../" cannot smuggle the source in as the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host.h"

namespace kap {

struct FileChannel {
    OpenMode mode = OpenMode::lineRead;
    bool isOpen = false;
    FileHandle handle;
    FileIdentity identity;
    std::string path;  // the path the open file was opened by
    // Which open of the channel this is, counted from 1: while it is the
    // same, the channel holds the same file by the same path.
    std::uint64_t opening = 0;
};

struct FileChannels {
    Host* host = nullptr;
    FileChannel line{OpenMode::lineRead, false, {}, {}, {}, 0};
    FileChannel picture{OpenMode::pictureRead, false, {}, {}, {}, 0};
    FileChannel output{OpenMode::outputWrite, false, {}, {}, {}, 0};
    // Why the last openChannel that failed failed.
    HostFailure openFailure;
};

FileChannels makeFileChannels(Host& host);

// Closes what `channel` holds, then opens `path` on it in the channel's mode.
// Fails, holding nothing, when the host cannot open the file or when another
// channel of `channels` holds the same file; `channels.openFailure` then
// says why.
bool openChannel(FileChannels& channels, FileChannel& channel, const std::string& path);

// The problem of the last failed openChannel of `path`.
FileProblem openProblem(const FileChannels& channels, const std::string& path);

// Opens `path` on `look`, a channel of the caller's beside the three, only
// to see which file it is: it meets the output's conflicts, never the line
// channel's (a document may include itself). Fails as openChannel does.
bool openToLook(FileChannels& channels, FileChannel& look, const std::string& path);

// Which file the open file of `channel` is now, looked at again on the open
// file (its size and times as they are now); false when the host cannot
// tell, with nothing changed.
bool lookAgain(FileChannels& channels, const FileChannel& channel, FileIdentity& identity);

// Closes the channel's file; true when there was none or it closed cleanly.
bool closeChannel(FileChannels& channels, FileChannel& channel);

// Block operations on the open file, with the host's results (a read gives
// the count, 0 at the end, -1 when it failed: the host's lastFailure says
// why); a channel without a file reads nothing and fails every write.
std::int64_t readChannel(FileChannels& channels, FileChannel& channel, char* data, std::size_t size);
bool writeChannel(FileChannels& channels, FileChannel& channel, const char* data, std::size_t size);
// Whether the host writes two runs of bytes as one (Host::writeBlocks), and
// that write; a channel without a file fails it.
bool writesTwoBlocks(const FileChannels& channels);
bool writeChannelBlocks(FileChannels& channels, FileChannel& channel, const char* first, std::size_t firstSize,
                        const char* second, std::size_t secondSize);
bool seekChannel(FileChannels& channels, FileChannel& channel, std::uint64_t offset);
bool cutChannel(FileChannels& channels, FileChannel& channel, std::uint64_t length);
bool syncChannel(FileChannels& channels, FileChannel& channel);
// Whether the output channel's file can be cut back to nothing and written
// again from its start (see Host::cutsBack); false for a channel without a file.
bool cutsBack(FileChannels& channels, const FileChannel& channel);

// Keeps what was written to the output channel's file (the host's commit)
// and closes the channel, whatever the result; true when the path now names
// the new document. `closeChannel` instead drops a document written beside.
bool commitChannel(FileChannels& channels, FileChannel& channel);

// Closes every channel; used at the end of a run.
void closeAllChannels(FileChannels& channels);

}  // namespace kap
