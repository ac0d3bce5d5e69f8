// The files "\include" and "\diagram" copy, counted and read as the
// conversion counts and copies them: streamed line by line, or, once the
// reader keeps a file, from memory; a marked include line by line whole.
// What a copy of a file finds is found once: a later copy of the same file,
// unchanged, by the same markers, tells nothing new but what it does to the
// groups around it, so a document that includes itself thousands of times
// is read as often as the conversion reads it, not once per inclusion.
#include "convert/check/check_run.h"
#include "convert/marked_ranges.h"
#include "convert/walk.h"
#include "input/line_reader.h"
#include "input/lines.h"
#include "input/text_encoding.h"

namespace kap {
namespace {

// The copies found are kept to this many bytes, their markers and a record
// each; past it a copy is read again each time, as the conversion reads a
// file it does not keep.
constexpr std::size_t copiesFoundBytes = 1 << 20;
constexpr std::size_t copyFoundCost = sizeof(CopyFound) + 128;  // its record, its key and their place in the map

struct CopyScan {
    GroupEffect groups;
    bool rangeOpened = false;
};

// The lines of a kept file, from memory: whole, or what the markers let
// through of them.
void scanKeptLines(Check& check, const KeptFile& kept, std::int32_t count, std::size_t file, const std::string& path,
                   const MarkedInclude* marked, CopyScan& scan) {
    const bool unicode = textEncoding(kept.encoding) == TextEncoding::unicode;
    const bool heldToUtf8 = mayHaveNonUtf8Lines(check, path);
    std::optional<MarkedRanges> ranges;
    if (marked) ranges = makeMarkedRanges(*marked);
    RtfLineScan rtf;
    LineStream lines = makeMemoryLines(kept.bytes, kept.encoding);
    LinePiece piece;
    for (std::int64_t k = 1; k <= count && hasByte(lines.window); ++k) {
        // Whole: the window holds all of every line.
        if (!takeWholeLine(lines, piece)) takePiece(lines, 0, piece);
        const std::string_view line = piece.text;
        const auto n = static_cast<std::int32_t>(k);
        if (heldToUtf8 && !isWellFormedUtf8(line)) sayNotUtf8(check, file, n);
        auto take = [&](std::string_view copied) {
            scanRtfLine(rtf, copied, unicode);
            checkRtfLine(check, file, n, rtf, true, &scan.groups);
        };
        if (ranges)
            takeMarkedLine(*ranges, line, take);
        else
            take(line);
    }
    if (ranges) scan.rangeOpened = ranges->opened;
}

// The lines of a whole file, each streamed as it is copied.
void scanStreamedLines(Check& check, const std::string& path, std::int32_t count, std::size_t file, CopyScan& scan) {
    LineReader& reader = check.walk->reader;
    const bool heldToUtf8 = mayHaveNonUtf8Lines(check, path);
    LinePiece piece;
    RtfLineScan rtf;
    for (std::int64_t k = 1; k <= count; ++k) {
        const auto n = static_cast<std::int32_t>(k);
        beginLine(reader, path, n, 0, piece);
        startRtfLine(rtf, piece.encoding == TextEncoding::unicode);
        Utf8Check utf8;
        forEachPiece(reader, piece, [&](std::string_view text) {
            scanRtfPiece(rtf, text);
            if (heldToUtf8 && utf8.wellFormed) checkUtf8(utf8, text.data(), text.size());
        });
        endRtfLine(rtf);
        if (heldToUtf8 && !endsWellFormed(utf8)) sayNotUtf8(check, file, n);
        checkRtfLine(check, file, n, rtf, true, &scan.groups);
    }
}

// The lines a marked include copies, as copied: only the lines in a range,
// the markers taken out. Those lines are held whole, as in a conversion.
void scanMarkedLines(Check& check, const MarkedInclude& marked, std::int32_t count, std::size_t file,
                     CopyScan& scan) {
    LineReader& reader = check.walk->reader;
    const bool heldToUtf8 = mayHaveNonUtf8Lines(check, marked.includePath);
    MarkedRanges ranges = makeMarkedRanges(marked);
    const bool unicode =
        textEncoding(encodingOf(reader, marked.includePath).value_or(FileEncoding::ansi)) == TextEncoding::unicode;
    std::string t;
    RtfLineScan rtf;
    for (std::int64_t k = 1; k <= count; ++k) {
        const auto n = static_cast<std::int32_t>(k);
        readLine(reader, marked.includePath, n, t);
        if (heldToUtf8 && !isWellFormedUtf8(t)) sayNotUtf8(check, file, n);
        takeMarkedLine(ranges, t, [&](std::string_view copied) {
            scanRtfLine(rtf, copied, unicode);
            checkRtfLine(check, file, n, rtf, true, &scan.groups);
        });
    }
    scan.rangeOpened = ranges.opened;
}

void scanCopy(Check& check, const std::string& path, const MarkedInclude* marked, std::int32_t count,
              std::size_t file, CopyScan& scan) {
    if (const KeptFile* kept = keptFile(check.walk->reader, path))
        scanKeptLines(check, *kept, count, file, path, marked, scan);
    else if (marked)
        scanMarkedLines(check, *marked, count, file, scan);
    else
        scanStreamedLines(check, path, count, file, scan);
}

std::string copyKey(const MarkedInclude* marked) {
    if (marked == nullptr) return {};
    return marked->startMarker + '\0' + marked->endMarker;
}

}  // namespace

void checkCopiedFile(Check& check, const std::string& path, const MarkedInclude* marked) {
    if (!worthOpening(check, path, "nothing is copied")) return;
    FileChannels& channels = check.walk->channels;
    const FileLosses& losses = check.walk->reader.losses;
    const std::int64_t failuresBefore = losses.count;
    // Looked at before the count: a file that changes after the look is
    // found changed the next time, never taken for what it was.
    const std::optional<FileIdentity> identity = identityOf(*check.host, path);
    const std::optional<std::int32_t> count = countLinesToCopy(check.walk->reader, path);
    if (!count) {
        warnAtArgument(check, FindingKind::missingFile, cannotOpenText(path, channels.openFailure));
        return;
    }
    // A file that opened has a path the system takes: it is kept.
    const std::size_t file = fileNumber(check.findings, path);
    std::pair<std::size_t, std::string> key{file, copyKey(marked)};
    auto found = check.copies.find(key);
    CopyScan scan;
    if (identity && found != check.copies.end() && sameContentStamp(found->second.identity, *identity)) {
        scan.rangeOpened = found->second.rangeOpened;
        if (!repeatGroupEffect(check, found->second.groups)) {
            // It closes the document's own group: where, only its lines say.
            check.groupsOnly = true;
            scanCopy(check, path, marked, *count, file, scan);
            check.groupsOnly = false;
        }
    } else {
        scanCopy(check, path, marked, *count, file, scan);
        if (identity && losses.count == failuresBefore) {
            if (found != check.copies.end()) {
                found->second = {*identity, scan.groups, scan.rangeOpened};
            } else if (check.copiesBytes + copyFoundCost + key.second.size() <= copiesFoundBytes) {
                check.copiesBytes += copyFoundCost + key.second.size();
                check.copies.emplace(std::move(key), CopyFound{*identity, scan.groups, scan.rangeOpened});
            }
        }
    }
    if (marked && !scan.rangeOpened)
        warnAtArgument(check, marked->startMarker.empty() ? FindingKind::emptyStartMarker
                                                          : FindingKind::startMarkerNotFound,
                       marked->startMarker.empty()
                           ? "the start marker is empty, so no range of " + quoted(marked->includePath) + " opens"
                           : "the start marker " + quoted(marked->startMarker) + " never appears in " +
                                 quoted(marked->includePath) + ", so no range of it opens");
    if (losses.count == failuresBefore) return;
    check.namedFileFailures += losses.count - failuresBefore;
    warnAtArgument(check, FindingKind::readFailed, "could not read " + quoted(path) + " to its end");
}

}  // namespace kap
