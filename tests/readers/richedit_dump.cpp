// A test helper for Wine: it reads RTF documents with the RichEdit 2.0
// control (riched20.dll, the engine WordPad is built on) and writes down what
// the control holds, so that the reader check can compare it with the markup.
//
//   richedit_dump IN.rtf OUT.json [IN.rtf OUT.json ...]
//
// For each pair it creates a hidden RichEdit window, streams IN.rtf in as RTF
// and writes OUT.json (UTF-8):
//   {"text": "...",                      the plain text, as EM_GETTEXTEX gives it
//    "runs": [{"start": 0, "end": 12,    character positions in that text
//              "face": "Courier New", "twips": 280, "bold": true,
//              "italic": false, "underline": false, "colour": "#000000"}, ...],
//    "paragraphs": [{"start": 0, "align": 1, "page_before": false}, ...]}
// A run is a stretch of characters with one character format; a colour of
// null is the control's automatic colour. "align" is the paragraph's
// wAlignment (PFA_LEFT 1, PFA_RIGHT 2, PFA_CENTER 3, PFA_JUSTIFY 4, ...).
//
// Exit codes: 0 done, 1 a document could not be read or written, 2 the
// control could not be made, 4 wrong use.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <richedit.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text, int length) {
    if (length <= 0) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

// A JSON string of UTF-16 text: the characters RichEdit uses for its own
// marks (paragraph ends, line breaks, objects) stay visible as escapes.
std::string jsonString(const wchar_t* text, int length) {
    std::string out = "\"";
    int start = 0;
    auto flush = [&](int end) {
        out += utf8(text + start, end - start);
        start = end + 1;
    };
    for (int i = 0; i < length; ++i) {
        wchar_t c = text[i];
        if (c >= 0x20 && c != L'"' && c != L'\\') continue;
        flush(i);
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
        out += escape;
    }
    flush(length);
    return out + "\"";
}

DWORD CALLBACK readFile(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) {
    DWORD read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(cookie), buffer, static_cast<DWORD>(wanted), &read, nullptr)) return 1;
    *got = static_cast<LONG>(read);
    return 0;
}

void select(HWND edit, LONG from, LONG to) {
    CHARRANGE range{from, to};
    SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

struct CharFormat {
    std::wstring face;
    LONG twips = 0;
    bool bold = false, italic = false, underline = false, autoColour = false;
    COLORREF colour = 0;

    bool operator==(const CharFormat&) const = default;
};

CharFormat charFormatAt(HWND edit, LONG position) {
    select(edit, position, position + 1);
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    CharFormat shown;
    shown.face = format.szFaceName;
    shown.twips = format.yHeight;
    shown.bold = (format.dwEffects & CFE_BOLD) != 0;
    shown.italic = (format.dwEffects & CFE_ITALIC) != 0;
    shown.underline = (format.dwEffects & CFE_UNDERLINE) != 0;
    shown.autoColour = (format.dwEffects & CFE_AUTOCOLOR) != 0;
    shown.colour = format.crTextColor;
    return shown;
}

std::string runJson(const CharFormat& format, LONG start, LONG end) {
    char colour[16] = "null";
    if (!format.autoColour)
        std::snprintf(colour, sizeof colour, "\"#%02x%02x%02x\"", GetRValue(format.colour),
                      GetGValue(format.colour), GetBValue(format.colour));
    char numbers[200];
    std::snprintf(numbers, sizeof numbers,
                  "{\"start\": %ld, \"end\": %ld, \"twips\": %ld, \"bold\": %s, \"italic\": %s, "
                  "\"underline\": %s, \"colour\": %s, \"face\": ",
                  static_cast<long>(start), static_cast<long>(end), static_cast<long>(format.twips),
                  format.bold ? "true" : "false", format.italic ? "true" : "false",
                  format.underline ? "true" : "false", colour);
    return numbers + jsonString(format.face.data(), static_cast<int>(format.face.size())) + "}";
}

std::string paragraphJson(HWND edit, LONG start) {
    select(edit, start, start);
    PARAFORMAT2 format{};
    format.cbSize = sizeof format;
    SendMessageW(edit, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
    char line[120];
    std::snprintf(line, sizeof line, "{\"start\": %ld, \"align\": %u, \"page_before\": %s}",
                  static_cast<long>(start), static_cast<unsigned>(format.wAlignment),
                  (format.wEffects & PFE_PAGEBREAKBEFORE) != 0 ? "true" : "false");
    return line;
}

bool streamIn(HWND edit, const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(file);
    stream.pfnCallback = readFile;
    SendMessageW(edit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    CloseHandle(file);
    return stream.dwError == 0;
}

std::wstring plainText(HWND edit) {
    GETTEXTLENGTHEX length{GTL_NUMCHARS | GTL_PRECISE, 1200};
    LRESULT count = SendMessageW(edit, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
    std::vector<wchar_t> text(static_cast<std::size_t>(count) + 1, L'\0');
    GETTEXTEX get{};
    get.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    get.flags = GT_DEFAULT;
    get.codepage = 1200;
    LRESULT got = SendMessageW(edit, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                               reinterpret_cast<LPARAM>(text.data()));
    return std::wstring(text.data(), static_cast<std::size_t>(got));
}

std::string dump(HWND edit) {
    std::wstring text = plainText(edit);
    const LONG length = static_cast<LONG>(text.size());
    std::string out = "{\"text\": " + jsonString(text.data(), length) + ",\n\"runs\": [";
    LONG runStart = 0;
    CharFormat run;
    for (LONG i = 0; i <= length; ++i) {
        CharFormat here;
        if (i < length) here = charFormatAt(edit, i);
        if (i > 0 && (i == length || !(here == run))) {
            out += (runStart > 0 ? ",\n " : "\n ") + runJson(run, runStart, i);
            runStart = i;
        }
        run = here;
    }
    out += "],\n\"paragraphs\": [";
    for (LONG start = 0; start < length || start == 0;) {
        out += (start > 0 ? ",\n " : "\n ") + paragraphJson(edit, start);
        std::size_t end = text.find(L'\r', static_cast<std::size_t>(start));
        if (end == std::wstring::npos) break;
        start = static_cast<LONG>(end) + 1;
    }
    return out + "]}\n";
}

bool writeFile(const std::wstring& path, const std::string& content) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
              written == content.size();
    return CloseHandle(file) && ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: richedit_dump IN.rtf OUT.json [IN.rtf OUT.json ...]\n");
        return 4;
    }
    if (LoadLibraryW(L"riched20.dll") == nullptr) {
        std::fprintf(stderr, "riched20.dll could not be loaded (error %lu)\n", GetLastError());
        return 2;
    }
    int status = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        HWND edit = CreateWindowExW(0, RICHEDIT_CLASSW, L"", ES_MULTILINE | WS_POPUP, 0, 0, 600, 400, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        if (edit == nullptr) {
            std::fprintf(stderr, "no RichEdit window (error %lu)\n", GetLastError());
            return 2;
        }
        // The pictures' hexadecimal digits alone are far more than the
        // control's default limit of 32767 characters.
        SendMessageW(edit, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
        if (!streamIn(edit, argv[i])) {
            std::fprintf(stderr, "%ls could not be streamed in\n", argv[i]);
            status = 1;
        } else if (!writeFile(argv[i + 1], dump(edit))) {
            std::fprintf(stderr, "%ls could not be written\n", argv[i + 1]);
            status = 1;
        }
        DestroyWindow(edit);
    }
    return status;
}
