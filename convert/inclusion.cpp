#include "convert/inclusion.h"

#include "convert/include_spec.h"
#include "convert/marked_ranges.h"
#include "input/line_scan.h"

namespace kap {
namespace {

// Each line of a held file that `take` lets through, as the writer copies
// it: into the writer, or into the block that stands for them all when the
// same file is copied again.
template <typename Take>
void copyHeldLines(LineReader& reader, RtfWriter& writer, const std::string& path, const KnownFile& held,
                   std::int32_t count, const std::string& kind, Take&& take) {
    const TextEncoding encoding = textEncoding(held.encoding);
    bool made = false;
    std::string* block = madeOfHeldFile(reader, path, kind,
                                        copiedLinesRoom(held.bytes.size(), static_cast<std::size_t>(count), encoding),
                                        made);
    if (block != nullptr && made) {
        writeCopiedLines(writer, *block);
        return;
    }
    const std::string_view text = held.bytes;
    std::string_view line;
    std::size_t at = 0;
    for (std::int64_t k = 1; k <= count && at < text.size(); ++k) {
        at = takeLineAt(text, at, line);
        take(line, [&](std::string_view copied) {
            if (block != nullptr)
                appendCopiedLine(*block, copied, encoding);
            else
                writeCopiedLine(writer, copied, encoding);
        });
    }
    if (block != nullptr) writeCopiedLines(writer, *block);
}

// Lines 1 to `count` of the file. The counter is wider than a line number,
// so a file of the largest count cannot wrap it. A file the reader holds is
// copied from memory; any other is read line by line, each line going to
// the writer piece by piece, so no line, however long, is held whole.
void copyLines(LineReader& reader, RtfWriter& writer, const std::string& path, std::int32_t count) {
    if (const KnownFile* held = heldFile(reader, path)) {
        copyHeldLines(reader, writer, path, *held, count, "lines",
                      [](std::string_view line, auto&& copy) { copy(line); });
        return;
    }
    LinePiece piece;
    for (std::int64_t k = 1; k <= count; ++k) {
        beginLine(reader, path, static_cast<std::int32_t>(k), 0, piece);
        const TextEncoding encoding = reader.lineEncoding;
        writeTextPiece(writer, piece.text, encoding);
        while (!piece.last) {
            nextPiece(reader, piece);
            writeTextPiece(writer, piece.text, encoding);
        }
        endCopiedLine(writer);
    }
}

void copyMarkedRanges(LineReader& reader, RtfWriter& writer, const MarkedInclude& marked) {
    MarkedRanges ranges = makeMarkedRanges(marked);
    const std::int32_t count = countFileToCopy(reader, marked.includePath);
    if (const KnownFile* held = heldFile(reader, marked.includePath)) {
        const std::string kind = std::string("ranges", 7) + marked.startMarker + '\0' + marked.endMarker;
        copyHeldLines(reader, writer, marked.includePath, *held, count, kind,
                      [&](std::string_view line, auto&& copy) { takeMarkedLine(ranges, line, copy); });
        return;
    }
    std::string t;
    for (std::int64_t k = 1; k <= count; ++k) {
        readLine(reader, marked.includePath, static_cast<std::int32_t>(k), t);
        takeMarkedLine(ranges, t,
                       [&](std::string_view copied) { writeCopiedLine(writer, copied, reader.lineEncoding); });
    }
}

}  // namespace

FileProblem tellCannotCount(FileChannels& channels, const std::string& path) {
    const FileProblem problem = openProblem(channels, path);
    channels.host->showMessage("TotalAmountOfLines...", "Can not count lines in file... in use?", MessageKind::warning,
                               &problem);
    return problem;
}

std::int32_t countFileToCopy(LineReader& reader, const std::string& path) {
    const std::optional<std::int32_t> count = countLinesToCopy(reader, path);
    if (count) return *count;
    tellCannotCount(*reader.channels, path);
    return 0;
}


void includeFile(LineReader& reader, RtfWriter& writer, const IncludeTarget& target) {
    if (!target.marked) {
        copyLines(reader, writer, target.path, countFileToCopy(reader, target.path));
        return;
    }
    copyMarkedRanges(reader, writer, *target.marked);
}

void listDiagram(LineReader& reader, RtfWriter& writer, const std::string& path) {
    const std::int32_t count = countFileToCopy(reader, path);
    writeFormatPrefix(writer, diagramPreset);
    copyLines(reader, writer, path, count);
}

}  // namespace kap
