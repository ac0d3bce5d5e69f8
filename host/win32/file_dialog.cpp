/*
 * Works out, as plain bytes, the folder and file name a dialog starts with and its NUL-separated
 * filter; a name that cannot stand alone is dropped while its folder stays.
 */
#include "host/win32/file_dialog.h"

#include <algorithm>

namespace kap {

DialogStart splitDefaultPath(const std::string& defaultPath) {
    DialogStart start;
    if (defaultPath.empty()) return start;
    start.hasInitialDirectory = true;
    const std::size_t slash = defaultPath.rfind('\\');
    if (slash != std::string::npos && slash != 0) {
        start.initialDirectory = defaultPath.substr(0, slash);
        start.fileName = defaultPath.substr(slash + 1, pathBufferSize - 1);
    } else {
        start.fileName = defaultPath.substr(0, pathBufferSize - 1);
    }
    // "\a.txt" has its only backslash first, so it arrives here whole and is cleared, leaving both
    // texts empty.
    if (!isPlainFileName(start.fileName)) start.fileName.clear();
    return start;
}

bool isPlainFileName(std::string_view name) {
    if (name.empty()) return false;
    constexpr std::string_view forbidden = "\"*/:<>?\\|";
    return std::none_of(name.begin(), name.end(), [&](char c) {
        // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative and refuse
        // them as control bytes.
        return static_cast<unsigned char>(c) < 32 || forbidden.find(c) != std::string_view::npos;
    });
}

std::string buildFilter(const std::string& pattern) {
    std::string filter = pattern;
    std::replace(filter.begin(), filter.end(), '|', '\0');
    filter.append(3, '\0');
    return filter;
}

}  // namespace kap
