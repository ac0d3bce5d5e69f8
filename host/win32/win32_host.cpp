// The Windows host: a GUI program without a window of its own. The source
// comes from the raw command line or an open-file dialog, messages are
// message boxes, and the file channels are Win32 handles whose share modes
// keep the output off the source the line reader holds. Every text crosses
// this door as UTF-8 and meets the system through its wide (W) calls, so a
// path keeps its characters whatever the system's ANSI code page is.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Not part of the lean <windows.h>.
#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/win32/command_line.h"
#include "host/win32/file_dialog.h"
#include "host/win32/sandbox_names.h"
#include "host/host.h"

namespace kap {
namespace {

static_assert((OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY) == 0x8080C);
static_assert((ICC_TAB_CLASSES | ICC_HOTKEY_CLASS | ICC_DATE_CLASSES | ICC_USEREX_CLASSES |
               ICC_INTERNET_CLASSES) == 0x0B48);

HANDLE win32Handle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle.value); }

// ---- Texts ------------------------------------------------------------------

// The UTF-16 form of a text in `codePage`, embedded NULs included (a dialog
// filter has them). A byte that is no part of a well-formed UTF-8 sequence
// becomes U+FFFD; a text too long for the call becomes empty text, as one that no
// file has.
std::wstring wideText(const std::string& text, UINT codePage) {
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

// A path, title or message of the core (UTF-8) as the W calls take it.
std::wstring widePath(const std::string& utf8) { return wideText(utf8, CP_UTF8); }

// A text of the W calls as the core takes it. A lone surrogate (possible in
// a Windows file name) becomes U+FFFD.
std::string utf8Text(std::wstring_view wide) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

// Lines of Unicode files are UTF-8 already; an ANSI file's bytes are taken in
// the system's ANSI code page, as the A calls took them.
std::string hostText(const std::string& text, TextEncoding encoding) {
    if (encoding == TextEncoding::unicode) return text;
    return utf8Text(wideText(text, CP_ACP));
}

// ---- Owner window and window locking -------------------------------------

// The foreground window when it belongs to this process, else none.
HWND ownerWindow() {
    HWND foreground = GetForegroundWindow();
    if (foreground == nullptr) return nullptr;
    DWORD process = 0;
    GetWindowThreadProcessId(foreground, &process);
    return process == GetCurrentProcessId() ? foreground : nullptr;
}

// What a modal dialog changed on this thread's other windows, so that it can
// be put back afterwards.
struct WindowLock {
    HWND foreground = nullptr;
    std::vector<HWND> disabled;
    std::vector<HWND> wereTopmost;
};

BOOL CALLBACK lockOneWindow(HWND window, LPARAM data) {
    WindowLock& lock = *reinterpret_cast<WindowLock*>(data);
    if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId() || !IsWindowVisible(window))
        return TRUE;
    if (window != lock.foreground && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        lock.disabled.push_back(window);
    }
    if ((GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0) {
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        lock.wereTopmost.push_back(window);
    }
    return TRUE;
}

// Disables this thread's visible top-level windows (but the foreground one)
// and takes their topmost place away, so that nothing of ours covers or
// answers instead of the dialog. With no window of our own, nothing changes.
WindowLock lockWindows() {
    WindowLock lock;
    lock.foreground = GetForegroundWindow();
    EnumWindows(lockOneWindow, reinterpret_cast<LPARAM>(&lock));
    return lock;
}

void unlockWindows(const WindowLock& lock) {
    for (HWND window : lock.disabled) EnableWindow(window, TRUE);
    for (HWND window : lock.wereTopmost)
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// ---- Dialogs --------------------------------------------------------------

void initHost() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = 8;
    controls.dwICC = 0x0B48;
    InitCommonControlsEx(&controls);
    CoInitialize(nullptr);
}

// The dialog starts in the root of drive C: and offers every file.
constexpr const char* dialogDefaultPath = "C:\\";
constexpr const char* dialogPattern = "*.*";

std::string selectSourceFile(const std::string& title) {
    const std::string defaultPath = dialogDefaultPath;
    const std::string pattern = dialogPattern;
    std::array<wchar_t, pathBufferSize> path{};
    const DialogStart start = splitDefaultPath(defaultPath);
    // UTF-16 needs no more units than UTF-8 has bytes, so the name fits.
    const std::wstring fileName = widePath(start.fileName);
    std::copy_n(fileName.begin(), std::min(fileName.size(), path.size() - 1), path.begin());
    const std::wstring filter = widePath(buildFilter(pattern));
    const std::wstring initialDirectory = widePath(start.initialDirectory);
    const std::wstring wideTitle = widePath(title);

    OPENFILENAMEW dialog{};
    // The record's older, shorter form. Its size depends on the pointer
    // width: a fixed 76 is right only for a 32-bit program, and a 64-bit one
    // that passes it gets no dialog at all.
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    dialog.hwndOwner = ownerWindow();
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrInitialDir = start.hasInitialDirectory ? initialDirectory.c_str() : nullptr;
    dialog.lpstrTitle = wideTitle.c_str();
    // No OFN_FILEMUSTEXIST: a new name in an existing folder may be typed.
    // OFN_NOCHANGEDIR keeps relative paths in the document meaning what they
    // meant before the user browsed.
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;

    const WindowLock lock = lockWindows();
    const BOOL chosen = GetOpenFileNameW(&dialog);
    unlockWindows(lock);
    if (!chosen) return {};
    path.back() = L'\0';
    return utf8Text(path.data());
}

// The system's words for an error code, without the line end it ends in.
std::string systemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' '))
        words.pop_back();
    return words.empty() ? "error " + std::to_string(error) : utf8Text(words);
}

