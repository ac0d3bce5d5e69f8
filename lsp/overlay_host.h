// The host the language server checks a document on: the editor's open
// buffers, held in memory, over the disk for every other file, so that an
// include resolves on disk while the document is its unsaved text. Nothing
// is ever written: an open for output fails, and so does every write.
//
// Relative paths count from `base` (the workspace's root folder, as if kap
// ran there), or, confined, from the folder of `documentPath`, where every
// path must stay as --sandbox would keep it: the disk host's own rule is
// asked before each open, so nothing outside is read.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "host/host.h"
#include "host/memory/memory_host.h"

namespace kap {

struct OverlayOpen {
    bool buffer = false;  // a handle of the buffers' host, not of the disk's
    FileHandle inner;
};

struct OverlayHost {
    OverlayHost() = default;
    OverlayHost(const OverlayHost&) = delete;
    OverlayHost& operator=(const OverlayHost&) = delete;

    Host host;
    Host* disk = nullptr;
    MemoryHost buffers;  // each buffer under its absolute path, less the leading "/"
    std::string base;    // absolute; where relative paths count from
    bool confined = false;
    std::string documentPath;  // absolute: the document being looked at
    std::map<std::intptr_t, OverlayOpen> open;
    std::intptr_t nextHandle = 1;
    HostFailure failure;
};

// Fills `overlay.host`; `disk` outlives it.
void setUpOverlayHost(OverlayHost& overlay, Host& disk);

// Where `path`, as a document names it, lies: absolute, as the disk opens it.
std::string overlayPath(const OverlayHost& overlay, const std::string& path);

// The folder relative paths count from for the document now looked at.
std::string overlayBase(const OverlayHost& overlay);

// The editor's text of the file at `absolutePath`, in place of what the disk holds.
void putBuffer(OverlayHost& overlay, const std::string& absolutePath, std::string text);
void dropBuffer(OverlayHost& overlay, const std::string& absolutePath);

// Whether the folder `path` (as a document names it) may be listed: always
// when not confined; confined, only a relative path that never steps up.
// Names are all a listing reads, and a folder the disk's rule would take
// is one of those.
bool overlayMayList(const OverlayHost& overlay, const std::string& path);

}  // namespace kap
