// The sandbox: final paths, and the one rule that both the confined open
// and --check's probe ask. Windows has no open beneath a folder, so a path
// is judged by where it lands: refused by its name first when opening it at
// all could touch a device or another drive, then by the final path of what
// it names (links, junctions and ".." resolved by the system), which must
// lie in the document's folder.
#include <string>

#include "host/win32/internal.h"
#include "host/win32/sandbox_names.h"

namespace kap::win32 {
namespace {

constexpr const char* outside = "outside the document's folder";

// What a judged handle is meant to be: a file the run opens, or the folder
// a new file is to be made in.
enum class Landing { file, newFileFolder };

// The rule for one open handle: a file on a disk, not a folder, whose final
// path lies in the folder; or, for a new file, a folder that is the
// document's folder or lies in it.
HostFailure judge(const Sandbox& sandbox, HANDLE entry, Landing landing) {
    if (GetFileType(entry) != FILE_TYPE_DISK) return HostFailure{true, "a device"};
    BY_HANDLE_FILE_INFORMATION info{};
    std::wstring at = finalPathOf(entry);
    if (!GetFileInformationByHandle(entry, &info) || at.empty())
        return HostFailure{true, "a file whose place cannot be told"};
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && at.back() != L'\\') at += L'\\';
    const std::wstring& inside = sandbox.finalFolder;
    const bool within = at.size() >= inside.size() && at.compare(0, inside.size(), inside) == 0 &&
                        (at.size() > inside.size() || landing == Landing::newFileFolder);
    if (!within) return HostFailure{true, outside};
    if (folder && landing == Landing::file) return HostFailure{true, "a folder"};
    return {};
}

// The rule for a path, asked before anything is opened for reading or
// writing: by its name, then by what it names. A path that names nothing
// yet is judged by the nearest folder above it that exists, where it would
// be made or its missing folders would lie: "..\gone\x" leaves the folder
// whether "gone" exists or not. A path that cannot be looked at for another
// reason is not refused: its open fails for that reason. `at` is the path
// as the sandbox opens it.
HostFailure refusal(const Sandbox& sandbox, const std::string& path, std::wstring at) {
    if (const std::string_view reason = refusalByName(path); !reason.empty())
        return HostFailure{true, std::string(reason)};
    Landing landing = Landing::file;
    HANDLE entry = openEntry(at);
    while (entry == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return {};
        while (!at.empty() && (at.back() == L'\\' || at.back() == L'/')) at.pop_back();
        at = folderOf(at);
        if (at.empty()) return {};
        landing = Landing::newFileFolder;
        entry = openEntry(at);
    }
    const HostFailure judged = judge(sandbox, entry, landing);
    CloseHandle(entry);
    return judged;
}

// The document's name in the folder it really lies in, and that folder held.
std::string holdDocumentFolder(Sandbox& sandbox, const std::string& documentPath) {
    std::wstring document = fullPath(widePath(documentPath));
    if (HANDLE file = openEntry(document); file != INVALID_HANDLE_VALUE) {
        const std::wstring final = finalPathOf(file);
        CloseHandle(file);
        if (!final.empty()) document = final;
    }
    const std::wstring folder = folderOf(document);
    if (folder.empty()) return documentPath;
    // Held with an access that takes part in sharing (attributes alone do
    // not) and without delete sharing: nobody can move or remove it now.
    sandbox.folder = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::wstring final = sandbox.folder == INVALID_HANDLE_VALUE ? std::wstring() : finalPathOf(sandbox.folder);
    if (final.empty()) {
        if (sandbox.folder != INVALID_HANDLE_VALUE) CloseHandle(sandbox.folder);
        sandbox.folder = INVALID_HANDLE_VALUE;
        return documentPath;
    }
    if (final.back() != L'\\') final += L'\\';
    sandbox.finalFolder = final;
    // The prefix would keep the system from resolving the ".." and "/" of
    // the paths put after it.
    sandbox.base = utf8Text(ordinaryPath(final));
    return utf8Text(document.substr(folder.size()));
}

}  // namespace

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

// "\\?\C:\dir\" is "C:\dir\", "\\?\UNC\server\share\" is "\\server\share\".
std::wstring ordinaryPath(const std::wstring& finalPath) {
    if (finalPath.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + finalPath.substr(7);
    if (finalPath.rfind(L"\\\\?\\", 0) == 0) return finalPath.substr(4);
    return finalPath;
}

HANDLE openEntry(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

Sandbox::~Sandbox() {
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
}

std::string enterSandbox(Sandbox& sandbox, const std::string& documentPath) {
    sandbox.entered = true;
    return holdDocumentFolder(sandbox, documentPath);
}

// The rule is asked before the open, as --check asks it, and then of every
// file the open holds, which is what counts: a name may have been swapped
// for a link in between. A file outside may be open for that moment; it is
// closed before anything is read from it or written to it.
bool openConfined(const Sandbox& sandbox, const std::string& path, OpenMode mode, FileHandle& handle) {
    if (sandbox.folder == INVALID_HANDLE_VALUE) return refuse("the document's folder could not be held");
    const std::wstring at = confinedPath(sandbox, path);
    if (const HostFailure before = refusal(sandbox, path, at); before.refused) return refuse(before.reason);
    if (!nameAllows(path, mode)) return false;
    if (!openPath(at, mode, true, handle)) return false;
    for (HANDLE held : heldFiles(handle)) {
        const HostFailure landed = judge(sandbox, held, Landing::file);
        if (landed.refused) {
            closeFile(handle);
            return refuse(landed.reason);
        }
    }
    return true;
}

HostFailure sandboxRefuses(const std::string& documentPath, const std::string& path) {
    Sandbox probe;
    holdDocumentFolder(probe, documentPath);
    if (probe.folder == INVALID_HANDLE_VALUE) return {};
    return refusal(probe, path, confinedPath(probe, path));
}

}  // namespace kap::win32
