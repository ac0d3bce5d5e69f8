#include "host/memory/memory_host.h"

#include <algorithm>
#include <utility>

namespace kap {
namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

std::string folderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::vector<std::string> namesOf(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        names.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return names;
        start = slash + 1;
    }
}

// ---- Where a path leads ------------------------------------------------------

// What a path names, found as a disk's walk finds it: a name at a time from
// the folder it counts from, each folder passed through required to exist
// ("gone/../x" is missing, and so is "x.txt/", a file taken for a folder).
struct Lookup {
    enum Kind { file, folder, missing, refused } kind = missing;
    std::string name;  // in the map; for a missing file, the name it would get
    std::shared_ptr<MemoryFile> found;
    bool canMake = false;      // missing, in a folder that exists: an output may be made there
    bool throughFile = false;  // missing, for a file stands where the path needs a folder
};

// The system's calls end a path at its first NUL byte; so does this host.
Lookup lookUp(const MemoryHost& memory, const std::string& from, const std::string& text) {
    const std::string path = text.substr(0, text.find('\0'));
    Lookup result;
    if (path.empty()) return result;
    if (path[0] == '/') {
        result.kind = Lookup::refused;
        return result;
    }
    const std::vector<std::string> names = namesOf(path);
    std::string at = from;
    std::size_t depth = 0;  // folders below `from`
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (depth == 0) {
                result.kind = Lookup::refused;
                return result;
            }
            --depth;
            at = folderOf(at);
            continue;
        }
        const std::string next = joined(at, name);
        if (i + 1 < names.size()) {
            if (!folderExists(memory, next)) {
                result.throughFile = memory.files.count(next) != 0;
                return result;
            }
            at = next;
            ++depth;
            continue;
        }
        result.name = next;
        if (const auto file = memory.files.find(next); file != memory.files.end()) {
            result.kind = Lookup::file;
            result.found = file->second;
        } else {
            result.kind = folderExists(memory, next) ? Lookup::folder : Lookup::missing;
            result.canMake = result.kind == Lookup::missing;
        }
        return result;
    }
    // The last name was ".", ".." or empty: the path names the folder reached.
    result.kind = Lookup::folder;
    result.name = at;
    return result;
}

// The kinds a confined open refuses: a path out of its folder, and anything
// but a file.
bool refusedKind(const Lookup& lookup) {
    return lookup.kind == Lookup::refused || lookup.kind == Lookup::folder;
}

// ---- The operations ----------------------------------------------------------

std::shared_ptr<MemoryFile> newFile(MemoryHost& memory, std::string bytes) {
    auto file = std::make_shared<MemoryFile>();
    file->bytes = std::move(bytes);
    file->index = memory.nextIndex++;
    file->modified = ++memory.clock;
    return file;
}

FileHandle handOut(MemoryHost& memory, MemoryOpen opened) {
    const std::intptr_t value = memory.nextHandle++;
    memory.open.emplace(value, std::move(opened));
    return FileHandle{value};
}

MemoryOpen* openOf(MemoryHost& memory, FileHandle handle) {
    const auto it = memory.open.find(handle.value);
    return it == memory.open.end() ? nullptr : &it->second;
}

// Where the bytes of a handle are: the new file of an output, else the file.
MemoryFile& contentOf(MemoryOpen& opened) { return opened.fresh ? *opened.fresh : *opened.file; }

// A failure in the words the disk hosts use for it.
bool fail(MemoryHost& memory, const char* reason, bool refused = false) {
    memory.failure = HostFailure{refused, reason};
    return false;
}

constexpr const char* noSuchFile = "No such file or directory";
constexpr const char* heldElsewhere = "held open elsewhere, by this run or another program";

// Readers do not hold off readers; a file being replaced holds off all.
bool openForReading(MemoryHost& memory, const Lookup& lookup, FileHandle& handle) {
    if (lookup.kind != Lookup::file) return fail(memory, noSuchFile);
    if (lookup.found->replacing) return fail(memory, heldElsewhere);
    ++lookup.found->readers;
    handle = handOut(memory, MemoryOpen{lookup.name, lookup.found, nullptr, 0});
    return true;
}

