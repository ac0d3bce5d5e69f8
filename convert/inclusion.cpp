#include "convert/inclusion.h"

#include <limits>

#include "convert/include_spec.h"
#include "convert/marked_ranges.h"
#include "input/line_scan.h"

namespace kap {
namespace {

// The last line number there is: a file read to its end is read no further.
constexpr std::int64_t lastLine = std::numeric_limits<std::int32_t>::max();

// Each line of a kept file that `take` lets through, as the writer copies
// it: into the writer, or into the block that stands for them all when the
// same file is copied again. Its lines are taken from memory as a file's
// are from the disk.
template <typename Take>
void copyKeptLines(LineReader& reader, CopyCache& cache, RtfWriter& writer, const std::string& path,
                   const KeptFile& kept, std::int32_t count, const std::string& kind, Take&& take) {
    const TextEncoding encoding = textEncoding(kept.encoding);
    bool made = false;
    std::string* block =
        madeOfKeptFile(cache, reader.kept, path, kept, kind,
                       copiedLinesRoom(kept.bytes.size(), static_cast<std::size_t>(count), encoding), made);
    if (block != nullptr && made) {
        writeCopiedLines(writer, *block);
        return;
    }
    LineStream lines = makeMemoryLines(kept.bytes, kept.encoding);
    LinePiece piece;
    for (std::int64_t k = 1; k <= count && hasByte(lines.window); ++k) {
        // Whole: the window holds all of every line.
        if (!takeWholeLine(lines, piece)) takePiece(lines, 0, piece);
        take(piece.text, [&](std::string_view copied) {
            if (block != nullptr)
                appendCopiedLine(*block, copied, encoding);
            else
                writeCopiedLine(writer, copied, encoding);
        });
    }
    if (block != nullptr) writeCopiedLines(writer, *block);
}

// Lines 1 to `count` of the file. The counter is wider than a line number,
// so a file of the largest count cannot wrap it. A file the reader keeps is
// copied from memory; any other is read line by line, each line going to
// the writer piece by piece, so no line, however long, is held whole.
void copyLines(LineReader& reader, CopyCache& cache, RtfWriter& writer, const std::string& path,
               std::int32_t count) {
    if (const KeptFile* kept = keptFile(reader, path)) {
        copyKeptLines(reader, cache, writer, path, *kept, count, "lines",
                      [](std::string_view line, auto&& copy) { copy(line); });
        return;
    }
    LinePiece piece;
    for (std::int64_t k = 1; k <= count; ++k) {
        beginLine(reader, path, static_cast<std::int32_t>(k), 0, piece);
        const TextEncoding encoding = piece.encoding;
        forEachPiece(reader, piece, [&](std::string_view text) { writeTextPiece(writer, text, encoding); });
        endCopiedLine(writer);
    }
}

// The file's lines from its first to its end, without a count (see
// openToCopy), each piece in the encoding it is written in. A guess of
// UTF-8 that fails stops the copy: the run starts over.
void copyToEnd(LineReader& reader, RtfWriter& writer, const std::string& path) {
    LinePiece piece;
    for (std::int64_t k = 1; k <= lastLine && beginLine(reader, path, static_cast<std::int32_t>(k), 0, piece); ++k) {
        if (copyGuessFailed(reader)) break;
        writeTextPiece(writer, piece.text, copiedEncoding(reader, piece.encoding));
        while (!piece.last) {
            nextPiece(reader, piece);
            if (copyGuessFailed(reader)) break;
            writeTextPiece(writer, piece.text, copiedEncoding(reader, piece.encoding));
        }
        if (copyGuessFailed(reader)) break;
        endCopiedLine(writer);
    }
    endCopy(reader);
}

// The file opened to copy; one that cannot be opened is told, and copies as
// a file of no lines.
CopyRead openFileToCopy(LineReader& reader, RtfWriter& writer, const std::string& path) {
    const std::optional<CopyRead> read = openToCopy(reader, path, canStartOver(writer));
    if (read) return *read;
    tellCannotCount(*reader.channels, path);
    return CopyRead{};
}

void copyFile(LineReader& reader, CopyCache& cache, RtfWriter& writer, const std::string& path, const CopyRead& read) {
    if (read.toEnd)
        copyToEnd(reader, writer, path);
    else
        copyLines(reader, cache, writer, path, read.count);
}

void copyMarkedRanges(LineReader& reader, CopyCache& cache, RtfWriter& writer, const MarkedInclude& marked) {
    MarkedRanges ranges = makeMarkedRanges(marked);
    const CopyRead read = openFileToCopy(reader, writer, marked.includePath);
    if (read.toEnd) {
        const TextEncoding encoding = textEncoding(reader.lines.encoding);
        std::string t;
        for (std::int64_t k = 1; k <= lastLine && readLine(reader, marked.includePath, static_cast<std::int32_t>(k), t);
             ++k) {
            if (copyGuessFailed(reader)) break;
            const TextEncoding held = copiedEncoding(reader, encoding);
            takeMarkedLine(ranges, t, [&](std::string_view copied) { writeCopiedLine(writer, copied, held); });
        }
        endCopy(reader);
        return;
    }
    const std::int32_t count = read.count;
    if (const KeptFile* kept = keptFile(reader, marked.includePath)) {
        const std::string kind = std::string("ranges", 7) + marked.startMarker + '\0' + marked.endMarker;
        copyKeptLines(reader, cache, writer, marked.includePath, *kept, count, kind,
                      [&](std::string_view line, auto&& copy) { takeMarkedLine(ranges, line, copy); });
        return;
    }
    const TextEncoding encoding = textEncoding(encodingOf(reader, marked.includePath).value_or(FileEncoding::ansi));
    std::string t;
    for (std::int64_t k = 1; k <= count; ++k) {
        readLine(reader, marked.includePath, static_cast<std::int32_t>(k), t);
        takeMarkedLine(ranges, t, [&](std::string_view copied) { writeCopiedLine(writer, copied, encoding); });
    }
}

}  // namespace

FileProblem tellCannotCount(FileChannels& channels, const std::string& path) {
    const FileProblem problem = openProblem(channels, path);
    channels.host->showMessage("TotalAmountOfLines...", "Can not count lines in file... in use?", MessageKind::warning,
                               &problem);
    return problem;
}

void includeFile(LineReader& reader, CopyCache& cache, RtfWriter& writer, const IncludeTarget& target) {
    if (!target.marked) {
        copyFile(reader, cache, writer, target.path, openFileToCopy(reader, writer, target.path));
        return;
    }
    copyMarkedRanges(reader, cache, writer, *target.marked);
}

void listDiagram(LineReader& reader, CopyCache& cache, RtfWriter& writer, const std::string& path) {
    const CopyRead read = openFileToCopy(reader, writer, path);
    writeFormatPrefix(writer, diagramPreset);
    copyFile(reader, cache, writer, path, read);
}

}  // namespace kap
