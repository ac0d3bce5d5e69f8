// A test helper for Wine: it plays the user of kap.exe. It finds KAP's
// dialogs and message boxes by their titles and answers them with window
// messages, which is steadier than synthetic key presses and clicks.
//
//   dialog_driver run MS        starts the raw command line in KAP_COMMAND_LINE,
//                               answers every message box of that process with
//                               OK, reports each (below) and then prints
//                               "exit N"; a dialog it did not expect is
//                               cancelled and reported.
//   dialog_driver wait MS TITLE waits until a window with exactly TITLE is
//                               visible; reports it when it is a message box.
//   dialog_driver ok TITLE      presses OK in it (closing a message box).
//   dialog_driver cancel TITLE  presses Cancel in it.
//   dialog_driver choose TITLE PATH
//                               types PATH as the file name and presses OK.
//   dialog_driver controls TITLE
//                               lists its child windows, to see why a step failed.
//   dialog_driver kill TITLE    ends the process that shows it, as a user who
//                               kills a program does (exit code 9).
//                               When it stays open because it shows a message
//                               of its own, that is printed as "the dialog
//                               says: TEXT" and answered with OK.
//   dialog_driver hold MS PATH  opens PATH sharing nothing with anyone, prints
//                               "held", keeps it open for MS milliseconds.
//   dialog_driver peek MS PATH  opens PATH for reading as a viewer does, letting
//                               others read and write it but not delete or
//                               rename it; prints "held", keeps it MS ms.
//   dialog_driver attributes PATH
//                               prints the file attributes of PATH as words
//                               ("hidden", "readonly", ...), or "normal", or
//                               "missing".
//   dialog_driver error-text CODE
//                               prints the system's words for the Win32 error
//                               CODE, as FormatMessageW gives them.
//   dialog_driver shortcut PATH reads the shortcut (.lnk) PATH as Explorer does
//                               and prints "target: ", "arguments: ",
//                               "folder: " (where it starts the target) and
//                               "icon: FILE,INDEX", a line each.
//
// A message box is reported as its title and first line, then its icon and
// every further line that is not empty:
//   TITLE: FIRST LINE
//     icon: information | warning | error | none
//     line: LINE
// The icon is read off the screen: the icon control is covered by a black
// window of the driver's, the box is put above every other window, and the
// pixels it paints there are counted as blue (information), yellow
// (warning) or red (error). Drivers running side by side take turns, so no
// other box covers the one being read.
//
// Titles, texts and paths are matched and printed as UTF-8 and go to the
// windows through the wide calls, so a message that names a file "Übersicht
// ö.rtf" reads back with its characters. KAP_COMMAND_LINE is read as the
// wide text Wine makes of the environment (UTF-8 in a UTF-8 locale).
//
// Exit codes: 0 done, 2 timed out or window not found, 3 the program started
// by "run" did not end in time (it is terminated), 4 wrong use.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The static control that carries a message box's text.
constexpr int messageTextId = 0xFFFF;
// The file-name field of the open-file dialog (a combo box on Windows, an
// edit control in some implementations).
constexpr int fileNameComboId = 0x47C;
constexpr int fileNameEditId = 0x480;
constexpr DWORD pollMs = 20;

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length < 0 ? 0 : length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
    return text;
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length < 0 ? 0 : length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

std::string windowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, L'\0');
    int got = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
    return utf8(text);
}

std::string className(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return utf8(name);
}

std::string messageText(HWND box) {
    HWND text = GetDlgItem(box, messageTextId);
    return text != nullptr ? windowText(text) : std::string();
}

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// ---- Reading a message box's icon off the screen ------------------------------

BOOL CALLBACK findIconControl(HWND child, LPARAM data) {
    auto& found = *reinterpret_cast<HWND*>(data);
    if (found == nullptr && className(child) == "Static" &&
        (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child))
        found = child;
    return TRUE;
}

