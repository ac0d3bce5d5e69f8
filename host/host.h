// The narrow door to the operating system. Everything the conversion needs of
// the platform is one field of `Host`: the dialogs and messages a user sees,
// the command line, and the handful of file operations behind the three file
// channels. A test puts its own functions in the record (a host that records
// messages, answers the dialog or fails the Nth file operation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kap {

// The arguments after the program's own name. `count` is -1 when the raw
// command line held no token at all (only the Windows splitter produces it).
struct CommandLine {
    std::int32_t count = 0;
    std::vector<std::string> arguments;
};

// Argument i counted from 0; empty text at or past the count.
std::string argument(const CommandLine& commandLine, std::int32_t i);

// The three ways a file channel opens its file.
enum class OpenMode {
    lineRead,     // read only, regular files only, never creates; cooperating writers are held off
    outputWrite,  // the output document: written beside the file and put in its place, or in place (see openFile)
    pictureRead,  // read only, regular files only, never creates; others may go on reading
};

// How the bytes of a text are to be taken: in the system's ANSI code page, as
// they are, or as UTF-8 (the lines of Unicode files, and on Windows the
// command line and the dialog's answer).
enum class TextEncoding : std::uint8_t { ansi, unicode };

// Whether a path could be opened as the output, as far as can be told
// without opening, creating or changing anything: it names a file that may be
// written, or a missing file in a folder where files may be made; or a
// folder; or a file in a folder that does not exist; or something the user
// may not write.
enum class OutputAccess : std::uint8_t { writable, folder, noFolder, denied };

// What a path names, as an open would find it (symbolic links followed):
// a regular file, a folder, a device, a FIFO or a socket, a file the kernel
// makes as it is read (/proc, /sys), something else, nothing at all, or
// what could not be told (a name too long, a loop of links, no permission).
enum class FileKind : std::uint8_t { regular, folder, device, pipe, kernel, other, missing, unknown };

// How a message looks where messages have icons: information for a run
// that went well, a warning for a file that could not be read, an error
// for a document that could not be written.
enum class MessageKind : std::uint8_t { information, warning, error };

// Why the last operation that failed failed, as the user is to read it:
// the system's own words for the error ("No such file or directory"), or,
// when the sandbox refused a path, the sandbox's reason ("outside the
// document's folder", "a device", "a folder"). Empty when nothing is known.
struct HostFailure {
    bool refused = false;
    std::string reason;
};

// One file the run could not use, and why: `path` as the run names it.
struct FileProblem {
    std::string path;
    HostFailure failure;
};

// An open platform file. Meaningful only to the host that produced it.
struct FileHandle {
    std::intptr_t value = -1;
};

// Which file an open handle is, whatever path named it. `volume` and `index`
// decide identity (device and inode, or volume serial and file index); `size`,
// the modification time and the change time tell whether its content may
// have changed since. The change time is the file system's own (POSIX
// st_ctim, Windows' ChangeTime): no program can set it back, as `touch -r`
// sets back the modification time of a file rewritten in place. The times
// are in the platform's own terms: whole units and, where the platform
// counts finer than that, the rest in the fraction (seconds and nanoseconds
// on POSIX; 100-nanosecond ticks and 0 on Windows), so no time a file system
// can hold overflows either.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t modifiedFraction = 0;
    std::int64_t changed = 0;
    std::int64_t changedFraction = 0;
};

inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.index == b.index;
}

inline bool sameContentStamp(const FileIdentity& a, const FileIdentity& b) {
    return sameFile(a, b) && a.size == b.size && a.modified == b.modified &&
           a.modifiedFraction == b.modifiedFraction && a.changed == b.changed &&
           a.changedFraction == b.changedFraction;
}

// The host's operations, each with what it promises. Every platform fills
// all of them, in this order; a test may replace any of them.
struct Host {
    // Called once, before anything else.
    std::function<void()> initHost;
    // The arguments the program was started with.
    std::function<CommandLine()> commandLineArguments;
    // A modal file choice under `title`: the chosen path, or empty text when
    // the user cancelled or the choice failed. Where it starts and what it
    // offers is the platform's business.
    std::function<std::string(const std::string& title)> selectSourceFile;
    // A message with one OK button; returns once it has been shown (and,
    // where the user must close it, closed). Cannot fail as far as the
    // caller is concerned. `text` comes first, as it is. `kind` picks its
    // icon where messages have one. `problem`, when given, names below the
    // text the file the message is about and why (on POSIX a line of its own
    // after the message, in the form "kap: PATH: REASON", or the sandbox's
    // refusal line; on Windows, in the same box, the full path the system
    // opens it by, or as written where its name alone decided, then the
    // reason, or "--sandbox refused it: REASON."). On Windows an information
    // message without a problem, after an output was committed, names on a
    // line of its own below the text where that output went, as the system
    // resolved it (the final path of the written file; the full path of a
    // device).
    std::function<void(const std::string& title, const std::string& text, MessageKind kind,
                       const FileProblem* problem)>
        showMessage;
    // A problem with a file that no message carries (a picture that cannot
    // be opened): POSIX says it on standard error as showMessage says a
    // problem; Windows, with no console to say it on, leaves it out.
    std::function<void(const FileProblem& problem)> tellProblem;
    // What --check found: one line per finding, then the summary; `worst`
    // is the kind of the worst finding (information when there is none).
    // POSIX writes them to standard error; Windows shows one message: the
    // first 30 findings, how many more there are, and the summary, with the
    // icon of `worst`.
    std::function<void(const std::vector<std::string>& findings, const std::string& summary, MessageKind worst)>
        showFindings;
    // The answer to --help or --version. False when it could not be given
    // (POSIX: standard output could not be written; Windows shows it in a
    // message, which cannot fail).
    std::function<bool(const std::string& text)> showAnswer;

