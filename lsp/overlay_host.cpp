/*
 * Answers each host call either from the editor's buffers or from the disk. openFile makes the
 * choice by absolute path and records it under a handle of the overlay's own; reading, seeking,
 * closing and identity then look that record up and go to the same inner host. Failures of these
 * calls are gathered in one place, whichever host they came from, for lastFailure to return.
 * setUpOverlayHost has to run before the host is used, since it sets the disk and installs the
 * calls.
 */
#include "lsp/overlay_host.h"

namespace kap {
namespace {

// The buffer's name in the memory host, or empty text for none.
std::string bufferName(const OverlayHost& overlay, const std::string& absolute) {
    // Buffers are stored without the leading "/", so it is cut off before the lookup; a relative
    // path never matches one.
    if (absolute.empty() || absolute[0] != '/') return {};
    const std::string name = memoryName(absolute.substr(1));
    if (name.empty() || overlay.buffers.files.count(name) == 0) return {};
    return name;
}

// Returns false so that a caller can record the reason and give up in one statement.
bool fail(OverlayHost& overlay, HostFailure failure) {
    overlay.failure = std::move(failure);
    return false;
}

// The pointer leads into the map's own entry: it survives other opens and closes, but not the
// erase of this handle.
OverlayOpen* openOf(OverlayHost& overlay, FileHandle handle) {
    const auto found = overlay.open.find(handle.value);
    return found == overlay.open.end() ? nullptr : &found->second;
}

// Goes by the choice made at the open, so a file opened on disk keeps being read from there even
// if a buffer for its path is put in later.
Host& hostOf(OverlayHost& overlay, const OverlayOpen& opened) {
    return opened.buffer ? overlay.buffers.host : *overlay.disk;
}

bool openFile(OverlayHost& overlay, const std::string& path, OpenMode mode, FileHandle& handle) {
    if (mode == OpenMode::outputWrite) return fail(overlay, {false, "the language server writes no file"});
    if (path.empty()) return fail(overlay, {false, "No such file or directory"});
    const std::string absolute = overlayPath(overlay, path);
    // The document itself is exempt from the sandbox question; any other path is put to the disk's
    // rule as the document spelled it, not in its absolute form.
    const bool isDocument = absolute == overlay.documentPath;
    if (!isDocument && overlay.confined) {
        HostFailure refusal = overlay.disk->sandboxRefuses(overlay.documentPath, path);
        if (refusal.refused) return fail(overlay, std::move(refusal));
    }
    OverlayOpen opened;
    const std::string name = bufferName(overlay, absolute);
    opened.buffer = !name.empty();
    Host& inner = opened.buffer ? overlay.buffers.host : *overlay.disk;
    if (!inner.openFile(opened.buffer ? name : absolute, mode, opened.inner)) return fail(overlay, inner.lastFailure());
    // The two inner hosts number their handles independently and could both give out the same
    // value, so callers get a number from this counter, which is never reused. It is handed out
    // only after the inner open has succeeded.
    handle.value = overlay.nextHandle++;
    overlay.open.emplace(handle.value, opened);
    return true;
}

bool closeFile(OverlayHost& overlay, FileHandle handle) {
    OverlayOpen* opened = openOf(overlay, handle);
    if (opened == nullptr) return fail(overlay, {false, "Bad file descriptor"});
    Host& inner = hostOf(overlay, *opened);
    const bool closed = inner.closeFile(opened->inner);
    if (!closed) overlay.failure = inner.lastFailure();
    // The entry goes even when the inner close failed, so a second close of the handle reports a
    // bad descriptor. It must come last, because `opened` points into it.
    overlay.open.erase(handle.value);
    return closed;
}

}  // namespace

std::string overlayBase(const OverlayHost& overlay) {
    if (!overlay.confined) return overlay.base;
    // For "/docs/a/main" this gives "/docs/a"; for "/main" it gives an empty text, which
    // overlayPath turns into "/".
    const std::size_t slash = overlay.documentPath.rfind('/');
    return slash == std::string::npos ? overlay.base : overlay.documentPath.substr(0, slash);
}

// Joins by text alone: with the folder "/docs", "../x" becomes "/docs/../x", its steps up left in
// place. An empty path stays empty, which is why the callers here test for it first.
std::string overlayPath(const OverlayHost& overlay, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::string folder = overlayBase(overlay);
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + path;
}

void setUpOverlayHost(OverlayHost& overlay, Host& disk) {
    overlay.disk = &disk;
    setUpMemoryHost(overlay.buffers, {});
    // The calls below keep this address, so the overlay must stay where it is for as long as its
    // host is used. They read `base`, `confined` and `documentPath` at the time of each call, so
    // changing those needs no new setup.
    OverlayHost* o = &overlay;
    Host& host = overlay.host;
    host.initHost = [] {};
    host.commandLineArguments = [] { return CommandLine{}; };
    host.selectSourceFile = [](const std::string&) { return std::string(); };
    host.showMessage = [](const std::string&, const std::string&, MessageKind, const FileProblem*) {};
    host.tellProblem = [](const FileProblem&) {};
    host.showFindings = [](const std::vector<std::string>&, const std::string&, MessageKind) {};
    host.showAnswer = [](const std::string&) { return false; };
    host.openFile = [o](const std::string& path, OpenMode mode, FileHandle& handle) {
        return openFile(*o, path, mode, handle);
    };
    host.readBlock = [o](FileHandle handle, char* data, std::size_t size) -> std::int64_t {
        OverlayOpen* opened = openOf(*o, handle);
        // The comma records the failure, then yields -1, as a read reports errors by a negative
        // count and 0 means the end.
        if (opened == nullptr) return fail(*o, {false, "Bad file descriptor"}), -1;
        Host& inner = hostOf(*o, *opened);
        const std::int64_t got = inner.readBlock(opened->inner, data, size);
        if (got < 0) o->failure = inner.lastFailure();
        return got;
    };
    host.writeBlock = [o](FileHandle, const char*, std::size_t) {
        return fail(*o, {false, "the language server writes no file"});
    };
    host.seekFile = [o](FileHandle handle, std::uint64_t offset) {
        OverlayOpen* opened = openOf(*o, handle);
        if (opened == nullptr) return fail(*o, {false, "Bad file descriptor"});
        Host& inner = hostOf(*o, *opened);
        const bool moved = inner.seekFile(opened->inner, offset);
        if (!moved) o->failure = inner.lastFailure();
        return moved;
    };
    host.cutFile = [o](FileHandle, std::uint64_t) { return fail(*o, {false, "the language server writes no file"}); };
    host.syncFile = [o](FileHandle) { return fail(*o, {false, "the language server writes no file"}); };
    host.commitFile = [o](FileHandle handle) {
        // Closing comes first so that the handle is not left open, and so that the refusal to
        // write replaces whatever failure the close may have recorded.
        closeFile(*o, handle);
        return fail(*o, {false, "the language server writes no file"});
    };
    host.closeFile = [o](FileHandle handle) { return closeFile(*o, handle); };
    host.fileIdentity = [o](FileHandle handle, FileIdentity& identity) {
        OverlayOpen* opened = openOf(*o, handle);
        if (opened == nullptr) return fail(*o, {false, "Bad file descriptor"});
        Host& inner = hostOf(*o, *opened);
        if (!inner.fileIdentity(opened->inner, identity)) return fail(*o, inner.lastFailure());
        // A buffer is no file of any disk: its identity must meet none of theirs.
        if (opened->buffer) identity.volume = UINT64_MAX;
        return true;
    };
    // A call that succeeds does not clear this, so it tells something only right after one that
    // failed.
    host.lastFailure = [o] { return o->failure; };
    host.hostText = [o](const std::string& text, TextEncoding encoding) { return o->disk->hostText(text, encoding); };
    host.longestPath = disk.longestPath;
    host.outputAccess = [o](const std::string& path) {
        if (path.empty()) return OutputAccess::denied;
        const std::string absolute = overlayPath(*o, path);
        // Only a statement about the path: a buffer counts as writable here, yet openFile still
        // refuses to open it for output.
        if (!bufferName(*o, absolute).empty()) return OutputAccess::writable;
        return o->disk->outputAccess(absolute);
    };
    host.fileKind = [o](const std::string& path) {
        if (path.empty()) return FileKind::missing;
        const std::string absolute = overlayPath(*o, path);
        // A buffer counts as a regular file even when the disk has nothing at its path.
        if (!bufferName(*o, absolute).empty()) return FileKind::regular;
        return o->disk->fileKind(absolute);
    };
    // Nothing is entered and the path comes back unchanged; confinement rests on the check in
    // openFile.
    host.enterSandbox = [](const std::string& documentPath) { return documentPath; };
    host.sandboxRefuses = [o](const std::string& documentPath, const std::string& path) {
        return o->disk->sandboxRefuses(documentPath, path);
    };
}

void putBuffer(OverlayHost& overlay, const std::string& absolutePath, std::string text) {
    // A relative path or a bare "/" is ignored without a word, as neither leaves a name to store
    // the text under.
    if (absolutePath.size() > 1 && absolutePath[0] == '/') addFile(overlay.buffers, absolutePath.substr(1), std::move(text));
}

void dropBuffer(OverlayHost& overlay, const std::string& absolutePath) {
    if (absolutePath.size() > 1 && absolutePath[0] == '/') removeFile(overlay.buffers, memoryName(absolutePath.substr(1)));
}

bool overlayMayList(const OverlayHost& overlay, const std::string& path) {
    if (!overlay.confined) return true;
    if (!path.empty() && path[0] == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // Compares whole steps of the path, not its characters: "a/../b" is refused at its second
        // step, while "a..b" passes. An empty path, the base folder itself, passes too.
        if (path.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

}  // namespace kap
