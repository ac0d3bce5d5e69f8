/*
 * Compares the open file's stamp with the one taken at opening, and records one loss when they
 * differ or the look fails.
 */
#include "input/known_files.h"

namespace kap {

bool readEndsUnchanged(FileChannels& channels, const FileChannel& channel, FileLosses& losses) {
    // With no file open there is no read to hold to anything.
    if (!channel.isOpen) return true;
    FileIdentity now;
    if (!lookAgain(channels, channel, now)) {
        loseFile(losses, FileLossKind::unreadable, channel.path, channels.host->lastFailure());
        return false;
    }
    if (unchangedSince(channel.identity, now)) return true;
    loseFile(losses, FileLossKind::changedWhileRead, channel.path);
    return false;
}

}  // namespace kap
