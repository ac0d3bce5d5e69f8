// What the three parts of the Windows host share, and nobody else sees:
// host.cpp (the door: the file operations, messages, the dialog and
// platformHost), sandbox.cpp (final paths, and the sandbox's one rule) and
// replacement.cpp (the output written beside and put in place). Every text
// crosses the door as UTF-8 and meets the system through its wide (W)
// calls, so a path keeps its characters whatever the ANSI code page is.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace kap::win32 {

inline HANDLE win32Handle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle.value); }

inline FileHandle fileHandle(HANDLE file) { return FileHandle{reinterpret_cast<std::intptr_t>(file)}; }

// ---- Texts (host.cpp) -------------------------------------------------------

// A path, title or message of the core (UTF-8) as the W calls take it; a
// byte that is no part of a well-formed UTF-8 sequence becomes U+FFFD.
std::wstring widePath(const std::string& utf8);

// A text of the W calls as the core takes it; a lone surrogate (possible in
// a Windows file name) becomes U+FFFD.
std::string utf8Text(std::wstring_view wide);

// `path` made absolute as the system makes it (against the current
// directory; "..", "." and "/" resolved by their names alone); unchanged
// where that fails.
std::wstring fullPath(const std::wstring& path);

// The folder part of a full path, with its separator; empty without one.
std::wstring folderOf(const std::wstring& path);

// ---- Why the last operation failed (host.cpp) --------------------------------
//
// Each failure is noted where it happens, before any cleanup can change the
// thread's last error; all of them return false, so a failing path ends in
// `return failWith(GetLastError());`.

// The system's own words for `error`.
bool failWith(DWORD error);
// The sandbox refused the path, for `reason`.
bool refuse(std::string reason);

// ---- Opening (host.cpp) --------------------------------------------------------

// Whether a path may be opened in `mode` by its name alone, which is judged
// before anything is opened; false, with the reason noted, when not.
bool nameAllows(const std::string& path, OpenMode mode);

// Opens `path` (as the system takes it) in `mode`, as openFile promises (`confined`:
// the output is never written in place when it has more than one name).
bool openPath(const std::wstring& path, OpenMode mode, bool confined, FileHandle& handle);

// ---- Final paths (sandbox.cpp) ---------------------------------------------

// The final path of an open file or folder ("\\?\C:\dir\name": links,
// junctions and the case of every name as the file system has them), empty
// when it cannot be told.
std::wstring finalPathOf(HANDLE file);

// A final path as a user writes it: "C:\dir\name", "\\server\share\name".
std::wstring ordinaryPath(const std::wstring& finalPath);

// Opens nothing but the entry itself (a file or a folder, links followed),
// without reading it, whatever shares it.
HANDLE openEntry(const std::wstring& path);

// ---- The sandbox (sandbox.cpp) -------------------------------------------------------

// Windows has no open beneath a folder, so a confined open is checked where
// it landed: the final path of every file it holds must lie in the
// document's folder, whose own final path is taken once, with the folder
// held so that it cannot be moved or removed meanwhile.
struct Sandbox {
    Sandbox() = default;
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox();
    bool entered = false;
    HANDLE folder = INVALID_HANDLE_VALUE;  // none: every confined open fails
    std::wstring finalFolder;  // its final path, "\\?\C:\...\", as GetFinalPathNameByHandleW gives it
    std::string base;          // the same as the ordinary path that paths are put after
};

// `path` as the sandbox opens it: counted from the document's folder, made
// full as the system makes it.
inline std::wstring confinedPath(const Sandbox& sandbox, const std::string& path) {
    return fullPath(widePath(sandbox.base + path));
}

std::string enterSandbox(Sandbox& sandbox, const std::string& documentPath);
bool openConfined(const Sandbox& sandbox, const std::string& path, OpenMode mode, FileHandle& handle);
HostFailure sandboxRefuses(const std::string& documentPath, const std::string& path);

// ---- The output (replacement.cpp) ------------------------------------------

// Opens the output at `path` as openFile's outputWrite
// promises: a new hidden file beside the existing one, or the file itself
// in place.
bool openForWriting(const std::wstring& path, bool confined, FileHandle& handle);
// commitFile and closeFile, for every handle (an output's or a reader's).
bool commitFile(FileHandle handle);
bool closeFile(FileHandle handle);
// The file a handle's identity is taken from: an output's existing file,
// which the new one will replace, or the handle's own file.
HANDLE identityHandle(FileHandle handle);
// Every file an open holds: the one it reads, or for the output the
// existing file and the new one beside it.
std::vector<HANDLE> heldFiles(FileHandle handle);
// Where the last committed output went, as the system resolved it after
// the rename (the final path of the written file, or the full path of a
// device); taken once, empty when none was committed since.
std::wstring takeCommittedOutput();

}  // namespace kap::win32
