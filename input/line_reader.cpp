#include "input/line_reader.h"

#include <algorithm>

#include "input/file_scan.h"
#include "input/line_scan.h"

namespace kap {
namespace {

constexpr std::size_t maxCheckpoints = 8;

FileChannel& channel(LineReader& reader) { return reader.channels->line; }
ByteWindow& window(LineReader& reader) { return reader.lines.window; }

// Whether the line channel holds the file opened by `path`.
bool holds(LineReader& reader, const std::string& path) {
    return channel(reader).isOpen && equalBytes(channel(reader).path, path);
}

// A loss the reader finds itself; the place reached in that file is not
// worth coming back to, and the file ends there for the reader.
void lose(LineReader& reader, FileLossKind kind, HostFailure failure = {}) {
    loseFile(reader.losses, kind, channel(reader).path, std::move(failure));
    reader.keepPlace = false;
    window(reader).atEnd = true;
    window(reader).next = window(reader).filled;
}

void startLines(LineReader& reader, FileEncoding encoding) {
    reader.linesTaken = 0;
    reader.keepPlace = true;
    reader.lines.encoding = encoding;
    reader.lines.inLine = false;
    // Set again at every open, so a reader moved since still points at its own.
    window(reader).losses = &reader.losses;
    window(reader).bytes = window(reader).buffer.data();
    window(reader).failed = false;
    window(reader).check = nullptr;
    restartWindow(window(reader), 0);
}

void rememberPlace(LineReader& reader) {
    if (!channel(reader).isOpen || reader.linesTaken == 0 || !reader.keepPlace || window(reader).failed) return;
    LineCheckpoint mark{channel(reader).path, channel(reader).identity, reader.linesTaken,
                        windowPosition(window(reader))};
    for (auto it = reader.checkpoints.begin(); it != reader.checkpoints.end(); ++it) {
        if (it->path == mark.path) {
            reader.checkpoints.erase(it);
            break;
        }
    }
    if (reader.checkpoints.size() == maxCheckpoints) reader.checkpoints.erase(reader.checkpoints.begin());
    reader.checkpoints.push_back(std::move(mark));
}

// Gives up the channel's file, remembering where reading stood in it. What
// was read of it is held to the file as it was opened.
void release(LineReader& reader) {
    finishLine(reader.lines);
    if (!readEndsUnchanged(*reader.channels, channel(reader), reader.losses)) reader.keepPlace = false;
    rememberPlace(reader);
    closeChannel(*reader.channels, channel(reader));
    startLines(reader, FileEncoding::ansi);
}

bool openRaw(LineReader& reader, const std::string& path) {
    release(reader);
    if (!openChannel(*reader.channels, channel(reader), path)) return false;
    window(reader).readLimit = lineReadSizeFor(channel(reader).identity.size);
    // The guessed file's bytes are checked whichever read brings them first.
    if (reader.guess.active && equalBytes(reader.guess.path, path))
        window(reader).check = &reader.guess.check;
    else if (reader.copy.guessing && equalBytes(reader.copy.path, path))
        window(reader).check = &reader.copy.check;
    return true;
}

KnownFile& rememberFile(LineReader& reader, const FileScan& scan, std::int32_t lines = -1) {
    const std::string& path = channel(reader).path;
    forgetFile(reader.kept, path);
    KnownFile& known = reader.knownFiles[path];
    // A file held through the run stays held when it is read again whole.
    const bool throughRun = known.throughRun;
    known = KnownFile{channel(reader).identity, scan.encoding, scan.wellFormedUtf8, lines, -1, false, throughRun};
    if (reader.guess.active && equalBytes(reader.guess.path, path) && !scan.wellFormedUtf8)
        reader.guess.check.utf8.wellFormed = false;
    return known;
}

KnownFile* knownFile(LineReader& reader) { return knownFile(reader.knownFiles, channel(reader).path); }

KnownFile* unchangedFile(LineReader& reader) {
    return unchangedFile(reader.knownFiles, channel(reader).path, channel(reader).identity);
}

// Opens `path` for taking lines from its first one on. A file that was never
// looked at is looked at whole first, so its encoding is always decided from
// all of it. One that changed since it was counted is another document than
// the one the run set out to read: it is lost, and it gives no lines.
bool openFresh(LineReader& reader, const std::string& path) {
    if (!openRaw(reader, path)) return false;
    FileEncoding encoding = FileEncoding::ansi;
    if (const KnownFile* known = unchangedFile(reader)) {
        encoding = known->encoding;
    } else if (const KnownFile* counted = knownFile(reader);
               counted != nullptr && (counted->lines >= 0 || counted->throughRun)) {
        lose(reader, FileLossKind::changedWhileRead);
        return true;
    } else {
        const FileScan scan = scanFile(window(reader));
        encoding = scan.encoding;
        rememberFile(reader, scan);
        if (!openRaw(reader, path)) return false;
    }
    reader.lines.encoding = encoding;
    // Past the mark; a failed move leaves the file with no lines for the run.
    if (const std::uint64_t start = byteOrderMarkLength(encoding); start > 0 && !moveWindow(window(reader), start))
        reader.keepPlace = false;
    return true;
}

// Makes the channel hold `path` with fewer than n lines consumed.
bool positionBefore(LineReader& reader, const std::string& path, std::int32_t n) {
    finishLine(reader.lines);
    if (reader.linesTaken < n && holds(reader, path)) return true;
    if (!openFresh(reader, path)) return false;
    for (const LineCheckpoint& mark : reader.checkpoints) {
        if (mark.path != path || mark.linesTaken >= n) continue;
        if (!unchangedSince(mark.identity, channel(reader).identity)) continue;
        // A place it cannot go back to is read to from the start again.
        if (moveWindow(window(reader), mark.offset, false))
            reader.linesTaken = mark.linesTaken;
        else if (!openFresh(reader, path))
            return false;
        break;
    }
    return true;
}

// Line n of a file known to end before it, at line `endsAt`: no need to
// open it to find out again.
bool knownToEndBefore(LineReader& reader, const std::string& path, std::int32_t n) {
    if (holds(reader, path)) return false;
    const KnownFile* known = knownFile(reader.knownFiles, path);
    return known != nullptr && known->endsAt >= 0 && n > known->endsAt;
}

// Stands the reader at the start of line n; false when the file has no line
// n or cannot be opened, and then the channel holds nothing.
bool reachLine(LineReader& reader, const std::string& path, std::int32_t n) {
    if (n < 1 || knownToEndBefore(reader, path, n)) {
        release(reader);
        return false;
    }
    if (!positionBefore(reader, path, n)) {
        // A file counted before that can no longer be opened is lost to the
        // run, as one cut short is.
        // One read without a count is held to the file through the run.
        if (KnownFile* counted = knownFile(reader.knownFiles, path);
            counted != nullptr && (n <= counted->lines || (counted->lines < 0 && counted->throughRun))) {
            loseFile(reader.losses, FileLossKind::notOpenedAgain, path, reader.channels->openFailure);
            counted->endsAt = 0;
        }
        return false;
    }
    while (reader.linesTaken < n - 1) {
        if (!hasByte(window(reader))) break;
        ++reader.linesTaken;
        takeLine(reader.lines, nullptr);
    }
    if (reader.linesTaken < n - 1 || !hasByte(window(reader))) {
        // A file that ends before the lines it was counted with turned out
        // shorter while the run read it.
        if (KnownFile* known = knownFile(reader); known != nullptr) {
            if (n <= known->lines && reader.keepPlace && !window(reader).failed)
                lose(reader, FileLossKind::shorterThanCounted);
            if (unchangedSince(known->identity, channel(reader).identity)) known->endsAt = reader.linesTaken;
        }
        release(reader);
        return false;
    }
    ++reader.linesTaken;
    return true;
}

// Line n into `line` (when not null); false when the file has no line n or
// cannot be opened, and then the channel holds nothing.
bool fetchLine(LineReader& reader, const std::string& path, std::int32_t n, std::string* line) {
    if (!reachLine(reader, path, n)) return false;
    takeLine(reader.lines, line);
    return true;
}

// Whether the file kept for `path` is still the file it was: a look at it,
// beside the line channel's file. Closed again at once.
bool stillKept(LineReader& reader, const std::string& path, const KnownFile& known, bool& opened) {
    FileChannels& channels = *reader.channels;
    opened = openToLook(channels, reader.kept.look, path);
    const bool same = opened && unchangedSince(known.identity, reader.kept.look.identity);
    closeChannel(channels, reader.kept.look);
    return same;
}

// A file kept since its last count: a look at it tells whether it is still
// that file, and the line channel keeps what it holds. True with its count,
// or with none when it cannot be opened to look; false when it is not kept,
// or is no longer the file kept.
bool countOfKept(LineReader& reader, const std::string& path, std::optional<std::int32_t>& count) {
    const KnownFile* found = knownFile(reader.knownFiles, path);
    if (found == nullptr || keptFile(reader, path) == nullptr) return false;
    bool opened = false;
    const bool same = stillKept(reader, path, *found, opened);
    count = std::nullopt;
    if (!opened) return true;
    if (!same) return false;
    count = found->lines;
    return true;
}

// The count of the file the line channel has just opened, of a file to be
// copied or not. One to be copied is kept whole in memory when it is small
// enough.
std::int32_t countOpened(LineReader& reader, const std::string& path, bool toCopy) {
    KnownFile* known = unchangedFile(reader);
    // The source is read as it was counted from the first line of the run
    // to the last: counted again changed (it includes itself), it is lost.
    if (KnownFile* counted = knownFile(reader); known == nullptr && counted != nullptr && counted->throughRun) {
        lose(reader, FileLossKind::changedWhileRead);
        const std::int32_t lines = counted->lines;
        release(reader);
        return lines;
    }
    // A file to be copied is kept the second time it is named, unchanged:
    // one named once is copied as it is read, without the cost of a copy in
    // memory that nothing would use again.
    const std::uint64_t size = channel(reader).identity.size;
    const bool keep = toCopy && known != nullptr && known->namedToCopy && mayKeep(reader.kept, size);
    const bool kept = keptFile(reader, path) != nullptr;
    // A file counted before and unchanged since (an \include of the same
    // file again) is not read again, unless it is to be kept now (the
    // source, counted as the run began, is kept like any other file once it
    // includes itself again).
    if (known && known->lines >= 0 && !(toCopy && (kept || (keep && !isUtf16(known->encoding))))) {
        if (toCopy) known->namedToCopy = true;
        const std::int32_t lines = known->lines;
        release(reader);
        return lines;
    }
    std::string bytes;
    if (keep) bytes.reserve(static_cast<std::size_t>(size));
    const FileScan scan = scanFile(window(reader), keep ? &bytes : nullptr);
    const bool readWhole = reader.keepPlace && !window(reader).failed;
    KnownFile& counted = rememberFile(reader, scan, readWhole ? scan.lines : -1);
    counted.namedToCopy = toCopy;
    // Kept only when the count read exactly the file it stat'ed.
    if (keep && readWhole && !isUtf16(scan.encoding) && bytes.size() + byteOrderMarkLength(scan.encoding) == size)
        keepFile(reader.kept, path, std::move(bytes), scan.encoding);
    reader.keepPlace = false;  // the end of a count is no place to read lines from
    release(reader);
    return scan.lines;
}

std::optional<std::int32_t> countFile(LineReader& reader, const std::string& path, bool toCopy) {
    if (std::optional<std::int32_t> count; toCopy && countOfKept(reader, path, count)) return count;
    if (!openRaw(reader, path)) return std::nullopt;
    return countOpened(reader, path, toCopy);
}

// The copy of the file the line channel has just opened begins, in
// `encoding`, at its first line (past the mark, which the window holds).
void startCopy(LineReader& reader, const std::string& path, FileEncoding encoding, bool guessing) {
    reader.lines.encoding = encoding;
    window(reader).next += static_cast<std::size_t>(byteOrderMarkLength(encoding));
    CopyGuess& copy = reader.copy;
    copy.reading = true;
    copy.guessing = guessing;
    copy.path = path;
    copy.identity = channel(reader).identity;
    copy.lossesBefore = reader.losses.count;
    window(reader).check = guessing ? &copy.check : nullptr;
}

}  // namespace

std::optional<CopyRead> openToCopy(LineReader& reader, const std::string& path, bool mayGuess) {
    reader.copy.reading = false;
    reader.copy.guessing = false;
    if (std::optional<std::int32_t> count; countOfKept(reader, path, count)) {
        if (!count) return std::nullopt;
        return CopyRead{false, *count};
    }
    if (!openRaw(reader, path)) return std::nullopt;
    const FileIdentity& identity = channel(reader).identity;
    const KnownFile* known = unchangedFile(reader);
    const KnownFile* counted = knownFile(reader);
    // A file whose guess failed, named again unchanged for the first time
    // since, is read as ANSI straight away.
    if (known != nullptr && known->lines < 0 && !known->namedToCopy && !known->throughRun &&
        unchangedFile(reader.copy.foundAnsi, path, identity) != nullptr) {
        startCopy(reader, path, FileEncoding::ansi, false);
        return CopyRead{true, 0};
    }
    // A file the run has not seen as it is now: its mark, or the guess,
    // decides as its bytes pass. The source, held to its count through the
    // run, is counted again to be found changed.
    if (known == nullptr && (counted == nullptr || !counted->throughRun) && mayGuess && reader.copy.allowed) {
        // Its first bytes, as many as the buffer holds, tell the mark, a
        // byte that is not UTF-8 there, or all of a short file.
        ByteWindow& bytes = window(reader);
        const ReadCheck& check = reader.copy.check;
        reader.copy.check = ReadCheck{};
        bytes.check = &reader.copy.check;
        ensureBytes(bytes, bytes.buffer.size());
        bytes.check = nullptr;
        const ByteOrderMark mark = findByteOrderMark(windowData(bytes), windowAvailable(bytes));
        const bool whole = bytes.atEnd && !bytes.failed;
        FileEncoding encoding = mark.encoding;
        bool guessing = false;
        bool wellFormedUtf8 = false;
        if (mark.length == 0 && windowAvailable(bytes) > 0) {
            if (!check.utf8.wellFormed) {
                encoding = FileEncoding::ansi;
            } else if (whole) {
                encoding = isUtf8(check.utf8) ? FileEncoding::utf8 : FileEncoding::ansi;
                wellFormedUtf8 = endsWellFormed(check.utf8);
            } else {
                encoding = FileEncoding::utf8;
                guessing = true;
            }
        }
        forgetFile(reader.kept, path);
        reader.knownFiles[path] = KnownFile{identity, encoding, wellFormedUtf8, -1, -1, false, false};
        startCopy(reader, path, encoding, guessing);
        return CopyRead{true, 0};
    }
    return CopyRead{false, countOpened(reader, path, true)};
}

void endCopy(LineReader& reader) {
    CopyGuess& copy = reader.copy;
    if (!copy.reading) return;
    copy.reading = false;
    const bool guessing = copy.guessing;
    copy.guessing = false;
    // A copy its guess stopped is given up where it stands.
    if (holds(reader, copy.path)) {
        reader.lines.inLine = false;
        reader.keepPlace = false;
        release(reader);
    }
    KnownFile* known = knownFile(reader.knownFiles, copy.path);
    if (known == nullptr || !unchangedSince(known->identity, copy.identity)) return;
    const bool lost = reader.losses.count != copy.lossesBefore;
    const bool whole = known->endsAt >= 0 && !lost;
    if (guessing) {
        const Utf8Check& utf8 = copy.check.utf8;
        // A run that lost a file keeps no document, and does not start over.
        if (!anyLost(reader.losses) && (checkFailed(copy.check) || (whole && utf8.continuationsLeft != 0))) {
            copy.failed = true;
            *known = KnownFile{copy.identity, FileEncoding::ansi, false, -1, -1, false, false};
            copy.foundAnsi[copy.path] = *known;
            return;
        }
        known->encoding = isUtf8(utf8) ? FileEncoding::utf8 : FileEncoding::ansi;
        known->wellFormedUtf8 = endsWellFormed(utf8);
    }
    known->lines = whole ? known->endsAt : -1;
    known->endsAt = -1;
    known->namedToCopy = true;
}

LineReader makeLineReader(FileChannels& channels) {
    LineReader reader;
    reader.channels = &channels;
    reader.lines.window = makeChannelWindow(channels, channels.line, reader.losses, lineReadSize);
    return reader;
}

std::optional<std::int32_t> countLines(LineReader& reader, const std::string& path) {
    return countFile(reader, path, false);
}

std::optional<std::int32_t> countLinesToCopy(LineReader& reader, const std::string& path) {
    return countFile(reader, path, true);
}

void holdThroughRun(LineReader& reader, const std::string& path) {
    if (KnownFile* known = knownFile(reader.knownFiles, path); known != nullptr && known->lines >= 0)
        known->throughRun = true;
}

std::optional<FirstLook> lookAtStart(LineReader& reader, const std::string& path, std::size_t size) {
    reader.guess = EncodingGuess{};
    if (!openRaw(reader, path)) return std::nullopt;
    ByteWindow& bytes = window(reader);
    reader.guess.path = path;
    reader.guess.identity = channel(reader).identity;
    bytes.check = &reader.guess.check;
    ensureBytes(bytes, std::min(size, bytes.buffer.size()));
    bytes.check = nullptr;
    FirstLook look;
    const ByteOrderMark mark = findByteOrderMark(windowData(bytes), windowAvailable(bytes));
    look.mark = mark.encoding;
    look.bytes = std::string_view(windowData(bytes) + mark.length, windowAvailable(bytes) - mark.length);
    look.whole = bytes.atEnd && !bytes.failed;
    look.utf8 = reader.guess.check.utf8;
    return look;
}

void readFromLook(LineReader& reader, FileEncoding encoding, bool guessing) {
    KnownFile& known = reader.knownFiles[channel(reader).path];
    known = KnownFile{reader.guess.identity, encoding, false, -1, -1, false, true};
    reader.lines.encoding = encoding;
    window(reader).next = byteOrderMarkLength(encoding);
    reader.guess.active = guessing;
    if (guessing)
        window(reader).check = &reader.guess.check;
    else
        reader.guess.check = ReadCheck{};
}

void dropLook(LineReader& reader) {
    reader.guess = EncodingGuess{};
    reader.keepPlace = false;
    release(reader);
}

namespace {

// Keeps nothing, but the limits of keeping and the count of keepings.
void forgetKept(LineReader& reader) {
    KeptFiles kept;
    kept.limit = reader.kept.limit;
    kept.budget = reader.kept.budget;
    kept.keepings = reader.kept.keepings;
    reader.kept = std::move(kept);
}

// The run starts over: the copied files found ANSI are known so, and no
// copy is guessed from then on.
void knowFoundAnsi(LineReader& reader) {
    CopyGuess& copy = reader.copy;
    for (const auto& [path, file] : copy.foundAnsi) reader.knownFiles[path] = file;
    copy.reading = false;
    copy.guessing = false;
    copy.failed = false;
    copy.allowed = false;
}

// Forgets everything but the losses and the limits of keeping, and reads
// `path` from its first line again, as the file the look found, in
// `encoding` (or, without one, looked at whole first).
void readAgain(LineReader& reader, std::optional<FileEncoding> encoding) {
    reader.keepPlace = false;
    release(reader);
    const EncodingGuess guess = std::move(reader.guess);
    reader.guess = EncodingGuess{};
    reader.checkpoints.clear();
    reader.knownFiles.clear();
    forgetKept(reader);
    knowFoundAnsi(reader);
    if (encoding) reader.knownFiles[guess.path] = KnownFile{guess.identity, *encoding, false, -1, -1, false, true};
}

}  // namespace

FileEncoding settleGuess(LineReader& reader) {
    // Every block is checked as it is read; a file the channel gave up at
    // its end was checked to its end.
    ByteWindow& bytes = window(reader);
    if (holds(reader, reader.guess.path))
        while (hasByte(bytes)) bytes.next = bytes.filled;
    const FileEncoding encoding =
        !checkFailed(reader.guess.check) && isUtf8(reader.guess.check.utf8) ? FileEncoding::utf8 : FileEncoding::ansi;
    readAgain(reader, encoding);
    return encoding;
}

bool readAgainAsAnsi(LineReader& reader) {
    const bool told = !reader.guess.check.skipped;
    readAgain(reader, told ? std::optional<FileEncoding>(FileEncoding::ansi) : std::nullopt);
    return told;
}

void readOnAsAnsi(LineReader& reader) {
    // Known so from the walk's start too: a copy that starts the run over
    // goes back to what was known then, and the source is ANSI all the same.
    for (KnownFiles* files : {&reader.knownFiles, &reader.knownAtStart}) {
        if (KnownFile* known = knownFile(*files, reader.guess.path)) {
            known->encoding = FileEncoding::ansi;
            known->wellFormedUtf8 = false;
        }
    }
    if (holds(reader, reader.guess.path)) {
        reader.lines.encoding = FileEncoding::ansi;
        window(reader).check = nullptr;
    }
    reader.guess = EncodingGuess{};
}

void noteWalkStart(LineReader& reader) { reader.knownAtStart = reader.knownFiles; }

void readAgainKnowingCopies(LineReader& reader) {
    reader.keepPlace = false;
    release(reader);
    reader.checkpoints.clear();
    reader.knownFiles = reader.knownAtStart;
    forgetKept(reader);
    knowFoundAnsi(reader);
}

void endReading(LineReader& reader) { release(reader); }

const KeptFile* keptFile(const LineReader& reader, const std::string& path) { return keptFile(reader.kept, path); }

bool wasWellFormedUtf8(const LineReader& reader, const std::string& path) {
    const KnownFile* known = knownFile(reader.knownFiles, path);
    return known != nullptr && known->wellFormedUtf8;
}

std::optional<FileEncoding> encodingOf(const LineReader& reader, const std::string& path) {
    const KnownFile* known = knownFile(reader.knownFiles, path);
    if (known == nullptr) return std::nullopt;
    return known->encoding;
}

bool beginLine(LineReader& reader, const std::string& path, std::int32_t n, std::size_t minimum, LinePiece& piece) {
    // The common case, the next line of the file the channel holds, with
    // bytes in the buffer: straight to it.
    if (!reader.lines.inLine && reader.linesTaken == n - 1 && windowAvailable(window(reader)) > 0 &&
        holds(reader, path)) {
        ++reader.linesTaken;
        takePiece(reader.lines, minimum, piece);
        return true;
    }
    piece = LinePiece{};
    if (!reachLine(reader, path, n)) return false;
    takePiece(reader.lines, minimum, piece);
    return true;
}

std::string readLine(LineReader& reader, const std::string& path, std::int32_t n) {
    std::string line;
    readLine(reader, path, n, line);
    return line;
}

bool readLine(LineReader& reader, const std::string& path, std::int32_t n, std::string& line) {
    line.clear();
    if (fetchLine(reader, path, n, &line)) return true;
    line.clear();
    return false;
}

std::int32_t findLine(LineReader& reader, const std::string& path, const std::string& text,
                      std::int32_t first, std::int32_t last) {
    // Below 1 there are no lines to find.
    if (first < 1) first = 1;
    if (first > last) return 0;
    std::string line;
    for (std::int64_t a = first; a <= last; ++a) {
        line.clear();
        if (!fetchLine(reader, path, static_cast<std::int32_t>(a), &line)) {
            // Past the end (or unopenable), every remaining number reads as empty text.
            return text.empty() ? static_cast<std::int32_t>(a) : 0;
        }
        if (line == text) return static_cast<std::int32_t>(a);
    }
    return 0;
}

}  // namespace kap