// Why the last operation that failed failed.
HostFailure lastFailureOfHost;

void noteFailure(DWORD error) { lastFailureOfHost = HostFailure{false, error == 0 ? std::string() : systemText(error)}; }

void noteRefusal(const char* reason) { lastFailureOfHost = HostFailure{true, reason}; }

UINT iconOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::information: return MB_ICONINFORMATION;
        case MessageKind::warning: return MB_ICONWARNING;
        case MessageKind::error: return MB_ICONERROR;
    }
    return 0;
}

void messageBox(const std::string& title, const std::string& text, MessageKind kind) {
    HWND owner = ownerWindow();
    const WindowLock lock = lockWindows();
    MessageBoxW(owner, widePath(text).c_str(), widePath(title).c_str(), MB_OK | iconOf(kind));
    unlockWindows(lock);
}

// The message's own sentence first; below it the file and why.
void showMessage(const std::string& title, const std::string& text, MessageKind kind, const FileProblem* problem) {
    std::string shown = text;
    if (problem != nullptr) {
        shown += "\n\n" + problem->path;
        if (problem->failure.refused)
            shown += "\n--sandbox refused it: " + problem->failure.reason + ".";
        else if (!problem->failure.reason.empty())
            shown += "\n" + problem->failure.reason;
    }
    messageBox(title, shown, kind);
}

// The first 30 findings, how many more there are, and the summary.
void showFindings(const std::vector<std::string>& findings, const std::string& summary) {
    constexpr std::size_t most = 30;
    std::string text;
    for (std::size_t i = 0; i < findings.size() && i < most; ++i) text += findings[i] + "\n";
    if (findings.size() > most) text += "... and " + std::to_string(findings.size() - most) + " more\n";
    if (!text.empty()) text += "\n";
    text += summary;
    bool errors = false;
    for (const std::string& finding : findings) errors = errors || finding.find(": error: ") != std::string::npos;
    messageBox("KAP --check", text,
               findings.empty() ? MessageKind::information : errors ? MessageKind::error : MessageKind::warning);
}

bool showAnswer(const std::string& text) {
    messageBox("KAP", text, MessageKind::information);
    return true;
}

// ---- File channels --------------------------------------------------------

// The line reader and the picture read disk files only: a device or pipe
// name (CON, NUL, \\.\pipe\...) could block a read for ever or never end.
// Sharing read only keeps writers off while the channel holds the file, and
// makes an open fail while someone else writes it.
bool openForReading(const std::string& path, FileHandle& handle) {
    HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return false;
    }
    handle.value = reinterpret_cast<std::intptr_t>(file);
    return true;
}

// ---- The output: written beside, then put in place ------------------------

// `path` made absolute; ReplaceFileW (Wine's at least) takes no bare file
// name. Unchanged where that fails.
std::wstring fullPath(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return full;
}

