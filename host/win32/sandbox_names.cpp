#include "host/win32/sandbox_names.h"

#include <string>

namespace kap {
namespace {

constexpr std::string_view separators = "\\/";

// The name before any extension and the blanks before it, in capitals
// (ASCII only: the device names are ASCII but for the superscript digits).
std::string deviceStem(std::string_view part) {
    std::string_view stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string name(stem);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

bool endsInDotOrBlank(std::string_view part) {
    return part != "." && part != ".." && !part.empty() && (part.back() == '.' || part.back() == ' ');
}

}  // namespace

bool isDeviceName(std::string_view part) {
    const std::string name = deviceStem(part);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (name == device) return true;
    if (name.rfind("COM", 0) != 0 && name.rfind("LPT", 0) != 0) return false;
    const std::string_view number = std::string_view(name).substr(3);
    if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
    // The superscript digits one, two and three, in UTF-8.
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string_view refusalByName(std::string_view path) {
    if (path.empty()) return {};
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (separators.find(path[0]) != std::string_view::npos ||
        (drive && path.size() >= 3 && separators.find(path[2]) != std::string_view::npos))
        return "an absolute path";
    if (drive) return "a path on a drive";
    if (path.find(':') != std::string_view::npos) return "a stream of a file";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of(separators, start);
        if (isDeviceName(path.substr(start, end == std::string_view::npos ? end : end - start))) return "a device";
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

std::string_view lastPart(std::string_view path) {
    const std::size_t separator = path.find_last_of(separators);
    if (separator != std::string_view::npos) return path.substr(separator + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(2);
    return path;
}

std::string renamedOutput(std::string_view path) {
    const std::string_view last = lastPart(path);
    // A device's name with an extension or blanks after it; the bare name is the device.
    if (isDeviceName(last) && (last.find('.') != std::string_view::npos || last.back() == ' '))
        return "a device name: Windows would send the document to " + deviceStem(last) + ", not to a file";
    // The path as Windows would take it, each part without its dots and
    // blanks at the end.
    std::string taken;
    bool dropped = false;
    bool emptied = false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of(separators, start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (endsInDotOrBlank(part)) {
            dropped = true;
            while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
            emptied = emptied || part.empty();
        }
        taken += part;
        if (end == std::string_view::npos) break;
        taken += path[end];
        start = end + 1;
    }
    if (!dropped) return {};
    const std::string because = "a name that ends in a dot or a blank, which Windows drops";
    return emptied ? because : because + ": the document would be written to " + taken;
}

}  // namespace kap
