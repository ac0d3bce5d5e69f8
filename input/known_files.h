// What the run knows of each file it has looked at: which file it was, its
// stamp (size, modification time, change time), its encoding and its line
// counts. A file's encoding is decided once, from all of it, and its count
// is what its lines are held to. The rule of change is here, once: a file
// is the one the run knows while its identity and stamp are the same, and a
// read is held to the file as it was when the read began.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "host/channel.h"
#include "input/file_losses.h"
#include "input/text_encoding.h"

namespace kap {

struct KnownFile {
    FileIdentity identity;
    FileEncoding encoding = FileEncoding::ansi;
    bool wellFormedUtf8 = false;  // every byte of it was UTF-8 (pure ASCII is), for a file without a mark
    std::int32_t lines = -1;      // its line count, when a count read all of it
    std::int32_t endsAt = -1;     // the lines it was found to have when a read came to its end
    // Whether it was counted to be copied before: it is kept the next time.
    bool namedToCopy = false;
    // Whether its count holds for the whole run (the source's): found
    // changed, it is not counted again but lost.
    bool throughRun = false;
};

using KnownFiles = std::unordered_map<std::string, KnownFile>;

// The change rule: whether a file looked at now (`now`) is still the one
// looked at before (`then`): the same file, of the same size and times.
inline bool unchangedSince(const FileIdentity& then, const FileIdentity& now) { return sameContentStamp(then, now); }

inline KnownFile* knownFile(KnownFiles& files, const std::string& path) {
    auto found = files.find(path);
    return found == files.end() ? nullptr : &found->second;
}
inline const KnownFile* knownFile(const KnownFiles& files, const std::string& path) {
    auto found = files.find(path);
    return found == files.end() ? nullptr : &found->second;
}

// What is known of `path`, when the file is unchanged since (now `now`).
inline KnownFile* unchangedFile(KnownFiles& files, const std::string& path, const FileIdentity& now) {
    KnownFile* known = knownFile(files, path);
    return known != nullptr && unchangedSince(known->identity, now) ? known : nullptr;
}

// The end of a read of the open file of `channel`: whether the file is
// still as it was opened, looked at again on the open file. When it is not
// (rewritten in place, appended to), or cannot be looked at, it is lost.
bool readEndsUnchanged(FileChannels& channels, const FileChannel& channel, FileLosses& losses);

}  // namespace kap
