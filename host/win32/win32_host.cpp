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
#include <string>
#include <string_view>
#include <vector>

#include "host/win32/command_line.h"
#include "host/win32/file_dialog.h"
#include "host/host.h"

namespace kap {
namespace {

static_assert((OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY) == 0x8080C);
static_assert((ICC_TAB_CLASSES | ICC_HOTKEY_CLASS | ICC_DATE_CLASSES | ICC_USEREX_CLASSES |
               ICC_INTERNET_CLASSES) == 0x0B48);

HANDLE win32Handle(FileHandle handle) { return reinterpret_cast<HANDLE>(handle.value); }

// ---- Texts ------------------------------------------------------------------

// The UTF-16 form of a text in `codePage`, embedded NULs included (a dialog
// filter has them). A byte that is no part of a well-formed sequence becomes
// U+FFFD; a text too long for the call becomes empty text, as one that no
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

void showMessage(const std::string& title, const std::string& text) {
    HWND owner = ownerWindow();
    const WindowLock lock = lockWindows();
    MessageBoxW(owner, widePath(text).c_str(), widePath(title).c_str(), MB_OK);
    unlockWindows(lock);
}

// ---- File channels --------------------------------------------------------

// The line reader and the picture read disk files only: a device or pipe
// name (CON, NUL, \\.\pipe\...) could block a read for ever or never end.
// Sharing read only keeps writers off while the channel holds the file, and
// makes an open fail while someone else writes it.
bool openForReading(const std::string& path, FileHandle& handle) {
    HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return false;
    }
    handle.value = reinterpret_cast<std::intptr_t>(file);
    return true;
}

// The output: created when missing, never emptied here (the writer cuts it
// to the new length when it finishes). Others may read it meanwhile but not
// write, and it cannot be opened on a file another handle of ours writes or
// reads without sharing.
bool openForWriting(const std::string& path, FileHandle& handle) {
    HANDLE file = CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle.value = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool openFile(const std::string& path, OpenMode mode, FileHandle& handle) {
    if (mode == OpenMode::outputWrite) return openForWriting(path, handle);
    return openForReading(path, handle);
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

bool closeFile(FileHandle handle) { return CloseHandle(win32Handle(handle)) != 0; }

// Disk files are told apart by volume serial and file index. Only the output
// may be something else (a device); it gets a volume no disk has, so it can
// never be taken for a file the readers hold.
bool fileIdentity(FileHandle handle, FileIdentity& identity) {
    HANDLE file = win32Handle(handle);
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
    host.openFile = openFile;
    host.readBlock = readBlock;
    host.writeBlock = writeBlock;
    host.seekFile = seekFile;
    host.cutFile = cutFile;
    host.closeFile = closeFile;
    host.fileIdentity = fileIdentity;
    host.hostText = hostText;
    return host;
}

}  // namespace kap
