// The output written beside and put in place: a new, hidden file in the
// output's folder takes the bytes, and only the commit renames it over the
// existing file in one step, so the path names the previous document until
// the new one is whole. A killed run leaves the hidden file, which nobody
// sees; a closed, uncommitted one removes it.
#include <string>
#include <vector>

#include "host/win32/internal.h"

namespace kap::win32 {
namespace {

// An output of the run: the file that takes the bytes, and, when that is a
// new file beside the target, the existing target, held for the whole run
// (none for a new output).
struct Output {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE target = INVALID_HANDLE_VALUE;
    std::wstring newPath;     // the new file; empty when the output is written in place
    std::wstring targetPath;  // the output's full path
};

std::vector<Output> outputs;
std::wstring committedOutput;

Output* outputOf(FileHandle handle) {
    for (Output& output : outputs)
        if (output.file == win32Handle(handle)) return &output;
    return nullptr;
}

// Takes the record out of the list: the handle is done with either way.
Output take(Output& found) {
    const Output output = found;
    outputs.erase(outputs.begin() + (&found - outputs.data()));
    return output;
}

bool keep(const Output& output, FileHandle& handle) {
    handle = fileHandle(output.file);
    outputs.push_back(output);
    return true;
}

enum class Beside { made, impossible, failed };

// A new file beside the target under a name of its own, that nobody else may
// open while it is written, hidden from the start so that a killed run leaves
// nothing a user sees. `impossible` when the folder takes no new file.
Beside makeBeside(Output& output) {
    static unsigned counter = 0;
    const std::wstring folder = folderOf(output.targetPath);
    DWORD error = ERROR_PATH_NOT_FOUND;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path = folder + L".kap-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++counter) + L".tmp";
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            output.file = file;
            output.newPath = path;
            return Beside::made;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    failWith(error);
    return error == ERROR_ACCESS_DENIED ? Beside::impossible : Beside::failed;
}

// The attributes a user set on the existing file (hidden, system, archive,
// not indexed) go over to the new one, which loses its own hidden mark, so
// the document at the path looks as the previous one did; a new output gets
// none. ReplaceFileW does not carry them over everywhere (Wine's does not).
bool takeOverAttributes(const Output& output) {
    DWORD attributes = 0;
    if (output.target != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(output.target, &info))
            attributes = info.dwFileAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    }
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(output.file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Where a committed output went: the final path of the file now at the
// path, or, for a device (NUL), its full path: whatever stands behind a
// device's name (Wine's is a file of its own) is not where a user looks.
std::wstring whereItWent(const std::wstring& path, HANDLE file) {
    std::wstring final;
    if (file != INVALID_HANDLE_VALUE) {
        if (GetFileType(file) == FILE_TYPE_DISK) final = finalPathOf(file);
    } else if (HANDLE entry = openEntry(path); entry != INVALID_HANDLE_VALUE) {
        final = finalPathOf(entry);
        CloseHandle(entry);
    }
    return final.empty() ? path : ordinaryPath(final);
}

}  // namespace

// The existing output is held for the whole run: others may read it
// meanwhile but not write, and it cannot be opened on a file another
// handle of ours writes or reads without sharing. A disk file with one name
// is replaced; a device (NUL, CON), a file with more than one hard link, or
// one in a folder that takes no new file is written in place. In the
// sandbox a file with more than one name is replaced too, and never written
// in place: its other names may lie outside.
bool openForWriting(const std::wstring& path, bool confined, FileHandle& handle) {
    Output output;
    output.targetPath = fullPath(path);
    HANDLE target = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return failWith(error);
        return makeBeside(output) == Beside::made && keep(output, handle);
    }
    if (GetFileType(target) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(target, &info)) {
            failWith(GetLastError());
            CloseHandle(target);
            return false;
        }
        if (info.nNumberOfLinks == 1 || confined) {
            switch (makeBeside(output)) {
                case Beside::made: output.target = target; return keep(output, handle);
                case Beside::impossible:
                    if (info.nNumberOfLinks == 1) break;
                    CloseHandle(target);
                    return false;
                case Beside::failed: CloseHandle(target); return false;
            }
        }
    }
    output.file = target;
    return keep(output, handle);
}

// The new file is closed (an error still counts) and takes the target's
// place: ReplaceFileW keeps the old file's security, and a new output is
// moved there, written through to the disk. The held target is let go
// first, as nothing may hold the files being swapped. Every failure is
// noted before the new file is removed, so the run names the call that
// failed, not the cleanup.
bool commitFile(FileHandle handle) {
    Output* found = outputOf(handle);
    if (found == nullptr) return CloseHandle(win32Handle(handle)) != 0 || failWith(GetLastError());
    const Output output = take(*found);
    if (output.newPath.empty()) {
        const std::wstring went = whereItWent(output.targetPath, output.file);
        if (!CloseHandle(output.file)) return failWith(GetLastError());
        committedOutput = went;
        return true;
    }
    DWORD error = 0;
    if (!takeOverAttributes(output)) error = GetLastError();
    if (!CloseHandle(output.file) && error == 0) error = GetLastError();
    const bool existed = output.target != INVALID_HANDLE_VALUE;
    if (existed) CloseHandle(output.target);
    if (error == 0) {
        const bool moved =
            existed ? ReplaceFileW(output.targetPath.c_str(), output.newPath.c_str(), nullptr,
                                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                    : MoveFileExW(output.newPath.c_str(), output.targetPath.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (!moved) error = GetLastError();
    }
    if (error != 0) {
        failWith(error);
        DeleteFileW(output.newPath.c_str());
        return false;
    }
    committedOutput = whereItWent(output.targetPath, INVALID_HANDLE_VALUE);
    return true;
}

// A new file that was not committed is removed again.
bool closeFile(FileHandle handle) {
    Output* found = outputOf(handle);
    if (found == nullptr) return CloseHandle(win32Handle(handle)) != 0 || failWith(GetLastError());
    const Output output = take(*found);
    const bool closed = CloseHandle(output.file) != 0;
    const DWORD error = closed ? 0 : GetLastError();
    if (output.target != INVALID_HANDLE_VALUE) CloseHandle(output.target);
    if (!output.newPath.empty()) DeleteFileW(output.newPath.c_str());
    return closed || failWith(error);
}

HANDLE identityHandle(FileHandle handle) {
    const Output* output = outputOf(handle);
    if (output != nullptr && output->target != INVALID_HANDLE_VALUE) return output->target;
    return win32Handle(handle);
}

std::vector<HANDLE> heldFiles(FileHandle handle) {
    const Output* output = outputOf(handle);
    if (output == nullptr || output->target == INVALID_HANDLE_VALUE) return {win32Handle(handle)};
    return {output->target, output->file};
}

std::wstring takeCommittedOutput() {
    std::wstring taken;
    taken.swap(committedOutput);
    return taken;
}

}  // namespace kap::win32