// A new document on its way to the output path: the new file beside the
// target, and the existing target, held for the whole run (none for a new
// output).
struct Replacement {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE target = INVALID_HANDLE_VALUE;
    std::wstring filePath;
    std::wstring targetPath;
};

std::vector<Replacement> replacements;

Replacement* replacementOf(FileHandle handle) {
    for (Replacement& r : replacements)
        if (r.file == win32Handle(handle)) return &r;
    return nullptr;
}

void forget(const Replacement& r) {
    replacements.erase(replacements.begin() + (&r - replacements.data()));
}

// The folder part of `path` (up to its last separator, or a drive "C:").
std::string folderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) return path.substr(0, separator + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return {};
}

enum class Beside { made, impossible, failed };

// A new file beside `path`, under a hidden name of its own, that nobody else
// may open while it is written. Where the folder takes no new file, an
// existing target is written in place instead.
Beside makeReplacement(const std::string& path, HANDLE target, FileHandle& handle) {
    static unsigned counter = 0;
    Replacement r;
    r.targetPath = fullPath(widePath(path));
    for (int attempt = 0; attempt < 100 && r.file == INVALID_HANDLE_VALUE; ++attempt) {
        const std::string name = folderOf(path) + ".kap-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(++counter) + ".tmp";
        r.filePath = fullPath(widePath(name));
        r.file = CreateFileW(r.filePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (r.file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (r.file == INVALID_HANDLE_VALUE) {
        const bool denied = GetLastError() == ERROR_ACCESS_DENIED;
        return denied && target != INVALID_HANDLE_VALUE ? Beside::impossible : Beside::failed;
    }
    r.target = target;
    handle.value = reinterpret_cast<std::intptr_t>(r.file);
    replacements.push_back(std::move(r));
    return Beside::made;
}

// A disk file with one name is replaced; a device (NUL, CON), a file with
// more than one hard link, or one in a folder that takes no new file is
// written in place. In the sandbox a file with more than one name is
// replaced too, and never written in place: its other names may lie outside.
bool openOutput(const std::string& path, HANDLE target, bool confined, FileHandle& handle) {
    if (target != INVALID_HANDLE_VALUE && GetFileType(target) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(target, &info)) {
            CloseHandle(target);
            return false;
        }
        if (info.nNumberOfLinks == 1 || confined) {
            switch (makeReplacement(path, target, handle)) {
                case Beside::made: return true;
                case Beside::impossible:
                    if (info.nNumberOfLinks == 1) break;
                    CloseHandle(target);
                    return false;
                case Beside::failed: CloseHandle(target); return false;
            }
        }
    }
    if (target == INVALID_HANDLE_VALUE) return makeReplacement(path, target, handle) == Beside::made;
    handle.value = reinterpret_cast<std::intptr_t>(target);
    return true;
}

bool syncFile(FileHandle handle) {
    if (GetFileType(win32Handle(handle)) != FILE_TYPE_DISK) return true;
    return FlushFileBuffers(win32Handle(handle)) != 0;
}

// The new file is closed (an error still counts) and takes the target's
// place: ReplaceFileW keeps the old file's attributes and security, and a
// new output is moved there, written through to the disk. The held target
// is let go first, as nothing may hold the files being swapped.
bool commitFile(FileHandle handle) {
    Replacement* found = replacementOf(handle);
    if (found == nullptr) return CloseHandle(win32Handle(handle)) != 0;
    const Replacement r = *found;
    forget(*found);
    bool ok = CloseHandle(r.file) != 0;
    const bool existed = r.target != INVALID_HANDLE_VALUE;
    if (existed) CloseHandle(r.target);
    if (ok && existed)
        ok = ReplaceFileW(r.targetPath.c_str(), r.filePath.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                          nullptr, nullptr) != 0;
    else if (ok)
        ok = MoveFileExW(r.filePath.c_str(), r.targetPath.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) DeleteFileW(r.filePath.c_str());
    return ok;
}

// A new file that was not committed is removed again.
bool closeFile(FileHandle handle) {
    Replacement* found = replacementOf(handle);
    const bool closed = CloseHandle(win32Handle(handle)) != 0;
    if (found == nullptr) return closed;
    if (found->target != INVALID_HANDLE_VALUE) CloseHandle(found->target);
    DeleteFileW(found->filePath.c_str());
    forget(*found);
    return closed;
}

// A handle of an output written beside is the existing file it will
// replace, or, for a new output, the new file.
HANDLE identityHandle(FileHandle handle) {
    const Replacement* r = replacementOf(handle);
    if (r != nullptr && r->target != INVALID_HANDLE_VALUE) return r->target;
    return win32Handle(handle);
}

// The output: its existing file, if any, is held for the whole run. Others
// may read it meanwhile but not write, and it cannot be opened on a file
// another handle of ours writes or reads without sharing.
bool openForWriting(const std::string& path, bool confined, FileHandle& handle) {
    HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    return openOutput(path, file, confined, handle);
}

// ---- The sandbox ------------------------------------------------------------
//
// Windows has no open beneath a folder, so a confined open is checked where
// it landed: the final path of every file it holds (links, junctions and
// ".." resolved by the system) must lie in the document's folder, whose own
// final path is taken once, with the folder held so that it cannot be moved
// or removed meanwhile. Paths that could touch a device or another drive by
// being opened at all are refused by name first.

struct Sandbox {
    Sandbox() = default;
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox() {
        if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    }
    bool entered = false;
    HANDLE folder = INVALID_HANDLE_VALUE;  // none: every confined open fails
    std::wstring finalFolder;  // its final path, "\\?\C:\...\", as GetFinalPathNameByHandleW gives it
    std::string base;          // the same as the ordinary path that paths are put after
};

// The final path of an open file or folder ("\\?\C:\dir\name"), empty when
// it cannot be told.
std::wstring finalPathOf(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

// Opens nothing but the entry itself, without reading it, whatever shares it.
HANDLE openEntry(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The document's name in the folder it really lies in, and that folder held.
std::string holdDocumentFolder(Sandbox& sandbox, const std::string& documentPath) {
    std::wstring document = fullPath(widePath(documentPath));
    if (HANDLE file = openEntry(document); file != INVALID_HANDLE_VALUE) {
        const std::wstring final = finalPathOf(file);
        CloseHandle(file);
        if (!final.empty()) document = final;
    }
    const std::size_t separator = document.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return documentPath;
    // Held with an access that takes part in sharing (attributes alone do
    // not) and without delete sharing: nobody can move or remove it now.
    sandbox.folder = CreateFileW(document.substr(0, separator + 1).c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::wstring final = sandbox.folder == INVALID_HANDLE_VALUE ? std::wstring() : finalPathOf(sandbox.folder);
    if (final.empty()) {
        if (sandbox.folder != INVALID_HANDLE_VALUE) CloseHandle(sandbox.folder);
        sandbox.folder = INVALID_HANDLE_VALUE;
        return documentPath;
    }
    if (final.back() != L'\\') final += L'\\';
    sandbox.finalFolder = final;
    // "\\?\C:\dir\" is "C:\dir\", "\\?\UNC\server\share\" is "\\server\share\": the
    // prefix would keep the system from resolving the ".." and "/" of the
    // paths put after it.
    std::wstring base = final;
    if (base.rfind(L"\\\\?\\UNC\\", 0) == 0)
        base = L"\\" + base.substr(7);
    else if (base.rfind(L"\\\\?\\", 0) == 0)
        base = base.substr(4);
    sandbox.base = utf8Text(base);
    return utf8Text(document.substr(separator + 1));
}

std::string enterSandbox(Sandbox& sandbox, const std::string& documentPath) {
    sandbox.entered = true;
    return holdDocumentFolder(sandbox, documentPath);
}

// A disk file (or, with `orFolder`, a folder) whose final path lies in the
// sandbox's folder (or, with `orFolder`, is that folder).
bool liesInside(const Sandbox& sandbox, HANDLE file, bool orFolder) {
    if (GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return false;
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && !orFolder) return false;
    std::wstring at = finalPathOf(file);
    if (folder && !at.empty() && at.back() != L'\\') at += L'\\';
    const std::wstring& inside = sandbox.finalFolder;
    if (at.size() < inside.size() || at.compare(0, inside.size(), inside) != 0) return false;
    return at.size() > inside.size() || orFolder;
}

// The folder a new file at `path` would be made in, as an entry.
HANDLE openFolderOf(const std::wstring& path) {
    const std::wstring full = fullPath(path);
    const std::size_t separator = full.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return INVALID_HANDLE_VALUE;
    return openEntry(full.substr(0, separator + 1));
}

// That folder lies in the sandbox's folder, or is it.
bool folderLiesInside(const Sandbox& sandbox, const std::wstring& path) {
    HANDLE folder = openFolderOf(path);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const bool inside = liesInside(sandbox, folder, true);
    CloseHandle(folder);
    return inside;
}

// Every file a confined open holds: the one it reads, or for the output the
// existing file and the new one beside it.
bool landedInside(const Sandbox& sandbox, FileHandle handle) {
    const Replacement* r = replacementOf(handle);
    return liesInside(sandbox, identityHandle(handle), false) &&
           (r == nullptr || liesInside(sandbox, r->file, false));
}

bool openUnconfined(const std::string& path, OpenMode mode, FileHandle& handle) {
    const bool opened =
        mode == OpenMode::outputWrite ? openForWriting(path, false, handle) : openForReading(path, handle);
    if (!opened) noteFailure(GetLastError());
    return opened;
}

bool openFile(const Sandbox& sandbox, const std::string& path, OpenMode mode, FileHandle& handle) {
    if (!sandbox.entered) return openUnconfined(path, mode, handle);
    if (sandbox.folder == INVALID_HANDLE_VALUE) {
        noteRefusal("the document's folder could not be held");
        return false;
    }
    if (refusedByName(path)) {
        noteRefusal("a device, another drive or an absolute path");
        return false;
    }
    const std::string confined = sandbox.base + path;
    // The output's new file is made beside it: never in a folder outside.
    if (mode == OpenMode::outputWrite && !folderLiesInside(sandbox, widePath(confined))) {
        noteRefusal("outside the document's folder");
        return false;
    }
    if (!openUnconfined(confined, mode, handle)) return false;
    if (landedInside(sandbox, handle)) return true;
    closeFile(handle);
    noteRefusal("outside the document's folder");
    return false;
}

// A path that names nothing yet is judged by the folder it would be made in.
HostFailure sandboxRefuses(const std::string& documentPath, const std::string& path) {
    Sandbox probe;
    holdDocumentFolder(probe, documentPath);
    if (probe.folder == INVALID_HANDLE_VALUE) return {};
    if (refusedByName(path)) return HostFailure{true, "a device, another drive or an absolute path"};
    const std::wstring confined = fullPath(widePath(probe.base + path));
    HANDLE entry = openEntry(confined);
    const bool missing = entry == INVALID_HANDLE_VALUE;
    if (missing && GetLastError() == ERROR_FILE_NOT_FOUND) entry = openFolderOf(confined);
    if (entry == INVALID_HANDLE_VALUE) return {};
    const bool inside = liesInside(probe, entry, missing);
    CloseHandle(entry);
    if (inside) return {};
    return HostFailure{true, "outside the document's folder"};
}

// What a path names, from its attributes alone.
FileKind fileKind(const std::string& path) {
    if (refusedByName(path) && path.find_first_of(":\\/") == std::string::npos) return FileKind::device;
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileKind::missing : FileKind::unknown;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::folder : FileKind::regular;
}

// Whether the output could be opened, from attributes: a read-only file is
// denied; a missing one needs its folder.
OutputAccess outputAccess(const std::string& path) {
    if (path.empty()) return OutputAccess::denied;
    const std::wstring wide = widePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return OutputAccess::folder;
        return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? OutputAccess::denied : OutputAccess::writable;
    }
    const std::wstring full = fullPath(wide);
    const std::size_t separator = full.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return OutputAccess::noFolder;
    const DWORD folder = GetFileAttributesW(full.substr(0, separator + 1).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) return OutputAccess::noFolder;
    return OutputAccess::writable;
}

// One call moves at most a DWORD's worth of bytes.
constexpr std::size_t largestTransfer = std::numeric_limits<DWORD>::max();

std::int64_t readBlock(FileHandle handle, char* data, std::size_t size) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(size, largestTransfer));
    if (!ReadFile(win32Handle(handle), data, want, &got, nullptr)) return -1;
    return got;
}

bool writeBlock(FileHandle handle, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min(size, largestTransfer));
        if (!WriteFile(win32Handle(handle), data, want, &put, nullptr) || put == 0) return false;
        data += put;
        size -= put;
    }
    return true;
}

