#include "convert/walk.h"

namespace kap {

void initWalk(SourceWalk& walk, Host& host, const std::string& sourcePath) {
    walk.host = &host;
    walk.channels = makeFileChannels(host);
    walk.reader = makeLineReader(walk.channels);
    walk.sourcePath = sourcePath;
}

std::optional<std::int32_t> countSource(SourceWalk& walk) {
    const std::optional<std::int32_t> count = countLines(walk.reader, walk.sourcePath);
    holdThroughRun(walk.reader, walk.sourcePath);
    walk.lineCount = count.value_or(0);
    walk.sourceEncoding = textEncoding(encodingOf(walk.reader, walk.sourcePath).value_or(FileEncoding::ansi));
    return count;
}

void findOutput(SourceWalk& walk) {
    const std::string keyword(outputKeyword);
    walk.outputLine = findLine(walk.reader, walk.sourcePath, keyword, 1, walk.lineCount);
    // Added in 64 bits: an output line of 2147483647 gives 2147483648, which no line number can
    // hold, so nothing is read and the path text stays empty.
    const std::int64_t named = std::int64_t{walk.outputLine} + 1;
    std::string line;
    if (named <= std::numeric_limits<std::int32_t>::max())
        readLine(walk.reader, walk.sourcePath, static_cast<std::int32_t>(named), line);
    walk.outputPath = walk.host->hostText(line, walk.sourceEncoding);
}

namespace {

bool isAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The lines that lie whole in `bytes`: up to its last terminator, unless
// they are the whole file. What follows a CR at the end decides only where
// the next line starts.
std::string_view wholeLines(std::string_view bytes, bool whole) {
    if (whole) return bytes;
    std::size_t end = bytes.size();
    while (end > 0 && !isTerminator(bytes[end - 1])) --end;
    return bytes.substr(0, end);
}

}  // namespace

namespace {

// The look did not tell: the source's lines are read on from the look's
// bytes (every byte checked as it comes, on a guess) to the line after the
// first "\output" line, or to the end. Its lines that are neither line 1
// nor the output's name are never held whole. An output line the look
// already found (its name cut off by the look's end) is where the reading
// on starts: the name is the line after it, never line 1. False when a
// read failed.
bool readOnToOutput(SourceWalk& walk, std::int32_t& outputLine, std::string& named, bool& toTheEnd) {
    LineReader& reader = walk.reader;
    std::string first;
    LinePiece piece;
    for (std::int64_t k = outputLine != 0 ? std::int64_t{outputLine} + 1 : 1;
         k <= std::numeric_limits<std::int32_t>::max(); ++k) {
        const auto n = static_cast<std::int32_t>(k);
        if (n == 1 || outputLine != 0) {
            std::string& line = outputLine != 0 ? named : first;
            if (!readLine(reader, walk.sourcePath, n, line)) break;
            if (outputLine != 0) return !anyLost(reader.losses);
            if (line == outputKeyword) outputLine = n;
            continue;
        }
        if (!beginLine(reader, walk.sourcePath, n, outputKeyword.size() + 1, piece)) break;
        if (piece.last && piece.text == outputKeyword) outputLine = n;
    }
    toTheEnd = true;
    named.clear();
    if (outputLine == 0) named = std::move(first);
    return !anyLost(reader.losses);
}

}  // namespace

bool findOutputInLook(SourceWalk& walk) {
    LineReader& reader = walk.reader;
    const std::optional<FirstLook> look = lookAtStart(reader, walk.sourcePath, firstLookSize);
    if (!look) return false;
    // A UTF-16 source is counted, as ever; so is an empty one, and one that
    // failed to read.
    if (isUtf16(look->mark) || look->bytes.empty() || anyLost(reader.losses)) {
        dropLook(reader);
        return false;
    }
    const std::string_view seen = wholeLines(look->bytes, look->whole);
    LineStream lines = makeMemoryLines(seen, FileEncoding::ansi);
    std::int32_t n = 0;
    std::int32_t outputLine = 0;
    std::string first;
    std::string line;
    std::string named;
    bool found = false;
    // Whether the output line is the last one: it names nothing.
    bool outputLast = false;
    while (hasByte(lines.window)) {
        line.clear();
        takeLine(lines, &line);
        ++n;
        if (outputLine != 0) {
            named = std::move(line);
            found = true;
            break;
        }
        if (n == 1) first = line;
        if (line == outputKeyword) outputLine = n;
    }
    if (!found && look->whole) {
        found = true;
        outputLast = outputLine != 0;
        if (outputLine == 0) named = std::move(first);
    }
    // The encoding: told by the mark, by a byte that is no UTF-8, by all of
    // the file, or else guessed. A guess needs an output name that reads the
    // same in either encoding.
    FileEncoding encoding = FileEncoding::utf8;
    bool guessed = false;
    if (look->mark == FileEncoding::utf8WithMark)
        encoding = look->mark;
    else if (!look->utf8.wellFormed)
        encoding = FileEncoding::ansi;
    else if (look->whole)
        encoding = isUtf8(look->utf8) ? FileEncoding::utf8 : FileEncoding::ansi;
    else
        guessed = true;
    readFromLook(reader, encoding, guessed);
    if (!found) {
        // Read on; then the lines are read from the first one again.
        bool toTheEnd = false;
        if (!readOnToOutput(walk, outputLine, named, toTheEnd)) {
            dropLook(reader);
            return false;
        }
        outputLast = toTheEnd && outputLine != 0;
        if (guessed && checkFailed(reader.guess.check)) {
            // A byte that is not UTF-8 came on the way.
            if (!readAgainAsAnsi(reader)) {
                dropLook(reader);
                return false;
            }
            encoding = FileEncoding::ansi;
            guessed = false;
        } else if (guessed && toTheEnd) {
            // All of it was seen on the way.
            encoding = settleGuess(reader);
            guessed = false;
        }
    }
    // An output name beyond ASCII reads differently in the two encodings:
    // the rest is read to decide between them.
    if (guessed && !isAscii(named)) {
        encoding = settleGuess(reader);
        guessed = false;
    }
    walk.toEnd = true;
    walk.lineCount = 0;
    walk.sourceEncoding = textEncoding(encoding);
    walk.outputLine = outputLine;
    walk.outputOnLastLine = outputLast;
    walk.outputPath = walk.host->hostText(named, walk.sourceEncoding);
    return true;
}

void settleSourceEncoding(SourceWalk& walk) {
    if (!guessing(walk.reader)) return;
    walk.sourceEncoding = textEncoding(settleGuess(walk.reader));
}

void walkAgainAsAnsi(SourceWalk& walk) {
    walk.passedAscii = true;
    walk.turnedAnsi = false;
    walk.format = FormatState{};
    walk.localPrefix.clear();
    walk.lineIndex = 0;
    walk.sourceEncoding = TextEncoding::ansi;
    if (readAgainAsAnsi(walk.reader)) return;
    // Nothing is known of the source: it is counted, as ever.
    walk.toEnd = false;
    countSource(walk);
}

void walkAgainKnowingCopies(SourceWalk& walk) {
    walk.format = FormatState{};
    walk.localPrefix.clear();
    walk.lineIndex = 0;
    readAgainKnowingCopies(walk.reader);
}

std::string commandPath(const SourceWalk& walk, const WalkCommand& command) {
    return walk.host->hostText(walk.localPrefix + command.argument, walk.sourceEncoding);
}

IncludeTarget includeTarget(const SourceWalk& walk, const WalkCommand& command) {
    const std::string spec = walk.localPrefix + command.argument;
    IncludeTarget target;
    if (!isMarkedSpec(spec)) {
        target.path = walk.host->hostText(spec, walk.sourceEncoding);
        return target;
    }
    // The markers are looked for in the included file's lines as they are
    // held; only the path goes to the host.
    MarkedInclude marked = cutMarkedSpec(spec);
    target.path = walk.host->hostText(marked.includePath, walk.sourceEncoding);
    marked.includePath = target.path;
    target.marked = std::move(marked);
    return target;
}

}  // namespace kap
