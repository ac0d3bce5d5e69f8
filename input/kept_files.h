// The files the run keeps whole in memory: a file counted to be copied (an
// include, a diagram) a second time is kept, up to a limit for one file and
// a budget for all of them, and copied from memory as often as it is named
// while it stays the same file. What a caller makes of a kept file (its
// lines in another form) may be charged against the same budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "host/channel.h"
#include "input/text_encoding.h"

namespace kap {

struct KeptFile {
    std::string bytes;  // the whole file as its count read it, past its mark
    FileEncoding encoding = FileEncoding::ansi;
    // Tells this keeping from any other of the same path, before or after:
    // what was made of the bytes is good while it is the same.
    std::uint64_t keeping = 0;
};

struct KeptFiles {
    std::size_t limit = 16 * 1024 * 1024;   // of one file
    std::size_t budget = 32 * 1024 * 1024;  // of all of them together, and what is made of them
    std::size_t used = 0;
    std::uint64_t keepings = 0;
    std::unordered_map<std::string, KeptFile> files;
    // The second look: a file kept is opened only to see that it is still
    // the file that was read, while the line channel keeps what it holds.
    FileChannel look{OpenMode::lineRead, false, {}, {}, {}, 0};
};

// Whether a file of `size` bytes may be kept now.
inline bool mayKeep(const KeptFiles& kept, std::uint64_t size) {
    return size <= kept.limit && size <= kept.budget - kept.used;
}

void keepFile(KeptFiles& kept, const std::string& path, std::string bytes, FileEncoding encoding);
void forgetFile(KeptFiles& kept, const std::string& path);

inline const KeptFile* keptFile(const KeptFiles& kept, const std::string& path) {
    auto found = kept.files.find(path);
    return found == kept.files.end() ? nullptr : &found->second;
}

// Charges `size` bytes against the budget: false, charging nothing, when it
// is spent.
bool chargeKept(KeptFiles& kept, std::size_t size);
void refundKept(KeptFiles& kept, std::size_t size);

}  // namespace kap