    // Opens `path` (bytes, unchanged; relative to the current directory, or
    // to the document's folder once enterSandbox was called) in `mode`. On
    // success fills `handle` and returns true; on any failure returns false,
    // leaving nothing open and nothing created. What the path names is
    // looked at before it is opened: a FIFO, a device or a socket is opened
    // only where the mode takes it (an output outside the sandbox).
    //
    // outputWrite: a regular file (or a missing one) is not written where it
    // stands. The handle holds the existing file, if any, for the whole run
    // (its identity is that file's, others may only read it), while the bytes
    // go to a new file in the same folder as the final target of the path
    // (a symbolic link is followed), with the permission bits of the existing
    // file and, on POSIX, its owner and group, or those a new file gets. Only
    // `commitFile` puts the new file in the old one's place; until then the
    // path keeps the previous document, and a close without commit leaves no
    // trace of the new file. Written in place instead, as they stand (the
    // handle is then the existing file itself, written from its first byte,
    // and a cut at the end gives it the document's length): devices and
    // pipes, a file with more than one hard link (a new file would split
    // them), a file whose owner or group a new file could not take (POSIX:
    // only root may give a file away, and a group only to one it is in), and
    // a file in a folder where no new file can be made although the file
    // itself is writable.
    // A path that leads to a descriptor the process holds, however it is
    // spelt (POSIX: /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N,
    // /proc/thread-self/fd/N, /proc/PID/fd/N, //dev/stdout, a relative path
    // or a link to one: where the path goes decides, not its text), is
    // written through that descriptor, from where it stands, and never cut:
    // what the file held before stays, and what others write after follows;
    // the sandbox refuses such paths. A read-only file, a folder or a file another program
    // writes fails.
    // On Windows the new file is hidden from the start, so a killed run
    // leaves nothing a user sees; the document at the path gets the
    // previous file's attributes, or none. A name that Windows would turn
    // into something else fails before anything is opened: a device name
    // with more after it ("aux.rtf": the device) as the output, a part that
    // ends in a dot or a blank ("out.rtf.": out.rtf) as the output, and a
    // device name for reading (a serial port answers an open); a bare
    // device name ("NUL") as the output is the device.
    std::function<bool(const std::string& path, OpenMode mode, FileHandle& handle)> openFile;
    // Reads up to `size` bytes at the current position and moves past them:
    // the count read (possibly fewer than asked, which says nothing about the
    // end), 0 at the end of the file, -1 when the read failed. After -1 the
    // position is unknown.
    std::function<std::int64_t(FileHandle handle, char* data, std::size_t size)> readBlock;
    // Writes all `size` bytes at the current position and returns true, or
    // returns false; then any part of them may have reached the file, and the
    // file is no longer to be trusted.
    std::function<bool(FileHandle handle, const char* data, std::size_t size)> writeBlock;
    // The same for two runs of bytes, `first` and then `second`, as they
    // would lie side by side: the writer hands a full buffer and the long
    // piece of text that fills it over together, instead of copying the
    // piece into the buffer first. Left empty where the platform has no such
    // write; the writer then copies.
    std::function<bool(FileHandle handle, const char* first, std::size_t firstSize, const char* second,
                       std::size_t secondSize)>
        writeBlocks;
    // Moves the position to `offset` bytes from the start. After a failure
    // the position is unknown: the caller must not read or write as if it
    // had moved.
    std::function<bool(FileHandle handle, std::uint64_t offset)> seekFile;
    // Cuts a regular file to `length` bytes without moving the position;
    // anything else (a device), and an output written through a descriptor
    // the process held (/dev/stdout), is left as it is, which is no failure.
    std::function<bool(FileHandle handle, std::uint64_t length)> cutFile;
    // Whether an output handle can be cut back to nothing and written again
    // from its first byte (a cut to 0 and a seek to 0 then make it empty): a
    // new file written beside, or a regular file written in place. Not a
    // device, a pipe, or an output written through a descriptor the process
    // held, which keep what reached them. Asks only; changes nothing.
    std::function<bool(FileHandle handle)> cutsBack;
    // Makes every byte written so far reach the disk (a device or a pipe has
    // nothing to sync, which is no failure). False when the platform reported
    // an error: some of the bytes may never reach the disk, and the file is
    // no longer to be trusted.
    std::function<bool(FileHandle handle)> syncFile;
    // Ends an outputWrite handle by keeping what was written, and closes it:
    // the handle is invalid afterwards whatever the result. A file written
    // beside is closed, renamed over the final target in one step and, on
    // POSIX, its folder synced; true means the path now names the new file.
    // On false the new file is gone again and the path still names the
    // previous document (or nothing, as before) — but for a failed sync of
    // the folder after the rename: then the new document stands at the path,
    // and only a crash of the system could still bring back the previous
    // one. Where the folder refuses the rename itself (POSIX: a sticky
    // folder, such as /tmp, and a file of another user) and the existing
    // file may be written in place, the new document is copied into it
    // from its first byte, the file cut to its length and synced; true when
    // all of that succeeded, while on false the file may hold part of it, as
    // any file written in place may. A file written in place is closed;
    // false as for closeFile.
    std::function<bool(FileHandle handle)> commitFile;
    // Closes the handle, which is invalid afterwards whatever the result;
    // false when the platform reported an error (a file written in place may
    // then lack its last bytes). An outputWrite handle that was not committed
    // drops its new file: the path keeps the previous document.
    std::function<bool(FileHandle handle)> closeFile;
    // Tells which file the handle is. On failure `identity` is unspecified
    // and the handle stays open: the caller closes it.
    std::function<bool(FileHandle handle, FileIdentity& identity)> fileIdentity;
    // Why the last of the operations above that failed (in this host, on
    // any handle) failed: the call that failed, not a cleanup after it (a
    // commit that cannot rename names the rename's error, not that of
    // removing the new file). Asked right after the failure: a later
    // operation may change it.
    std::function<HostFailure()> lastFailure;

