#include "host/channel.h"

namespace kap {

FileChannels makeFileChannels(Host& host) {
    FileChannels channels;
    channels.host = &host;
    return channels;
}

static bool heldElsewhere(const FileChannels& channels, const FileChannel& channel,
                          const FileIdentity& identity) {
    for (const FileChannel* other : {&channels.line, &channels.picture, &channels.output}) {
        if (other != &channel && other->isOpen && sameFile(other->identity, identity)) return true;
    }
    return false;
}

bool openChannel(FileChannels& channels, FileChannel& channel, const std::string& path) {
    closeChannel(channels, channel);
    Host& host = *channels.host;
    FileHandle handle;
    if (!host.openFile(path, channel.mode, handle)) return false;
    FileIdentity identity;
    if (!host.fileIdentity(handle, identity) || heldElsewhere(channels, channel, identity)) {
        host.closeFile(handle);
        return false;
    }
    channel.isOpen = true;
    channel.handle = handle;
    channel.identity = identity;
    return true;
}

bool closeChannel(FileChannels& channels, FileChannel& channel) {
    if (!channel.isOpen) return true;
    channel.isOpen = false;
    return channels.host->closeFile(channel.handle);
}

std::int64_t readChannel(FileChannels& channels, FileChannel& channel, char* data, std::size_t size) {
    if (!channel.isOpen) return 0;
    return channels.host->readBlock(channel.handle, data, size);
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
    closeChannel(channels, channels.line);
    closeChannel(channels, channels.picture);
    closeChannel(channels, channels.output);
}

}  // namespace kap