// The output is always written beside, into a new file: no file of this
// host is a device or has a second name. A file that is being read or
// replaced is not taken.
bool openForWriting(MemoryHost& memory, const Lookup& lookup, FileHandle& handle) {
    std::shared_ptr<MemoryFile> existing;
    if (lookup.kind == Lookup::file) {
        existing = lookup.found;
        if (existing->readers > 0 || existing->replacing) return fail(memory, heldElsewhere);
        existing->replacing = true;
    } else if (!lookup.canMake) {
        return fail(memory, lookup.throughFile ? "Not a directory" : noSuchFile);
    }
    handle = handOut(memory, MemoryOpen{lookup.name, existing, newFile(memory, {}), 0});
    return true;
}

// Why a confined open refuses what it found.
const char* refusalOf(const Lookup& lookup) {
    return lookup.kind == Lookup::folder ? "a folder" : "outside the document's folder";
}

bool openFile(MemoryHost& memory, const std::string& path, OpenMode mode, FileHandle& handle) {
    if (memory.baseLost) return fail(memory, "the document's folder could not be held", true);
    const Lookup lookup = lookUp(memory, memory.base, path);
    if (refusedKind(lookup)) {
        memory.refusals.push_back(path);
        return fail(memory, refusalOf(lookup), true);
    }
    return mode == OpenMode::outputWrite ? openForWriting(memory, lookup, handle)
                                         : openForReading(memory, lookup, handle);
}

std::int64_t readBlock(MemoryHost& memory, FileHandle handle, char* data, std::size_t size) {
    MemoryOpen* opened = openOf(memory, handle);
    if (opened == nullptr) return -1;
    const std::string& bytes = contentOf(*opened).bytes;
    if (opened->position >= bytes.size()) return 0;
    const std::size_t count = std::min<std::size_t>(size, bytes.size() - opened->position);
    std::copy_n(bytes.data() + opened->position, count, data);
    opened->position += count;
    return static_cast<std::int64_t>(count);
}

// Writing past the end fills the gap with zeros, as a disk does.
bool writeBlock(MemoryHost& memory, FileHandle handle, const char* data, std::size_t size) {
    MemoryOpen* opened = openOf(memory, handle);
    if (opened == nullptr || !opened->fresh) return false;
    std::string& bytes = opened->fresh->bytes;
    if (bytes.size() < opened->position + size) bytes.resize(opened->position + size);
    std::copy_n(data, size, bytes.data() + opened->position);
    opened->position += size;
    opened->fresh->modified = ++memory.clock;
    return true;
}

bool seekFile(MemoryHost& memory, FileHandle handle, std::uint64_t offset) {
    MemoryOpen* opened = openOf(memory, handle);
    if (opened == nullptr) return false;
    opened->position = offset;
    return true;
}

bool cutFile(MemoryHost& memory, FileHandle handle, std::uint64_t length) {
    MemoryOpen* opened = openOf(memory, handle);
    if (opened == nullptr || !opened->fresh) return false;
    opened->fresh->bytes.resize(length);
    opened->fresh->modified = ++memory.clock;
    return true;
}

bool syncFile(MemoryHost& memory, FileHandle handle) { return openOf(memory, handle) != nullptr; }

// Lets go of what an open holds; the handle is gone afterwards.
void release(MemoryHost& memory, FileHandle handle) {
    MemoryOpen& opened = memory.open.at(handle.value);
    if (opened.file && opened.fresh) opened.file->replacing = false;
    if (opened.file && !opened.fresh) --opened.file->readers;
    memory.open.erase(handle.value);
}

// The new file takes the path in one step; the folder it goes to cannot
// have gone meanwhile, for nothing removes folders during a run.
bool commitFile(MemoryHost& memory, FileHandle handle) {
    MemoryOpen* opened = openOf(memory, handle);
    if (opened == nullptr) return false;
    if (opened->fresh) {
        memory.files[opened->path] = opened->fresh;
        memory.committed.push_back(opened->path);
    }
    release(memory, handle);
    return true;
}

bool closeFile(MemoryHost& memory, FileHandle handle) {
    if (openOf(memory, handle) == nullptr) return false;
    release(memory, handle);
    return true;
}

