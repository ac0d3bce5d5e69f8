// The one reading of a source document: the conversion and --check both go
// through it, so they see the same lines, streamed the same way, and the
// same meaning for each of them. The walk finds the output path (the line
// after the first "\output" line, line 1 when there is none) and the
// document's encoding, from a look at its start that goes on as far as it
// must, or else from a count; then looks every line up once in the keyword
// table and hands it to a consumer:
//
//   - a comment (first character "#") is skipped, or goes to
//     consumer.comment when the consumer has one;
//   - a text line (anything that is no keyword) goes to consumer.text, as a
//     first piece the consumer streams on with nextPiece;
//   - a keyword goes to consumer.command, with its argument line already
//     taken when it has one (the line after it, which the walk then steps
//     over), a style row's change already made on the walk's format, and a
//     "\local" argument already the walk's prefix; after a "\diagram" the
//     walk's format is the diagram preset.
//
// A consumer holds one `switch` over KeywordAction with a case for every
// action (-Wswitch-enum keeps it total), so a keyword's handling is its row
// in the table and one case per consumer.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "convert/include_spec.h"
#include "convert/keywords.h"
#include "host/channel.h"
#include "host/host.h"
#include "input/line_reader.h"
#include "rtf/format.h"

namespace kap {

// A first piece holds at least this much of its line, so a keyword (or a
// line that only looks like one, for --check) is always seen whole.
inline constexpr std::size_t walkPieceMinimum = 256;
static_assert(walkPieceMinimum > longestKeyword);

// The run state the walk keeps. Its parts point at one another (the reader
// uses `channels`), so a walk is set up in place by `initWalk` and never
// copied.
struct SourceWalk {
    SourceWalk() = default;
    SourceWalk(const SourceWalk&) = delete;
    SourceWalk& operator=(const SourceWalk&) = delete;

    Host* host = nullptr;
    FileChannels channels;
    LineReader reader;

