// The Windows host: a GUI program without a window of its own. The source
// comes from the raw command line or an open-file dialog, messages are
// message boxes, and the file channels are Win32 handles whose share modes
// keep the output off the source the line reader holds. This is the door;
// the sandbox (sandbox.cpp) and the output's replacement (replacement.cpp)
// stand behind it.
#include "host/win32/internal.h"
// Not part of the lean <windows.h>.
#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/win32/command_line.h"
#include "host/win32/file_dialog.h"
#include "host/win32/sandbox_names.h"

namespace kap {
namespace win32 {
namespace {

static_assert((OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY) ==
              dialogFlags);
static_assert((ICC_TAB_CLASSES | ICC_HOTKEY_CLASS | ICC_DATE_CLASSES | ICC_USEREX_CLASSES |
               ICC_INTERNET_CLASSES) == 0x0B48);

// ---- Texts ------------------------------------------------------------------

// The UTF-16 form of a text in `codePage`, embedded NULs included (a dialog
// filter has them). A text too long for the call becomes empty text, as one
// that no file has.
std::wstring wideText(const std::string& text, UINT codePage) {
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

// Lines of Unicode files are UTF-8 already; an ANSI file's bytes are taken in
// the system's ANSI code page, as the A calls took them.
std::string hostText(const std::string& text, TextEncoding encoding) {
    if (encoding == TextEncoding::unicode) return text;
    return utf8Text(wideText(text, CP_ACP));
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

// ---- Why the last operation failed ----------------------------------------

HostFailure lastFailureOfHost;
DWORD lastErrorOfHost = 0;

// The host's own words ("a folder", "a device").
bool failBecause(std::string reason) {
    lastErrorOfHost = 0;
    lastFailureOfHost = HostFailure{false, std::move(reason)};
    return false;
}

// The error code of the last failure noted by failWith; 0 after the others.
DWORD lastError() { return lastErrorOfHost; }

HostFailure lastFailure() { return lastFailureOfHost; }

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

// ---- The dialog -------------------------------------------------------------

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
    // As long as the longest path the system takes, since the manifest
    // declares long paths: a longer pick would come back as a cancel.
    std::vector<wchar_t> path(pathBufferSize, L'\0');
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
    dialog.Flags = dialogFlags;

    const WindowLock lock = lockWindows();
    const BOOL chosen = GetOpenFileNameW(&dialog);
    unlockWindows(lock);
    if (!chosen) return {};
    path.back() = L'\0';
    return utf8Text(path.data());
}

// ---- Messages -----------------------------------------------------------------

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

// Where a problem's file is, as a user would look for it: the full path the
// system opens it by (from the current directory, or in the sandbox from the
// document's folder). A path that its name alone decided is shown as
// written: a device's name, one the sandbox refuses by name, and one Windows
// would have turned into another name.
std::string shownPath(const Sandbox& sandbox, const std::string& path) {
    if (path.empty() || isDeviceName(lastPart(path)) || !renamedOutput(path).empty()) return path;
    if (!sandbox.entered) return utf8Text(fullPath(widePath(path)));
    if (sandbox.folder == INVALID_HANDLE_VALUE || refusedByName(path)) return path;
    return utf8Text(confinedPath(sandbox, path));
}

// The message's own sentence first. Below it, the file it is about and why,
// or, closing a run that wrote its output, where the output went.
void showMessage(const Sandbox& sandbox, const std::string& title, const std::string& text, MessageKind kind,
                 const FileProblem* problem) {
    std::vector<std::string> below;
    const std::wstring went = takeCommittedOutput();
    if (problem != nullptr) {
        const HostFailure& failure = problem->failure;
        below.push_back(shownPath(sandbox, problem->path));
        below.push_back(failure.refused ? "--sandbox refused it: " + failure.reason + "." : failure.reason);
    } else if (kind == MessageKind::information) {
        below.push_back(utf8Text(went));
    }
    std::string shown = text;
    bool first = true;
    for (const std::string& line : below) {
        if (line.empty()) continue;
        shown.append(first ? "\n\n" : "\n");
        shown.append(line);
        first = false;
    }
    messageBox(title, shown, kind);
}

// The first 30 findings, how many more there are, and the summary, in one
// message whose icon is that of the worst finding.
void showFindings(const std::vector<std::string>& findings, const std::string& summary, MessageKind worst) {
    constexpr std::size_t most = 30;
    std::string text;
    for (std::size_t i = 0; i < findings.size() && i < most; ++i) text += findings[i] + "\n";
    if (findings.size() > most) text += "... and " + std::to_string(findings.size() - most) + " more\n";
    if (!text.empty()) text += "\n";
    text += summary;
    messageBox("KAP --check", text, worst);
}

bool showAnswer(const std::string& text) {
    std::string shown = text;
    while (!shown.empty() && shown.back() == '\n') shown.pop_back();
    messageBox("KAP", shown, MessageKind::information);
    return true;
}

// ---- File channels --------------------------------------------------------

// The line reader and the picture read disk files only: a device or pipe
// name (CON, NUL, \\.\pipe\...) could block a read for ever or never end.
// Sharing read only keeps writers off while the channel holds the file, and
// makes an open fail while someone else writes it.
bool openForReading(const std::wstring& path, FileHandle& handle) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failWith(GetLastError());
    const DWORD type = GetFileType(file);
    if (type != FILE_TYPE_DISK) {
        CloseHandle(file);
        return failBecause(type == FILE_TYPE_PIPE ? "a pipe" : "a device");
    }
    handle = fileHandle(file);
    return true;
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool openFile(const Sandbox& sandbox, const std::string& path, OpenMode mode, FileHandle& handle) {
    if (path.empty()) return failWith(ERROR_PATH_NOT_FOUND);
    if (sandbox.entered) return openConfined(sandbox, path, mode, handle);
    return nameAllows(path, mode) && openPath(widePath(path), mode, false, handle);
}

// What a path names once its links are followed, from its attributes, or
// from the entry a link leads to.
FileKind kindOfEntry(const std::wstring& path, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        HANDLE entry = openEntry(path);
        if (entry == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileKind::missing
                                                                                   : FileKind::unknown;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileInformationByHandle(entry, &info) != 0;
        const DWORD type = GetFileType(entry);
        CloseHandle(entry);
        if (type != FILE_TYPE_DISK) return FileKind::device;
        if (!known) return FileKind::unknown;
        attributes = info.dwFileAttributes;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::folder : FileKind::regular;
}

// What a path names, from its name and its attributes; nothing is opened
// but what a link leads to, and that only for its attributes.
FileKind fileKind(const std::string& path) {
    if (path.empty()) return FileKind::missing;
    if (isDeviceName(lastPart(path))) return FileKind::device;
    if (path.rfind("\\\\.\\", 0) == 0) {
        if (path.rfind("\\\\.\\pipe\\", 0) == 0) return FileKind::pipe;
        // \\.\C:\dir\name is a file by another name; \\.\COM1 a device.
        if (path.find('\\', 4) == std::string::npos) return FileKind::device;
    }
    const std::wstring wide = widePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return kindOfEntry(wide, attributes);
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return FileKind::missing;
        default: return FileKind::unknown;
    }
}

// Whether the output could be opened, from its name and the attributes of
// it and its folder: a read-only file, a name Windows would turn into
// another (or one it takes for no name at all) is denied; a missing file
// needs its folder. A device's bare name takes the output.
OutputAccess outputAccess(const std::string& path) {
    if (path.empty() || !renamedOutput(path).empty()) return OutputAccess::denied;
    if (isDeviceName(lastPart(path))) return OutputAccess::writable;
    const std::wstring wide = widePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        switch (kindOfEntry(wide, attributes)) {
            case FileKind::folder: return OutputAccess::folder;
            case FileKind::missing: return OutputAccess::noFolder;
            case FileKind::regular:
            case FileKind::device:
            case FileKind::pipe:
            case FileKind::kernel:
            case FileKind::other:
            case FileKind::unknown: break;
        }
        return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? OutputAccess::denied : OutputAccess::writable;
    }
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND: break;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return OutputAccess::noFolder;
        default: return OutputAccess::denied;
    }
    const DWORD folder = GetFileAttributesW(folderOf(fullPath(wide)).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) return OutputAccess::noFolder;
    return OutputAccess::writable;
}

// One call moves at most a DWORD's worth of bytes.
constexpr std::size_t largestTransfer = std::numeric_limits<DWORD>::max();

std::int64_t readBlock(FileHandle handle, char* data, std::size_t size) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(size, largestTransfer));
    if (!ReadFile(win32Handle(handle), data, want, &got, nullptr)) {
        failWith(GetLastError());
        return -1;
    }
    return got;
}

