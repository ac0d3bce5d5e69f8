/*
 * Wraps the host's file operations in channels, so that a file counts as open only while its
 * channel's flag says so. Each open goes through one routine, which closes the channel's old file,
 * opens the new one, asks the host for its identity and compares that with what the other channels
 * hold. The block operations test the flag first and then pass the host's result through. Closing
 * and committing both clear the flag, so whichever comes first ends the handle.
 */
#include "host/channel.h"

namespace kap {

FileChannels makeFileChannels(Host& host) {
    FileChannels channels;
    channels.host = &host;
    return channels;
}

// Channels are told apart by address, so a caller's own channel beside the three is compared with
// all of them.
static bool heldElsewhere(const FileChannels& channels, const FileChannel& channel,
                          const FileIdentity& identity) {
    for (const FileChannel* other : {&channels.line, &channels.picture, &channels.output}) {
        if (other != &channel && other->isOpen && sameFile(other->identity, identity)) return true;
    }
    return false;
}

namespace {

bool openOn(FileChannels& channels, FileChannel& channel, const std::string& path, bool onlyOutput) {
    // Closing first lets a channel reopen its own file without a conflict. After a failed open the
    // old path and opening number remain, so they mean something only while isOpen is true.
    closeChannel(channels, channel);
    Host& host = *channels.host;
    FileHandle handle;
    if (!host.openFile(path, channel.mode, handle)) {
        channels.openFailure = host.lastFailure();
        return false;
    }
    FileIdentity identity;
    if (!host.fileIdentity(handle, identity)) {
        // Asked before the close, since a later host operation may change the answer.
        channels.openFailure = host.lastFailure();
        host.closeFile(handle);
        return false;
    }
    // With the source on the line channel, a look at that same file passes here, while opening it
    // on the picture channel fails.
    const bool held = onlyOutput ? channels.output.isOpen && sameFile(channels.output.identity, identity)
                                 : heldElsewhere(channels, channel, identity);
    if (held) {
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
    ++channel.opening;
    return true;
}

}  // namespace

bool openChannel(FileChannels& channels, FileChannel& channel, const std::string& path) {
    return openOn(channels, channel, path, false);
}

bool openToLook(FileChannels& channels, FileChannel& look, const std::string& path) {
    return openOn(channels, look, path, true);
}

bool lookAgain(FileChannels& channels, const FileChannel& channel, FileIdentity& identity) {
    // The host may leave a half-filled identity on failure, so it fills a local one first.
    FileIdentity now;
    if (!channel.isOpen || !channels.host->fileIdentity(channel.handle, now)) return false;
    identity = now;
    return true;
}

FileProblem openProblem(const FileChannels& channels, const std::string& path) {
    return FileProblem{path, channels.openFailure};
}

bool closeChannel(FileChannels& channels, FileChannel& channel) {
    if (!channel.isOpen) return true;
    // Cleared before the call because the handle is invalid afterwards even when closing fails.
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

bool writesTwoBlocks(const FileChannels& channels) { return static_cast<bool>(channels.host->writeBlocks); }

bool writeChannelBlocks(FileChannels& channels, FileChannel& channel, const char* first, std::size_t firstSize,
                        const char* second, std::size_t secondSize) {
    if (!channel.isOpen) return false;
    // Calling an empty std::function throws, so writesTwoBlocks must have returned true first.
    return channels.host->writeBlocks(channel.handle, first, firstSize, second, secondSize);
}

bool seekChannel(FileChannels& channels, FileChannel& channel, std::uint64_t offset) {
    if (!channel.isOpen) return false;
    return channels.host->seekFile(channel.handle, offset);
}

bool cutChannel(FileChannels& channels, FileChannel& channel, std::uint64_t length) {
    if (!channel.isOpen) return false;
    return channels.host->cutFile(channel.handle, length);
}

bool cutsBack(FileChannels& channels, const FileChannel& channel) {
    // A host that cannot say is taken at its word for nothing.
    return channel.isOpen && channels.host->cutsBack && channels.host->cutsBack(channel.handle);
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

// Close results are dropped here; an output already committed is no longer open and is passed
// over.
void closeAllChannels(FileChannels& channels) {
    closeChannel(channels, channels.line);
    closeChannel(channels, channels.picture);
    closeChannel(channels, channels.output);
}

}  // namespace kap
