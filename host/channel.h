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
};

struct FileChannels {
    Host* host = nullptr;
    FileChannel line{OpenMode::lineRead, false, {}, {}, {}};
    FileChannel picture{OpenMode::pictureRead, false, {}, {}, {}};
    FileChannel output{OpenMode::outputWrite, false, {}, {}, {}};
    // The line reader's second look: it opens a file it holds the bytes of
    // only to see that the file is still the one it read, while the line
    // channel keeps the source. It meets the output's conflicts, never the
    // line channel's (a document may include itself).
    FileChannel look{OpenMode::lineRead, false, {}, {}, {}};
    // Why the last openChannel that failed failed.
    HostFailure openFailure;
    // The first file of the run that opened but could not be read to its
    // end: the document lacks what it held. The run asks once, at its end.
    FileProblem readProblem;
    std::int64_t readFailures = 0;  // how many times a read was found to fail, for a check per file
};

// Whether any file of the run could not be read to its end (readProblem
// names the first).
inline bool readFailed(const FileChannels& channels) { return channels.readFailures != 0; }

FileChannels makeFileChannels(Host& host);

// Closes what `channel` holds, then opens `path` on it in the channel's mode.
// Fails, holding nothing, when the host cannot open the file or when another
// channel of `channels` holds the same file; `channels.openFailure` then
// says why.
bool openChannel(FileChannels& channels, FileChannel& channel, const std::string& path);

// The problem of the last failed openChannel of `path`.
FileProblem openProblem(const FileChannels& channels, const std::string& path);

// The open file of `channel` could not be read to its end (`reason` says
// why; empty for the system's word for the last failure): the run
// remembers it for good.
void markReadFailed(FileChannels& channels, FileChannel& channel, std::string reason = {});

// The same for a file no channel holds (one that can no longer be opened).
void markFileLost(FileChannels& channels, const std::string& path, std::string reason);

// Whether the open file of `channel` is still as it was opened: its size,
// modification time and change time, looked at again on the open file. A
// read is held to the file it began on; when the file changed meanwhile
// (rewritten in place, appended to), the run remembers it as a file that
// changed while it was being read. True when the channel holds nothing.
bool endRead(FileChannels& channels, FileChannel& channel);

// Closes the channel's file; true when there was none or it closed cleanly.
bool closeChannel(FileChannels& channels, FileChannel& channel);

// Block operations on the open file, with the host's results (a read gives
// the count, 0 at the end, -1 when it failed, which the channel and the run
// remember); a channel without a file reads nothing and fails every write.
std::int64_t readChannel(FileChannels& channels, FileChannel& channel, char* data, std::size_t size);
bool writeChannel(FileChannels& channels, FileChannel& channel, const char* data, std::size_t size);
bool seekChannel(FileChannels& channels, FileChannel& channel, std::uint64_t offset);
bool cutChannel(FileChannels& channels, FileChannel& channel, std::uint64_t length);
bool syncChannel(FileChannels& channels, FileChannel& channel);

// Keeps what was written to the output channel's file (the host's commit)
// and closes the channel, whatever the result; true when the path now names
// the new document. `closeChannel` instead drops a document written beside.
bool commitChannel(FileChannels& channels, FileChannel& channel);

// Closes every channel; used at the end of a run.
void closeAllChannels(FileChannels& channels);

}  // namespace kap