bool seekFile(FileHandle handle, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) return false;
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(win32Handle(handle), distance, nullptr, FILE_BEGIN) != 0;
}

// SetEndOfFile cuts at the position, so the position is moved there and put
// back afterwards: a cut does not move where the next write goes.
bool cutFile(FileHandle handle, std::uint64_t length) {
    HANDLE file = win32Handle(handle);
    if (GetFileType(file) != FILE_TYPE_DISK) return true;
    LARGE_INTEGER here{};
    LARGE_INTEGER none{};
    if (!SetFilePointerEx(file, none, &here, FILE_CURRENT)) return false;
    if (!seekFile(handle, length)) return false;
    const bool cut = SetEndOfFile(file) != 0;
    const bool back = SetFilePointerEx(file, here, nullptr, FILE_BEGIN) != 0;
    return cut && back;
}

// Disk files are told apart by volume serial and file index. Only the output
// may be something else (a device); it gets a volume no disk has, so it can
// never be taken for a file the readers hold.
bool fileIdentity(FileHandle handle, FileIdentity& identity) {
    HANDLE file = identityHandle(handle);
    if (GetFileType(file) != FILE_TYPE_DISK) {
        identity = FileIdentity{};
        identity.volume = std::numeric_limits<std::uint64_t>::max();
        identity.index = static_cast<std::uint64_t>(handle.value);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    return true;
}

}  // namespace