bool writeBlock(FileHandle handle, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(std::min(size, largestTransfer));
        if (!WriteFile(win32Handle(handle), data, want, &put, nullptr)) return failWith(GetLastError());
        if (put == 0) return failWith(ERROR_WRITE_FAULT);
        data += put;
        size -= put;
    }
    return true;
}

bool seekFile(FileHandle handle, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max()))
        return failWith(ERROR_NEGATIVE_SEEK);
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(win32Handle(handle), distance, nullptr, FILE_BEGIN) != 0 || failWith(GetLastError());
}

// SetEndOfFile cuts at the position, so the position is moved there and put
// back afterwards: a cut does not move where the next write goes.
bool cutFile(FileHandle handle, std::uint64_t length) {
    HANDLE file = win32Handle(handle);
    if (GetFileType(file) != FILE_TYPE_DISK) return true;
    LARGE_INTEGER here{};
    LARGE_INTEGER none{};
    if (!SetFilePointerEx(file, none, &here, FILE_CURRENT)) return failWith(GetLastError());
    if (!seekFile(handle, length)) return false;
    const bool cut = SetEndOfFile(file) != 0 || failWith(GetLastError());
    const bool back = SetFilePointerEx(file, here, nullptr, FILE_BEGIN) != 0 || failWith(GetLastError());
    return cut && back;
}