    std::string sourcePath;
    TextEncoding sourceEncoding = TextEncoding::ansi;  // of the source's lines
    std::int32_t lineCount = 0;
    // The lines are read to the source's end instead of to its count: the
    // output was found by the first look, and no count was made.
    bool toEnd = false;
    std::int32_t outputLine = 0;  // the first "\output" line; 0 when there is none
    // Read to the end: the first "\output" line is the last line, so it
    // names nothing.
    bool outputOnLastLine = false;
    std::string outputPath;       // as the host takes it
    std::string localPrefix;
    // Wider than a line number, so that stepping past the last possible
    // line cannot overflow.
    std::int64_t lineIndex = 0;
    FormatState format;
    // The open of the line channel that was seen to hold the source: while
    // it lasts, a line is taken without a look at the channel's path.
    std::uint64_t sourceOpening = 0;
    // Read on the guess: everything handed on so far went as ANSI would
    // hand it (see passOnGuess); and whether the guess then ended in ANSI.
    bool passedAscii = true;
    bool turnedAnsi = false;
};

// A keyword line, as the walk hands it over.
struct WalkCommand {
    const Keyword* keyword = nullptr;
    std::int32_t line = 0;          // the keyword's own line
    std::int32_t argumentLine = 0;  // its argument's line; 0 when it takes none or stands on the last line
    std::string argument;           // the argument line's text, empty when there is none
};

void initWalk(SourceWalk& walk, Host& host, const std::string& sourcePath);

// Counts the source's lines and decides its encoding: the line count, or
// none when the source cannot be opened (the channels' openFailure says why).
std::optional<std::int32_t> countSource(SourceWalk& walk);

// With the source counted: finds the output path and the first "\output"
// line.
void findOutput(SourceWalk& walk);

// The first look at the source: the least of it looked at for its first
// "\output" line (the look takes all that the reads that bring it bring).
inline constexpr std::size_t firstLookSize = 64 * 1024;

// Finds the output path and the first "\output" line without a count: in
// the source's first bytes when they tell it (the line and the one after it
// lie whole in the look, or the look is the whole source), or else from the
// lines read on from the look, as far as the line after that "\output" line
// (or the end). The walk is then set to read the source from its first line
// to its end. Without a mark and with more to come, the source is read on
// the guess that it is UTF-8 (see guessing), unless the bytes seen on the
// way decided it; an output name beyond ASCII has the rest read first to
// decide. False when the look cannot tell (the source cannot be opened, is
// empty, UTF-16, or failed to read); then the reader holds nothing and the
// source is to be counted, as ever.
bool findOutputInLook(SourceWalk& walk);

// Where what was written cannot be taken back: the source's encoding
// decided from all of it before its lines are read.
void settleSourceEncoding(SourceWalk& walk);

// The guess of UTF-8 failed: the walk starts again from the source's first
// line, as ANSI, with the output it found, its format and prefix as at the
// start.
void walkAgainAsAnsi(SourceWalk& walk);

// A copied file's guess of UTF-8 failed: the walk starts again from the
// source's first line, read as it was (see readAgainKnowingCopies), with its
// format and prefix as at the start, knowing that file as ANSI.
void walkAgainKnowingCopies(SourceWalk& walk);

// The path a file command names, as the host opens it: the local prefix
// followed directly by the argument line.
std::string commandPath(const SourceWalk& walk, const WalkCommand& command);

// What "\include" names: a whole file, or (with "ts:" in it) a file and the
// markers of the ranges to copy; the path as the host opens it.
struct IncludeTarget {
    std::string path;
    std::optional<MarkedInclude> marked;
};
IncludeTarget includeTarget(const SourceWalk& walk, const WalkCommand& command);

// What the source read on the guess of UTF-8 hands on, as the bytes come.
// While every byte read so far was ASCII, a piece is ASCII: as ANSI it is the
// same bytes, written without a look for letters to escape. A byte that is
// not UTF-8, when everything handed on before went as ANSI (no letter as
// UTF-8, no argument beyond ASCII), ends the guess there: the source is read
// on as ANSI, and what was handed on is what a walk of ANSI hands on. False
// when the guess failed after something went as UTF-8: the walk is to start
// over.
inline bool passOnGuess(SourceWalk& walk, TextEncoding& encoding) {
    const ReadCheck& check = walk.reader.guess.check;
    if (check.plain) {
        encoding = TextEncoding::ansi;
        return true;
    }
    if (!checkFailed(check)) {
        walk.passedAscii = false;
        return true;
    }
    if (!walk.passedAscii || check.skipped) return false;
    readOnAsAnsi(walk.reader);
    walk.sourceEncoding = TextEncoding::ansi;
    walk.turnedAnsi = true;
    encoding = TextEncoding::ansi;
    return true;
}

// The next piece of the text line the consumer was handed (each piece with
// its own encoding).
inline void nextTextPiece(SourceWalk& walk, LinePiece& piece) {
    nextPiece(walk.reader, piece);
    if (guessing(walk.reader)) passOnGuess(walk, piece.encoding);
}

// The source's line n when it lies whole in the buffer (see takeWholeLine).
inline bool takeSourceLine(SourceWalk& walk, std::int32_t n, LinePiece& piece) {
    const FileChannel& line = walk.channels.line;
    if (line.isOpen && line.opening == walk.sourceOpening) return takeHeldWholeLine(walk.reader, n, piece);
    if (!takeWholeLine(walk.reader, walk.sourcePath, n, piece)) return false;
    walk.sourceOpening = line.opening;
    return true;
}

// Every piece of a line, from the first one given, to `take` (a view each,
// valid during the call): the rest of the line comes from `reader`.
template <typename Take>
void forEachPiece(LineReader& reader, LinePiece piece, Take&& take) {
    take(piece.text);
    while (!piece.last) {
        nextPiece(reader, piece);
        take(piece.text);
    }
}

// After a text line of the source taken whole: the lines after it that lie
// whole in the window too and are text go to the consumer without the
// walk's look at the reader for each. What let the first one be taken so
// holds for them all: the line channel holds the same open, each line is
// the next one, and the window, from which nothing new is read while they
// are taken, tells the guess nothing new, so each line has the first one's
// encoding. A consumer handed a whole line reads nothing on in the reader.
template <typename Consumer>
void walkTextRun(SourceWalk& walk, Consumer& consumer, TextEncoding encoding) {
    LineReader& reader = walk.reader;
    const FileChannel& line = walk.channels.line;
    if (reader.lines.inLine || isUtf16(reader.lines.encoding) || !line.isOpen ||
        line.opening != walk.sourceOpening || reader.linesTaken != walk.lineIndex)
        return;
    if (guessing(reader) && checkFailed(reader.guess.check)) return;
    ByteWindow& window = reader.lines.window;
    while (walk.toEnd || walk.lineIndex < walk.lineCount) {
        const char* start = windowData(window);
        const std::size_t available = windowAvailable(window);
        const std::size_t length = findTerminator(start, available);
        // The byte after a CR tells whether an LF belongs to it.
        if (length + 1 >= available) return;
        // A comment or what may be a keyword goes the walk's whole way.
        const char first = length == 0 ? 0 : start[0];
        if (first == '#' || first == '\\') return;
        std::size_t taken = length + 1;
        if (endsWithIt(start[length], start[taken])) ++taken;
        window.next += taken;
        ++reader.linesTaken;
        ++walk.lineIndex;
        LinePiece piece{std::string_view(start, length), true, encoding};
        consumer.text(walk, piece);
    }
}

// Visits lines 1 to lineCount (or to the source's end), in order, as the
// header comment says. A source read on a guess that fails after a letter
// went as UTF-8 is walked no further: everything after the byte that ended
// it would be walked again.
template <typename Consumer>
void walkLines(SourceWalk& walk, Consumer& consumer) {
    for (walk.lineIndex = 1; walk.toEnd || walk.lineIndex <= walk.lineCount; ++walk.lineIndex) {
        const auto n = static_cast<std::int32_t>(walk.lineIndex);
        LinePiece piece;
        if (!takeSourceLine(walk, n, piece) &&
            !beginLine(walk.reader, walk.sourcePath, n, walkPieceMinimum, piece) && walk.toEnd)
            break;
        if (guessing(walk.reader) && !passOnGuess(walk, piece.encoding)) break;
        const std::string_view text = piece.text;
        // One test of the first byte passes a text line on: only a comment
        // starts with "#", and only a short whole line that starts with a
        // backslash can be a keyword.
        const char first = text.empty() ? 0 : text[0];
        if (first != '#' && first != '\\') [[likely]] {
            const bool whole = piece.last;
            const TextEncoding encoding = piece.encoding;
            consumer.text(walk, piece);
            if (whole) walkTextRun(walk, consumer, encoding);
            continue;
        }
        if (first == '#') {
            // A consumer that looks at comments too has one.
            if constexpr (requires { consumer.comment(walk, piece); }) consumer.comment(walk, piece);
            continue;
        }
        const Keyword* keyword = piece.last && text.size() <= longestKeyword ? findKeyword(text) : nullptr;
        if (keyword == nullptr) {
            consumer.text(walk, piece);
            continue;
        }
        WalkCommand command;
        command.keyword = keyword;
        command.line = n;
        if (takesArgument(keyword->action)) {
            // The argument is line n + 1, which the loop then steps over; a
            // keyword on the last line has none.
            walk.lineIndex = std::int64_t{n} + 1;
            if (walk.toEnd) {
                if (readLine(walk.reader, walk.sourcePath, n + 1, command.argument)) command.argumentLine = n + 1;
            } else if (n < walk.lineCount) {
                command.argumentLine = n + 1;
                readLine(walk.reader, walk.sourcePath, n + 1, command.argument);
            }
            // The argument goes to the host in the source's encoding.
            TextEncoding unused = TextEncoding::ansi;
            if (guessing(walk.reader)) passOnGuess(walk, unused);
        }
        switch (keyword->action) {
            case KeywordAction::style: applyStyle(walk.format, keyword->style); break;
            case KeywordAction::local: walk.localPrefix = command.argument; break;
            case KeywordAction::output:
            case KeywordAction::tab:
            case KeywordAction::lineBreak:
            case KeywordAction::pageBreak:
            case KeywordAction::paragraphEnd:
            case KeywordAction::include:
            case KeywordAction::diagram:
            case KeywordAction::picture: break;
        }
        consumer.command(walk, command);
        // Not restored afterwards: the diagram format stays in force.
        if (keyword->action == KeywordAction::diagram) walk.format = diagramPreset;
        // A copied file whose guess of UTF-8 failed: the walk starts over.
        if (copyStartsOver(walk.reader)) break;
    }
    // The source's last read ends with its last line.
    endReading(walk.reader);
}

}  // namespace kap
