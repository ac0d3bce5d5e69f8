// A test helper for Wine: it plays the user of kap.exe. It finds KAP's
// dialogs and message boxes by their titles and answers them with window
// messages, which is steadier than synthetic key presses and clicks.
//
//   dialog_driver run MS        starts the raw command line in KAP_COMMAND_LINE,
//                               answers every message box of that process with
//                               OK, prints "TITLE: TEXT" for each and then
//                               "exit N"; a dialog it did not expect is
//                               cancelled and reported.
//   dialog_driver wait MS TITLE waits until a window with exactly TITLE is
//                               visible; prints "TITLE: TEXT" for a message box.
//   dialog_driver ok TITLE      presses OK in it (closing a message box).
//   dialog_driver cancel TITLE  presses Cancel in it.
//   dialog_driver choose TITLE PATH
//                               types PATH as the file name and presses OK.
//   dialog_driver controls TITLE
//                               lists its child windows, to see why a step failed.
//   dialog_driver hold MS PATH  opens PATH sharing nothing with anyone, prints
//                               "held", keeps it open for MS milliseconds.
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

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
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
                say(windowText(window) + ": " + messageText(window));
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
        if (GetDlgItem(window, messageTextId) != nullptr) say(windowText(window) + ": " + messageText(window));
        return 0;
    }
    if (args.size() == 3 && args[0] == "hold") {
        HANDLE file = CreateFileA(args[2].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            say("cannot open " + args[2]);
            return 2;
        }
        say("held");
        Sleep(std::strtoul(args[1].c_str(), nullptr, 10));
        CloseHandle(file);
        return 0;
    }
    if (args.size() >= 2 && (args[0] == "ok" || args[0] == "cancel" || args[0] == "choose" || args[0] == "controls")) {
        HWND window = waitForWindow(args[1], 5000);
        if (window == nullptr) {
            say("no window titled [" + args[1] + "]");
            return 2;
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
            say("window [" + args[1] + "] is still open");
            return 2;
        }
        return 0;
    }
    say("usage: dialog_driver run MS | wait MS TITLE | ok TITLE | cancel TITLE | choose TITLE PATH | controls TITLE"
        " | hold MS PATH");
    return 4;
}