// Windows hands the program one raw text; argv is the C runtime's reading of
// it, by other rules and in the ANSI code page, and is not used. The split
// looks only at spaces and double quotes, so splitting the UTF-8 form gives
// the UTF-8 of each argument.
Host platformHost(int, char**) {
    Host host;
    host.initHost = initHost;
    host.commandLineArguments = [] { return splitCommandLine(utf8Text(GetCommandLineW())); };
    host.selectSourceFile = selectSourceFile;
    host.showMessage = showMessage;
    host.tellProblem = [](const FileProblem&) {};
    host.showFindings = showFindings;
    host.showAnswer = showAnswer;
    auto sandbox = std::make_shared<Sandbox>();
    host.openFile = [sandbox](const std::string& path, OpenMode mode, FileHandle& handle) {
        return openFile(*sandbox, path, mode, handle);
    };
    // Each failure leaves the system's word for it for lastFailure.
    host.readBlock = [](FileHandle handle, char* data, std::size_t size) {
        const std::int64_t got = readBlock(handle, data, size);
        if (got < 0) noteFailure(GetLastError());
        return got;
    };
    host.writeBlock = [](FileHandle handle, const char* data, std::size_t size) {
        return writeBlock(handle, data, size) || (noteFailure(GetLastError()), false);
    };
    host.seekFile = [](FileHandle handle, std::uint64_t offset) {
        return seekFile(handle, offset) || (noteFailure(GetLastError()), false);
    };
    host.cutFile = [](FileHandle handle, std::uint64_t length) {
        return cutFile(handle, length) || (noteFailure(GetLastError()), false);
    };
    host.syncFile = [](FileHandle handle) { return syncFile(handle) || (noteFailure(GetLastError()), false); };
    host.commitFile = [](FileHandle handle) { return commitFile(handle) || (noteFailure(GetLastError()), false); };
    host.closeFile = [](FileHandle handle) { return closeFile(handle) || (noteFailure(GetLastError()), false); };
    host.fileIdentity = [](FileHandle handle, FileIdentity& identity) {
        return fileIdentity(handle, identity) || (noteFailure(GetLastError()), false);
    };
    host.lastFailure = [] { return lastFailureOfHost; };
    // 32,767 UTF-16 units, each at most three bytes of UTF-8.
    host.longestPath = 3 * 32767;
    host.hostText = hostText;
    host.outputAccess = outputAccess;
    host.fileKind = fileKind;
    host.enterSandbox = [sandbox](const std::string& documentPath) { return enterSandbox(*sandbox, documentPath); };
    host.sandboxRefuses = sandboxRefuses;
    return host;
}

}  // namespace kap