// An output being written beside is the file it will replace, or, for a
// new output, the new file itself.
bool fileIdentity(MemoryHost& memory, FileHandle handle, FileIdentity& identity) {
    MemoryOpen* opened = openOf(memory, handle);
    if (opened == nullptr) return false;
    const MemoryFile& file = opened->file ? *opened->file : *opened->fresh;
    identity.volume = 1;
    identity.index = file.index;
    identity.size = file.bytes.size();
    identity.modified = file.modified;
    identity.modifiedFraction = 0;
    // Nothing sets a memory file's time back: its clock is its change time too.
    identity.changed = file.modified;
    identity.changedFraction = 0;
    return true;
}

// Every file of the map may be written; a new one needs a folder to lie in.
// A file where a folder should be is a path that cannot be written, as a
// disk's ENOTDIR is.
OutputAccess outputAccess(const MemoryHost& memory, const std::string& path) {
    if (memory.baseLost || path.empty()) return OutputAccess::denied;
    const Lookup lookup = lookUp(memory, memory.base, path);
    switch (lookup.kind) {
        case Lookup::file: return OutputAccess::writable;
        case Lookup::folder: return OutputAccess::folder;
        case Lookup::missing:
            if (lookup.throughFile) return OutputAccess::denied;
            return lookup.canMake ? OutputAccess::writable : OutputAccess::noFolder;
        case Lookup::refused: return OutputAccess::denied;
    }
    return OutputAccess::denied;
}

// The folder the document lies in, found from the root (the "current
// directory" of this host), or false when there is none.
bool documentFolder(const MemoryHost& memory, const std::string& documentPath, std::string& folder,
                    std::string& name) {
    const std::string path = documentPath.substr(0, documentPath.find('\0'));
    const std::size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    const Lookup lookup = lookUp(memory, "", slash == std::string::npos ? "." : path.substr(0, slash + 1));
    if (lookup.kind != Lookup::folder) return false;
    folder = lookup.name;
    return true;
}

std::string enterSandbox(MemoryHost& memory, const std::string& documentPath) {
    std::string folder;
    std::string name;
    if (!documentFolder(memory, documentPath, folder, name)) {
        memory.baseLost = true;
        return documentPath;
    }
    memory.base = folder;
    return name;
}

HostFailure sandboxRefuses(const MemoryHost& memory, const std::string& documentPath, const std::string& path) {
    std::string folder;
    std::string name;
    if (!documentFolder(memory, documentPath, folder, name)) return {};
    const Lookup lookup = lookUp(memory, folder, path);
    if (!refusedKind(lookup)) return {};
    return HostFailure{true, refusalOf(lookup)};
}

// Nothing but files and folders exists here.
FileKind fileKind(const MemoryHost& memory, const std::string& path) {
    const Lookup lookup = lookUp(memory, memory.base, path);
    switch (lookup.kind) {
        case Lookup::file: return FileKind::regular;
        case Lookup::folder: return FileKind::folder;
        case Lookup::missing: return FileKind::missing;
        case Lookup::refused: return FileKind::unknown;
    }
    return FileKind::unknown;
}

}  // namespace

std::string memoryName(const std::string& path) {
    if (path.empty() || path[0] == '/') return {};
    std::vector<std::string> kept;
    for (const std::string& name : namesOf(path)) {
        if (name.empty() || name == ".") continue;
        if (name != "..") {
            kept.push_back(name);
        } else if (kept.empty()) {
            return {};
        } else {
            kept.pop_back();
        }
    }
    std::string name;
    for (const std::string& part : kept) name = joined(name, part);
    return name;
}

bool folderExists(const MemoryHost& memory, const std::string& name) {
    if (name.empty()) return true;
    const std::string inside = name + "/";
    const auto folder = memory.folders.lower_bound(name);
    if (folder != memory.folders.end() && (*folder == name || startsWith(*folder, inside))) return true;
    const auto file = memory.files.lower_bound(inside);
    return file != memory.files.end() && startsWith(file->first, inside);
}