// The pixels of a rectangle of the screen, as 0x00RRGGBB.
std::vector<std::uint32_t> screenPixels(const RECT& rect) {
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<std::uint32_t> pixels;
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY)) {
            GdiFlush();
            const auto* first = static_cast<const std::uint32_t*>(bits);
            pixels.assign(first, first + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The icon the pixels show: the system's information icon is mostly blue,
// the warning yellow, the error red; "none" when no colour clearly leads.
std::string iconOfPixels(const std::vector<std::uint32_t>& pixels) {
    long blue = 0, yellow = 0, red = 0;
    for (const std::uint32_t pixel : pixels) {
        const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        if (r > 160 && g > 140 && b < 110)
            ++yellow;
        else if (r > 160 && g < 110 && b < 110)
            ++red;
        else if (b > 140 && r < 110)
            ++blue;
    }
    const long most = std::max({blue, yellow, red});
    const long next = blue + yellow + red - most - std::min({blue, yellow, red});
    if (most < 50 || most < 2 * next) return "none";
    return most == blue ? "information" : most == yellow ? "warning" : "error";
}

bool allBlack(const std::vector<std::uint32_t>& pixels) {
    return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t pixel) {
        return ((pixel >> 16) & 0xFF) < 16 && ((pixel >> 8) & 0xFF) < 16 && (pixel & 0xFF) < 16;
    });
}

// Waits `ms` while this thread's windows get their messages (the shutter
// paints itself).
void pump(DWORD ms) {
    const ULONGLONG until = GetTickCount64() + ms;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
    }
}

// A black window of the driver's own over a rectangle of the screen: what
// is read there once the box is above it again was painted by the box
// after that, not left over from a box that stood there before.
HWND openShutter(const RECT& rect) {
    static const ATOM shutterClass = [] {
        WNDCLASSW kind{};
        kind.lpfnWndProc = DefWindowProcW;
        kind.hInstance = GetModuleHandleW(nullptr);
        kind.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        kind.lpszClassName = L"KAP dialog_driver shutter";
        return RegisterClassW(&kind);
    }();
    HWND shutter = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                   reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(shutterClass)), L"", WS_POPUP,
                                   rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(shutter, SW_SHOWNOACTIVATE);
    UpdateWindow(shutter);
    return shutter;
}

// The icon control covered by the shutter until the screen shows black
// there, then its icon read until two readings agree, the box put above
// every other window before each: a box another run shows meanwhile stands
// where this one stands (the screen's middle) and, new, above it, so one
// raise before the readings is not enough.
std::string messageIcon(HWND box) {
    HWND icon = nullptr;
    EnumChildWindows(box, findIconControl, reinterpret_cast<LPARAM>(&icon));
    if (icon == nullptr) return "none";
    RECT rect{};
    GetWindowRect(icon, &rect);
    HWND shutter = openShutter(rect);
    for (int attempt = 0; attempt < 100 && !allBlack(screenPixels(rect)); ++attempt) pump(pollMs);
    std::string seen;
    for (int attempt = 0; attempt < 100; ++attempt) {
        SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        pump(pollMs);
        const std::string now = iconOfPixels(screenPixels(rect));
        if (now == seen && now != "none") break;
        seen = now;
    }
    DestroyWindow(shutter);
    return seen;
}

// "TITLE: FIRST LINE", its icon, then each further line that is not empty.
void reportBox(HWND box) {
    static HANDLE screenTurn = CreateMutexW(nullptr, FALSE, L"KAP dialog_driver screen");
    WaitForSingleObject(screenTurn, INFINITE);
    const std::string icon = messageIcon(box);
    ReleaseMutex(screenTurn);
    const std::string text = messageText(box);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    say(windowText(box) + ": " + lines[0]);
    say("  icon: " + icon);
    for (std::size_t i = 1; i < lines.size(); ++i)
        if (!lines[i].empty()) say("  line: " + lines[i]);
}

HWND waitForWindow(const std::string& title, DWORD timeoutMs) {
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    for (;;) {
        HWND window = FindWindowW(nullptr, wide(title).c_str());
        if (window != nullptr && IsWindowVisible(window)) return window;
        if (GetTickCount64() >= until) return nullptr;
        Sleep(pollMs);
    }
}

bool waitUntilGone(HWND window, DWORD timeoutMs) {
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount64() >= until) return false;
        Sleep(pollMs);
    }
    return true;
}

void press(HWND window, int button) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
}

BOOL CALLBACK collectEdit(HWND child, LPARAM data) {
    auto& found = *reinterpret_cast<HWND*>(data);
    if (found == nullptr && className(child) == "Edit") found = child;
    return TRUE;
}

