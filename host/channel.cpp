#include "host/channel.h"

namespace kap {

FileChannels makeFileChannels(Host& host) {
    FileChannels channels;
    channels.host = &host;
    return channels;
}

static bool heldElsewhere(const FileChannels& channels, const FileChannel& channel,
                          const FileIdentity& identity) {
    if (&channel == &channels.look) return channels.output.isOpen && sameFile(channels.output.identity, identity);
    for (const FileChannel* other : {&channels.line, &channels.picture, &channels.output}) {
        if (other != &channel && other->isOpen && sameFile(other->identity, identity)) return true;
    }
    return false;
}

bool openChannel(FileChannels& channels, FileChannel& channel, const std::string& path) {
    closeChannel(channels, channel);
    Host& host = *channels.host;
    FileHandle handle;
    if (!host.openFile(path, channel.mode, handle)) {
        channels.openFailure = host.lastFailure();
        return false;
    }
    FileIdentity identity;
    if (!host.fileIdentity(handle, identity)) {
        channels.openFailure = host.lastFailure();
        host.closeFile(handle);
        return false;
    }
    if (heldElsewhere(channels, channel, identity)) {
        // The document that is being read, or the output that is being
        // written: the run itself holds it.
        channels.openFailure = HostFailure{false, "in use by this run"};
        host.closeFile(handle);
        return false;
    }
    channel.isOpen = true;
    channel.handle = handle;
    channel.identity = identity;
    channel.path = path;
    return true;
}

FileProblem openProblem(const FileChannels& channels, const std::string& path) {
    return FileProblem{path, channels.openFailure};
}

void markReadFailed(FileChannels& channels, FileChannel& channel, std::string reason) {
    if (reason.empty()) reason = channels.host->lastFailure().reason;
    markFileLost(channels, channel.path, std::move(reason));
}

void markFileLost(FileChannels& channels, const std::string& path, std::string reason) {
    if (++channels.readFailures > 1) return;
    channels.readProblem = FileProblem{path, HostFailure{false, std::move(reason)}};
}

bool endRead(FileChannels& channels, FileChannel& channel) {
    if (!channel.isOpen) return true;
    FileIdentity now;
    if (!channels.host->fileIdentity(channel.handle, now)) {
        markReadFailed(channels, channel);
        return false;
    }
    if (sameContentStamp(now, channel.identity)) return true;
    markReadFailed(channels, channel, "changed while it was being read");
    return false;
}

bool closeChannel(FileChannels& channels, FileChannel& channel) {
    if (!channel.isOpen) return true;
    channel.isOpen = false;
    return channels.host->closeFile(channel.handle);
}

std::int64_t readChannel(FileChannels& channels, FileChannel& channel, char* data, std::size_t size) {
    if (!channel.isOpen) return 0;
    const std::int64_t got = channels.host->readBlock(channel.handle, data, size);
    if (got < 0) markReadFailed(channels, channel);
    return got;
}

bool writeChannel(FileChannels& channels, FileChannel& channel, const char* data, std::size_t size) {
    if (!channel.isOpen) return false;
    return channels.host->writeBlock(channel.handle, data, size);
}

bool seekChannel(FileChannels& channels, FileChannel& channel, std::uint64_t offset) {
    if (!channel.isOpen) return false;
    return channels.host->seekFile(channel.handle, offset);
}

bool cutChannel(FileChannels& channels, FileChannel& channel, std::uint64_t length) {
    if (!channel.isOpen) return false;
    return channels.host->cutFile(channel.handle, length);
}

bool syncChannel(FileChannels& channels, FileChannel& channel) {
    if (!channel.isOpen) return false;
    return channels.host->syncFile(channel.handle);
}

bool commitChannel(FileChannels& channels, FileChannel& channel) {
    if (!channel.isOpen) return false;
    channel.isOpen = false;
    return channels.host->commitFile(channel.handle);
}

void closeAllChannels(FileChannels& channels) {
    closeChannel(channels, channels.look);
    closeChannel(channels, channels.line);
    closeChannel(channels, channels.picture);
    closeChannel(channels, channels.output);
}

}  // namespace kap