    // A text read from a file (a path, or a path shown in a message) as the
    // other operations take their texts: where the system's calls take bytes,
    // the bytes unchanged; on Windows, where they take characters, UTF-8, an
    // ANSI text converted from the system's code page as the A calls would.
    std::function<std::string(const std::string& text, TextEncoding encoding)> hostText;

    // The longest path, in bytes, that the system opens at all: a longer one
    // fails as too long, and need not be tried (a check of a document whose
    // paths are megabytes long looks no further).
    std::size_t longestPath = 4095;

    // What an open of `path` as the output would meet, looked up without
    // opening or creating it (for a check that must leave every file as it
    // is). A writable answer promises no more than that the open is allowed.
    // A name the output's open refuses by itself (on Windows "aux.rtf",
    // "out.rtf.") is denied.
    std::function<OutputAccess(const std::string& path)> outputAccess;
    // What `path` names, looked up without opening it (for a check that
    // reads nothing but regular files: opening a device can act, and reading
    // a kernel file can consume it). On Windows a device's name is a device
    // by its name alone, and only what a link leads to is opened, for its
    // attributes.
    std::function<FileKind(const std::string& path)> fileKind;
    // The sandbox, for a document from someone else: one way in, and no way
    // out but the end of the host. Confines every later openFile to the
    // folder that `documentPath` names: its folder part as given (relative
    // to the current directory), whatever the document itself turns out to
    // be. From then on a path counts from that folder, and is refused, as a
    // file that cannot be opened (lastFailure says refused, and why), when
    // it leaves the folder once ".." and symbolic links are resolved (even
    // to come back), is absolute, names a device or is anything but a
    // regular file; a missing output in the folder is still made. A device,
    // a FIFO or a socket is refused without being opened. The document
    // itself is one of those paths: a link that stays in the folder is
    // followed, one that leads out of it is refused like any other. The
    // output's new file and its rename stay in the folder, and an output
    // with more than one hard link is replaced (its other names may lie
    // outside) with what it can keep of the owner and group, never written
    // in place. Returns the path by which openFile now reaches the document
    // (its name in the folder). When the folder cannot be held, every later
    // openFile fails, as the folder's open did. On POSIX the way the run
    // resolves paths is chosen here, once: the kernel's openat2, or, where
    // the kernel has none or a seccomp filter answers for it (ENOSYS,
    // EPERM), the walk by hand. Called at most once, before any file is
    // opened.
    std::function<std::string(const std::string& documentPath)> enterSandbox;
    // Whether a run confined to the folder of `documentPath` (as enterSandbox
    // takes it) would refuse `path` (as its openFile would then take it, in
    // any mode): refused, with the reason the open would give, exactly for
    // the refusals above, also where the file could not be opened at all (a
    // FIFO without a writer, a loop of links, a name too long); not refused
    // for a path that opens in the folder or is merely missing there, and
    // when the folder cannot be held. The same rule as the confined open,
    // asked without opening anything for reading or writing; works with or
    // without the sandbox entered.
    std::function<HostFailure(const std::string& documentPath, const std::string& path)> sandboxRefuses;
};

// The host of the platform this program was built for. `argc` and `argv` are
// main's; a platform with a raw command line of its own may ignore them.
// Called first: on POSIX it puts /dev/null in the place of each standard
// descriptor the program was started without, before any file is opened.
Host platformHost(int argc, char** argv);

}  // namespace kap