HWND fileNameField(HWND dialog) {
    HWND field = GetDlgItem(dialog, fileNameComboId);
    if (field != nullptr) {
        HWND edit = nullptr;
        EnumChildWindows(field, collectEdit, reinterpret_cast<LPARAM>(&edit));
        if (edit != nullptr) return edit;
    }
    field = GetDlgItem(dialog, fileNameEditId);
    if (field != nullptr) return field;
    HWND edit = nullptr;
    EnumChildWindows(dialog, collectEdit, reinterpret_cast<LPARAM>(&edit));
    return edit;
}

BOOL CALLBACK listControl(HWND child, LPARAM) {
    char line[512];
    std::snprintf(line, sizeof line, "  id 0x%x class %s text [%s]%s", GetDlgCtrlID(child),
                  className(child).c_str(), windowText(child).c_str(),
                  IsWindowVisible(child) ? "" : " (hidden)");
    say(line);
    return TRUE;
}

struct ProcessWindows {
    DWORD process = 0;
    std::vector<HWND> windows;
};

BOOL CALLBACK collectDialog(HWND window, LPARAM data) {
    auto& found = *reinterpret_cast<ProcessWindows*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == found.process && IsWindowVisible(window) && className(window) == "#32770")
        found.windows.push_back(window);
    return TRUE;
}

int runProgram(DWORD timeoutMs) {
    // The C runtime's getenv would hand it over in the ANSI code page.
    const DWORD length = GetEnvironmentVariableW(L"KAP_COMMAND_LINE", nullptr, 0);
    if (length == 0) {
        say("KAP_COMMAND_LINE is not set");
        return 4;
    }
    std::wstring commandLine(length, L'\0');
    commandLine.resize(GetEnvironmentVariableW(L"KAP_COMMAND_LINE", commandLine.data(), length));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child)) {
        say("cannot start: " + utf8(commandLine));
        return 4;
    }
    CloseHandle(child.hThread);

    const ULONGLONG until = GetTickCount64() + timeoutMs;
    // When each window was answered; a press that got lost is repeated.
    std::map<HWND, ULONGLONG> answered;
    for (;;) {
        for (auto it = answered.begin(); it != answered.end();)
            it = IsWindow(it->first) ? std::next(it) : answered.erase(it);
        ProcessWindows found;
        found.process = child.dwProcessId;
        EnumWindows(collectDialog, reinterpret_cast<LPARAM>(&found));
        for (HWND window : found.windows) {
            auto seen = answered.find(window);
            if (seen != answered.end()) {
                if (GetTickCount64() - seen->second > 1000) {
                    press(window, GetDlgItem(window, messageTextId) != nullptr ? IDOK : IDCANCEL);
                    seen->second = GetTickCount64();
                }
                continue;
            }
            // A message box has its text control; anything else is a dialog
            // this run should not have shown.
            if (GetDlgItem(window, messageTextId) != nullptr) {
                reportBox(window);
                press(window, IDOK);
            } else {
                say("unexpected dialog: " + windowText(window));
                press(window, IDCANCEL);
            }
            answered[window] = GetTickCount64();
        }
        if (WaitForSingleObject(child.hProcess, pollMs) == WAIT_OBJECT_0) break;
        if (GetTickCount64() >= until) {
            say("timed out; terminating the program");
            TerminateProcess(child.hProcess, 99);
            CloseHandle(child.hProcess);
            return 3;
        }
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hProcess);
    say("exit " + std::to_string(exitCode));
    return 0;
}

// What Explorer reads of a shortcut: its target, arguments, start folder
// and icon. 1 when it cannot be read.
int reportShortcut(const std::string& path) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    int status = 1;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(wide(path).c_str(), STGM_READ))) {
        wchar_t text[MAX_PATH * 4] = {};
        int icon = 0;
        const int size = static_cast<int>(std::size(text));
        text[0] = L'\0';
        link->GetPath(text, size, nullptr, SLGP_RAWPATH);
        say("target: " + utf8(text));
        text[0] = L'\0';
        link->GetArguments(text, size);
        say("arguments: " + utf8(text));
        text[0] = L'\0';
        link->GetWorkingDirectory(text, size);
        say("folder: " + utf8(text));
        text[0] = L'\0';
        link->GetIconLocation(text, size, &icon);
        say("icon: " + utf8(text) + "," + std::to_string(icon));
        status = 0;
    }
    if (file != nullptr) file->Release();
    if (link != nullptr) link->Release();
    CoUninitialize();
    return status;
}

}  // namespace

