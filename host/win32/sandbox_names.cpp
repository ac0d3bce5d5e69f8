#include "host/win32/sandbox_names.h"

#include <string>

namespace kap {

bool isDeviceName(std::string_view part) {
    std::string_view stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string name(stem);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (name == device) return true;
    if (name.rfind("COM", 0) != 0 && name.rfind("LPT", 0) != 0) return false;
    const std::string_view number = std::string_view(name).substr(3);
    if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
    // The superscript digits one, two and three, in UTF-8.
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool refusedByName(std::string_view path) {
    if (path.empty()) return false;
    if (path[0] == '\\' || path[0] == '/' || path.find(':') != std::string_view::npos) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("\\/", start);
        if (isDeviceName(path.substr(start, end == std::string_view::npos ? end : end - start))) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

}  // namespace kap
