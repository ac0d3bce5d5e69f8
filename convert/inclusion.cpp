#include "convert/inclusion.h"

#include "convert/include_spec.h"
#include "convert/text_search.h"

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

enum class RangeState { outside, inside, atEnd };

// A line holding the start marker opens a range and one holding the end
// marker closes it, itself included; the markers are taken out of the lines
// that are copied.
void copyMarkedRanges(LineReader& reader, RtfWriter& writer, const MarkedInclude& spec) {
    const Pattern start = makePattern(spec.startMarker);
    const Pattern end = makePattern(spec.endMarker);
    RangeState rangeState = RangeState::outside;
    const std::int32_t count = countReferencedLines(reader, spec.includePath);
    std::string t;
    for (std::int64_t k = 1; k <= count; ++k) {
        readLine(reader, spec.includePath, static_cast<std::int32_t>(k), t);
        const bool hasStart = contains(start, t);
        if (hasStart) rangeState = RangeState::inside;
        // Tested second, so a line holding both markers closes the range.
        if (contains(end, t)) rangeState = RangeState::atEnd;
        switch (rangeState) {
            case RangeState::outside: break;
            case RangeState::inside:
                // Inside a range the end marker is not in the line; without a
                // start marker either, there is nothing to take out.
                if (hasStart)
                    writeCopiedLine(writer, removeEvery(end, removeEvery(start, t)), reader.lineEncoding);
                else
                    writeCopiedLine(writer, t, reader.lineEncoding);
                break;
            case RangeState::atEnd:
                writeCopiedLine(writer, removeEvery(start, removeEvery(end, t)), reader.lineEncoding);
                rangeState = RangeState::outside;
                break;
        }
    }
}

}  // namespace

std::int32_t countReferencedLines(LineReader& reader, const std::string& path) {
    const std::optional<std::int32_t> count = countLines(reader, path);
    if (count) return *count;
    reader.channels->host->showMessage("TotalAmountOfLines...", "Can not count lines in file... in use?");
    return 0;
}

void includeFile(LineReader& reader, RtfWriter& writer, const std::string& includeSpec, TextEncoding specEncoding) {
    Host& host = *reader.channels->host;
    if (!isMarkedSpec(includeSpec)) {
        const std::string path = host.hostText(includeSpec, specEncoding);
        copyLines(reader, writer, path, countReferencedLines(reader, path));
        return;
    }
    MarkedInclude spec = cutMarkedSpec(includeSpec);
    spec.includePath = host.hostText(spec.includePath, specEncoding);
    copyMarkedRanges(reader, writer, spec);
}

void listDiagram(LineReader& reader, RtfWriter& writer, FormatState& format, const std::string& path) {
    const std::int32_t count = countReferencedLines(reader, path);
    // Not restored afterwards: the diagram format stays in force.
    format = diagramPreset;
    writeFormatPrefix(writer, format);
    copyLines(reader, writer, path, count);
}

}  // namespace kap