namespace {

// No file may stand where a folder is needed: at `name` itself or above it.
bool fileAtOrAbove(const MemoryHost& memory, const std::string& name) {
    for (std::string at = name; !at.empty(); at = folderOf(at))
        if (memory.files.count(at) != 0) return true;
    return false;
}

}  // namespace

bool addFile(MemoryHost& memory, const std::string& path, std::string bytes) {
    const std::string name = memoryName(path);
    if (name.empty() || folderExists(memory, name) || fileAtOrAbove(memory, folderOf(name))) return false;
    memory.files[name] = newFile(memory, std::move(bytes));
    return true;
}

bool addFolder(MemoryHost& memory, const std::string& path) {
    const std::string name = memoryName(path);
    if (name.empty() || fileAtOrAbove(memory, name)) return false;
    memory.folders.insert(name);
    return true;
}

bool removeFile(MemoryHost& memory, const std::string& path) { return memory.files.erase(memoryName(path)) != 0; }

const std::string* fileBytes(const MemoryHost& memory, const std::string& path) {
    const auto it = memory.files.find(memoryName(path));
    return it == memory.files.end() ? nullptr : &it->second->bytes;
}

void setUpMemoryHost(MemoryHost& memory, std::vector<std::string> arguments) {
    MemoryHost* m = &memory;
    memory.commandLine.count = static_cast<std::int32_t>(arguments.size());
    memory.commandLine.arguments = std::move(arguments);
    Host& host = memory.host;
    host.initHost = [] {};
    host.commandLineArguments = [m] { return m->commandLine; };
    host.selectSourceFile = [m](const std::string& title) {
        m->dialogTitles.push_back(title);
        return m->dialogAnswer;
    };
    host.showMessage = [m](const std::string& title, const std::string& text, MessageKind kind,
                           const FileProblem* problem) {
        MemoryMessage message{title, text, kind, problem != nullptr, problem != nullptr ? *problem : FileProblem{}};
        m->messages.push_back(std::move(message));
    };
    host.tellProblem = [m](const FileProblem& problem) { m->told.push_back(problem); };
    host.showFindings = [m](const std::vector<std::string>& findings, const std::string& summary, MessageKind) {
        m->findings = findings;
        m->findings.push_back(summary);
    };
    host.showAnswer = [](const std::string&) { return true; };
    host.openFile = [m](const std::string& path, OpenMode mode, FileHandle& handle) {
        return openFile(*m, path, mode, handle);
    };
    host.readBlock = [m](FileHandle handle, char* data, std::size_t size) { return readBlock(*m, handle, data, size); };
    host.writeBlock = [m](FileHandle handle, const char* data, std::size_t size) {
        return writeBlock(*m, handle, data, size);
    };
    host.seekFile = [m](FileHandle handle, std::uint64_t offset) { return seekFile(*m, handle, offset); };
    host.cutFile = [m](FileHandle handle, std::uint64_t length) { return cutFile(*m, handle, length); };
    // Every output of this host is a new file.
    host.cutsBack = [m](FileHandle handle) {
        const MemoryOpen* opened = openOf(*m, handle);
        return opened != nullptr && opened->fresh != nullptr;
    };
    host.syncFile = [m](FileHandle handle) { return syncFile(*m, handle); };
    host.commitFile = [m](FileHandle handle) { return commitFile(*m, handle); };
    host.closeFile = [m](FileHandle handle) { return closeFile(*m, handle); };
    host.fileIdentity = [m](FileHandle handle, FileIdentity& identity) { return fileIdentity(*m, handle, identity); };
    host.lastFailure = [m] { return m->failure; };
    // Names in memory are as long as a disk's may be.
    host.longestPath = 4095;
    // Paths are the bytes they are, as on POSIX.
    host.hostText = [](const std::string& text, TextEncoding) { return text; };
    host.outputAccess = [m](const std::string& path) { return outputAccess(*m, path); };
    host.fileKind = [m](const std::string& path) { return fileKind(*m, path); };
    host.enterSandbox = [m](const std::string& documentPath) { return enterSandbox(*m, documentPath); };
    host.sandboxRefuses = [m](const std::string& documentPath, const std::string& path) {
        return sandboxRefuses(*m, documentPath, path);
    };
}

}  // namespace kap
