/*
 * Puts a wrapper around each file callback of a Host that consults one shared FileFaults and then
 * forwards to the callback that was there before. An open records its handle, path and open number
 * in that state, which later calls on the handle look up. The handle set tells a failure on the
 * output from one elsewhere; commit and close take the handle out again.
 */
#include "support/failing_host.h"

#include <algorithm>
#include <memory>
#include <random>

namespace kap::test {
namespace {

// True when this call is the one that is to fail.
bool shouldFail(FileFaults& faults, Operation operation, bool onOutput) {
    // Counts rise even when failAt is 0, so a clean run tells how many calls there are to fail.
    // With writeOp and failAt 3, the third write fails and the fourth passes again.
    int n = ++faults.counts[operation];
    if (faults.failAt == 0 || operation != faults.failOperation || n != faults.failAt) return false;
    faults.failed = true;
    if (onOutput) faults.failedOnOutput = true;
    return true;
}

}  // namespace

std::function<std::size_t(std::size_t)> readsOfAtMost(std::size_t most) {
    return [most](std::size_t asked) { return std::min(asked, most); };
}

std::function<std::size_t(std::size_t)> readsOfRandomSize(std::size_t most, unsigned seed) {
    // Copies of the returned function share this one generator, so copying it does not restart the
    // sequence. `most` must be at least 1 for the distribution's range to hold.
    auto random = std::make_shared<std::mt19937>(seed);
    return [random, most](std::size_t asked) {
        return std::min(asked, std::uniform_int_distribution<std::size_t>(1, most)(*random));
    };
}

void wrapFileOperations(Host& host, FileFaults& faults) {
    // The wrappers call through this copy; going through `host` itself they would call themselves
    // without end.
    Host real = host;
    FileFaults* f = &faults;
    auto isOutput = [f](FileHandle h) { return f->outputHandles.count(h.value) != 0; };
    host.openFile = [real, f](const std::string& path, OpenMode mode, FileHandle& handle) {
        // A refused path returns before shouldFail and is not counted as an open.
        if (f->mayOpen && !f->mayOpen(path)) return false;
        if (shouldFail(*f, openOp, mode == OpenMode::outputWrite)) return false;
        if (!real.openFile(path, mode, handle)) return false;
        f->pathOf[handle.value] = path;
        // Set afresh on each successful open, because a handle value may come back after a close.
        // The second open of a path starts as {1, 0}.
        f->openOf[handle.value] = {f->opensOf[path]++, 0};
        if (mode == OpenMode::outputWrite) {
            ++f->outputOpens;
            f->outputHandles.insert(handle.value);
        }
        return true;
    };
    host.readBlock = [real, f, isOutput](FileHandle h, char* data, std::size_t size) -> std::int64_t {
        if (shouldFail(*f, readOp, isOutput(h))) return -1;
        if (f->beforeRead) {
            std::array<int, 2>& open = f->openOf[h.value];
            f->beforeRead(f->pathOf[h.value], open[0], open[1]++);
        }
        // A cap of 0 still asks for one byte, so that a short read is not taken for the end of the
        // file.
        if (f->readCap && size > 0) size = std::max<std::size_t>(1, std::min(size, f->readCap(size)));
        return real.readBlock(h, data, size);
    };
    host.writeBlock = [real, f, isOutput](FileHandle h, const char* data, std::size_t size) {
        if (shouldFail(*f, writeOp, isOutput(h))) {
            real.writeBlock(h, data, size / 2);
            return false;
        }
        return real.writeBlock(h, data, size);
    };
    // A host without writeBlocks keeps it empty, so callers that test for it still see that. Both
    // kinds of write share the writeOp count.
    if (real.writeBlocks)
        host.writeBlocks = [real, f, isOutput](FileHandle h, const char* first, std::size_t firstSize,
                                               const char* second, std::size_t secondSize) {
            if (shouldFail(*f, writeOp, isOutput(h))) {
                real.writeBlock(h, first, firstSize / 2);
                return false;
            }
            return real.writeBlocks(h, first, firstSize, second, secondSize);
        };
    host.seekFile = [real, f, isOutput](FileHandle h, std::uint64_t offset) {
        if (shouldFail(*f, seekOp, isOutput(h))) return false;
        return real.seekFile(h, offset);
    };
    host.cutFile = [real, f, isOutput](FileHandle h, std::uint64_t length) {
        if (shouldFail(*f, cutOp, isOutput(h))) return false;
        return real.cutFile(h, length);
    };
    host.syncFile = [real, f, isOutput](FileHandle h) {
        if (shouldFail(*f, syncOp, isOutput(h))) return false;
        return real.syncFile(h);
    };
    host.commitFile = [real, f, isOutput](FileHandle h) {
        // Asked before the erase below, which would make the output look like any other file.
        const bool fail = shouldFail(*f, commitOp, isOutput(h));
        f->outputHandles.erase(h.value);
        if (fail) {
            real.closeFile(h);
            return false;
        }
        return real.commitFile(h);
    };
    host.closeFile = [real, f, isOutput](FileHandle h) {
        bool fail = shouldFail(*f, closeOp, isOutput(h));
        f->outputHandles.erase(h.value);
        bool closed = real.closeFile(h);
        return closed && !fail;
    };
    host.fileIdentity = [real, f, isOutput](FileHandle h, FileIdentity& identity) {
        if (shouldFail(*f, identityOp, isOutput(h))) return false;
        return real.fileIdentity(h, identity);
    };
}

}  // namespace kap::test