// Windows writes no output through a handle the process was started with:
// a disk file is a new file beside or a file written in place.
bool cutsBack(FileHandle handle) { return GetFileType(win32Handle(handle)) == FILE_TYPE_DISK; }

bool syncFile(FileHandle handle) {
    if (GetFileType(win32Handle(handle)) != FILE_TYPE_DISK) return true;
    return FlushFileBuffers(win32Handle(handle)) != 0 || failWith(GetLastError());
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
    if (!GetFileInformationByHandle(file, &info)) return failWith(GetLastError());
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    // The change time, which no program sets back as it can the time of the
    // last write; a file system without one leaves it 0, and the write time
    // and size still tell.
    identity.modifiedFraction = 0;
    identity.changed = 0;
    identity.changedFraction = 0;
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        identity.changed = static_cast<std::int64_t>(basic.ChangeTime.QuadPart);
    return true;
}

}  // namespace

std::wstring widePath(const std::string& utf8) { return wideText(utf8, CP_UTF8); }

std::string utf8Text(std::wstring_view wide) {
    if (wide.empty() || wide.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

std::wstring fullPath(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return full;
}

std::wstring folderOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

bool failWith(DWORD error) {
    lastErrorOfHost = error;
    lastFailureOfHost = HostFailure{false, error == 0 ? std::string() : systemText(error)};
    return false;
}

bool refuse(std::string reason) {
    lastErrorOfHost = 0;
    lastFailureOfHost = HostFailure{true, std::move(reason)};
    return false;
}

// Reading a device's name would open the device (a serial port answers an
// open), and an output whose name Windows turns into a device or another
// file would be reported as written where it is not.
bool nameAllows(const std::string& path, OpenMode mode) {
    if (mode != OpenMode::outputWrite) return !isDeviceName(lastPart(path)) || failBecause("a device");
    const std::string renamed = renamedOutput(path);
    return renamed.empty() || failBecause(renamed);
}

// A folder is no file to read or write: the system's "access denied" for it
// is said as what it is.
bool openPath(const std::wstring& path, OpenMode mode, bool confined, FileHandle& handle) {
    const bool opened =
        mode == OpenMode::outputWrite ? openForWriting(path, confined, handle) : openForReading(path, handle);
    if (!opened && lastError() == ERROR_ACCESS_DENIED && isFolder(path)) failBecause("a folder");
    return opened;
}

}  // namespace win32

// Windows hands the program one raw text; argv is the C runtime's reading of
// it, by other rules and in the ANSI code page, and is not used. The split
// looks only at spaces and double quotes, so splitting the UTF-8 form gives
// the UTF-8 of each argument. Each failing operation leaves the system's
// word for it for lastFailure, noted where it failed.
Host platformHost(int, char**) {
    using namespace win32;
    Host host;
    auto sandbox = std::make_shared<Sandbox>();
    host.initHost = initHost;
    host.commandLineArguments = [] { return splitCommandLine(utf8Text(GetCommandLineW())); };
    host.selectSourceFile = selectSourceFile;
    host.showMessage = [sandbox](const std::string& title, const std::string& text, MessageKind kind,
                                 const FileProblem* problem) { showMessage(*sandbox, title, text, kind, problem); };
    host.tellProblem = [](const FileProblem&) {};
    host.showFindings = showFindings;
    host.showAnswer = showAnswer;
    host.openFile = [sandbox](const std::string& path, OpenMode mode, FileHandle& handle) {
        return openFile(*sandbox, path, mode, handle);
    };
    host.readBlock = readBlock;
    host.writeBlock = writeBlock;
    host.seekFile = seekFile;
    host.cutFile = cutFile;
    host.cutsBack = cutsBack;
    host.syncFile = syncFile;
    host.commitFile = commitFile;
    host.closeFile = closeFile;
    host.fileIdentity = fileIdentity;
    host.lastFailure = lastFailure;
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