// The arguments come in wide (built with -municode), so a PATH keeps its
// characters whatever the ANSI code page.
int wmain(int argc, wchar_t** argv) {
    // Lines end in LF only, as the test script reads them; their bytes are
    // UTF-8, written as they are.
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    if (args.size() == 2 && args[0] == "run") return runProgram(std::strtoul(args[1].c_str(), nullptr, 10));
    if (args.size() == 3 && args[0] == "wait") {
        HWND window = waitForWindow(args[2], std::strtoul(args[1].c_str(), nullptr, 10));
        if (window == nullptr) {
            say("no window titled [" + args[2] + "]");
            return 2;
        }
        if (GetDlgItem(window, messageTextId) != nullptr) reportBox(window);
        return 0;
    }
    if (args.size() == 2 && args[0] == "attributes") {
        const DWORD attributes = GetFileAttributesW(wide(args[1]).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            say("missing");
            return 0;
        }
        std::string words;
        const std::pair<DWORD, const char*> names[] = {
            {FILE_ATTRIBUTE_READONLY, "readonly"}, {FILE_ATTRIBUTE_HIDDEN, "hidden"},
            {FILE_ATTRIBUTE_SYSTEM, "system"},     {FILE_ATTRIBUTE_DIRECTORY, "directory"},
            {FILE_ATTRIBUTE_ARCHIVE, "archive"},   {FILE_ATTRIBUTE_REPARSE_POINT, "reparse"}};
        for (const auto& [bit, name] : names)
            if ((attributes & bit) != 0) words += (words.empty() ? "" : " ") + std::string(name);
        say(words.empty() ? "normal" : words);
        return 0;
    }
    if (args.size() == 2 && args[0] == "error-text") {
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                                FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, std::strtoul(args[1].c_str(), nullptr, 10), 0,
                                            reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
        if (text != nullptr) LocalFree(text);
        while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' '))
            words.pop_back();
        say(utf8(words));
        return 0;
    }
    if (args.size() == 2 && args[0] == "shortcut") {
        if (reportShortcut(args[1]) == 0) return 0;
        say("cannot read the shortcut " + args[1]);
        return 2;
    }
    if (args.size() == 3 && (args[0] == "hold" || args[0] == "peek")) {
        const DWORD sharing = args[0] == "hold" ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
        HANDLE file = CreateFileW(wide(args[2]).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            say("cannot open " + args[2]);
            return 2;
        }
        say("held");
        Sleep(std::strtoul(args[1].c_str(), nullptr, 10));
        CloseHandle(file);
        return 0;
    }
    if (args.size() >= 2 && (args[0] == "ok" || args[0] == "cancel" || args[0] == "choose" || args[0] == "controls" ||
                             args[0] == "kill")) {
        HWND window = waitForWindow(args[1], 5000);
        if (window == nullptr) {
            say("no window titled [" + args[1] + "]");
            return 2;
        }
        if (args[0] == "kill") {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            HANDLE shown = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process);
            if (shown == nullptr || !TerminateProcess(shown, 9)) {
                say("cannot end the process of [" + args[1] + "]");
                return 2;
            }
            WaitForSingleObject(shown, 10000);
            CloseHandle(shown);
            return 0;
        }
        if (args[0] == "controls") {
            say("window [" + windowText(window) + "] class " + className(window));
            EnumChildWindows(window, listControl, 0);
            return 0;
        }
        if (args[0] == "choose") {
            if (args.size() != 3) return 4;
            HWND field = fileNameField(window);
            if (field == nullptr) {
                say("no file-name field in [" + args[1] + "]");
                return 2;
            }
            const std::wstring path = wide(args[2]);
            SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        }
        press(window, args[0] == "cancel" ? IDCANCEL : IDOK);
        if (!waitUntilGone(window, 5000)) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            ProcessWindows found;
            found.process = process;
            EnumWindows(collectDialog, reinterpret_cast<LPARAM>(&found));
            for (HWND other : found.windows) {
                if (other == window || GetDlgItem(other, messageTextId) == nullptr) continue;
                say("the dialog says: " + messageText(other));
                press(other, IDOK);
                waitUntilGone(other, 5000);
            }
            say("window [" + args[1] + "] is still open");
            return 2;
        }
        return 0;
    }
    say("usage: dialog_driver run MS | wait MS TITLE | ok TITLE | cancel TITLE | choose TITLE PATH | controls TITLE"
        " | kill TITLE | hold MS PATH | peek MS PATH | attributes PATH | error-text CODE | shortcut PATH");
    return 4;
}
