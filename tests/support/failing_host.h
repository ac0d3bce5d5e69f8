// A failing disk for whole conversions: a layer over a host's file
// operations that counts every call and fails the Nth call of one operation
// (a failed write puts out half its bytes first, as a disk that fills up
// does; a failed close still closes, as the platform's does; a failed commit
// closes without keeping the new file, as a failed rename leaves it). It can also
// refuse opens by path, as if the file were missing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <cstddef>
#include <set>
#include <string>

#include "host/host.h"

namespace kap::test {

enum Operation { openOp, readOp, writeOp, seekOp, cutOp, syncOp, commitOp, closeOp, identityOp, operationCount };
inline constexpr const char* operationNames[] = {"open", "read",   "write", "seek",    "cut",
                                                 "sync", "commit", "close", "identity"};

struct FileFaults {
    std::array<int, operationCount> counts{};
    Operation failOperation = openOp;
    int failAt = 0;  // 0: nothing fails
    bool failed = false;
    bool failedOnOutput = false;  // the failed call was on the output
    int outputOpens = 0;
    std::set<std::intptr_t> outputHandles;
    // When set, an open of a path it refuses fails before it reaches the host.
    std::function<bool(const std::string& path)> mayOpen;
    // When set, each read returns at most this many bytes (given the size
    // asked for), as reads from a pipe, a network or FUSE file system may:
    // see readsOfAtMost and readsOfRandomSize.
    std::function<std::size_t(std::size_t asked)> readCap;
    // When set, called before each read with the path its file was opened
    // by, how many opens of that path came before this one's, and how many
    // reads of this open came before: another program changing the file
    // between two reads of it.
    std::function<void(const std::string& path, int opensBefore, int readsBefore)> beforeRead;
    std::map<std::string, int> opensOf;
    std::map<std::intptr_t, std::array<int, 2>> openOf;  // by handle: the path's opens before it, its reads
    std::map<std::intptr_t, std::string> pathOf;
};

// Reads of at most `most` bytes each.
std::function<std::size_t(std::size_t)> readsOfAtMost(std::size_t most);
// Reads of 1 to `most` bytes each, the size drawn anew for every read from
// a generator seeded with `seed`.
std::function<std::size_t(std::size_t)> readsOfRandomSize(std::size_t most, unsigned seed);

// Puts the layer between `host`'s callers and its file operations. `faults`
// must outlive the host's use.
void wrapFileOperations(Host& host, FileFaults& faults);

}  // namespace kap::test
