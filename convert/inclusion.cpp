#include "convert/inclusion.h"

#include "convert/include_spec.h"
#include "convert/marked_ranges.h"

namespace kap {
namespace {

// Lines 1 to `count` of the file. The counter is wider than a line number,
// so a file of the largest count cannot wrap it.
// Each line goes to the writer piece by piece, so no line, however long, is
// held whole.
void copyLines(LineReader& reader, RtfWriter& writer, const std::string& path, std::int32_t count) {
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
    const std::int32_t count = countReferencedLines(reader, marked.includePath);
    std::string t;
    for (std::int64_t k = 1; k <= count; ++k) {
        readLine(reader, marked.includePath, static_cast<std::int32_t>(k), t);
        takeMarkedLine(ranges, t,
                       [&](std::string_view copied) { writeCopiedLine(writer, copied, reader.lineEncoding); });
    }
}

}  // namespace

std::int32_t countReferencedLines(LineReader& reader, const std::string& path) {
    const std::optional<std::int32_t> count = countLines(reader, path);
    if (count) return *count;
    const FileProblem problem = openProblem(*reader.channels, path);
    reader.channels->host->showMessage("TotalAmountOfLines...", "Can not count lines in file... in use?",
                                       MessageKind::warning, &problem);
    return 0;
}

void includeFile(LineReader& reader, RtfWriter& writer, const IncludeTarget& target) {
    if (!target.marked) {
        copyLines(reader, writer, target.path, countReferencedLines(reader, target.path));
        return;
    }
    copyMarkedRanges(reader, writer, *target.marked);
}

void listDiagram(LineReader& reader, RtfWriter& writer, const std::string& path) {
    const std::int32_t count = countReferencedLines(reader, path);
    writeFormatPrefix(writer, diagramPreset);
    copyLines(reader, writer, path, count);
}

}  // namespace kap
