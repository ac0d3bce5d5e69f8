// The files a run lost: a file it had opened for reading but could not read
// as it was, so the document lacks what the file held. Each loss is a
// value, the file and what became of it; telling the user, in words, is the
// caller's business. The run asks once, at its end, and names the first.
#pragma once

#include <cstdint>
#include <string>

#include "host/host.h"

namespace kap {

enum class FileLossKind : std::uint8_t {
    unreadable,          // a read failed (`failure` holds the system's reason)
    cannotGoBack,        // a move back in the file failed
    shorterThanCounted,  // it ended before the lines it was counted with
    shorterThanOpened,   // it ended before the bytes it had when opened (a picture)
    changedWhileRead,    // its size or times changed while it was being read
    notOpenedAgain,      // counted, then it could not be opened again (`failure` says why)
};

struct FileLoss {
    FileLossKind kind = FileLossKind::unreadable;
    std::string path;
    HostFailure failure;  // the system's reason, where the loss has one
};

struct FileLosses {
    FileLoss first;
    std::int64_t count = 0;  // how many were found, for a check that asks file by file
};

inline void loseFile(FileLosses& losses, FileLossKind kind, const std::string& path, HostFailure failure = {}) {
    if (++losses.count > 1) return;
    losses.first = FileLoss{kind, path, std::move(failure)};
}

inline bool anyLost(const FileLosses& losses) { return losses.count != 0; }

}  // namespace kap
