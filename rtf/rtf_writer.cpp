#include "rtf/rtf_writer.h"

#include <cstring>

namespace kap {
namespace {

constexpr std::size_t bufferCapacity = 64 * 1024;

constexpr std::string_view headerLines[] = {
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031",
    "",
    "{\\fonttbl",
    "{\\f1\\fmodern\\fcharset0\\fprq1 Courier New;}",
    "{\\f2\\fswiss\\fcharset0\\fprq2 Arial;}",
    "{\\f3\\froman\\fcharset0\\fprq2 Times New Roman;}",
    "{\\f4\\fscript\\fcharset0\\fprq2 Monotype Corsiva;}}",
    "",
    "\\paperw11905\\paperh16838\\deftab283\\margl1701\\margr567\\margt1134\\margb1134",
    "",
    "{\\colortbl;",
    "\\red0\\green0\\blue0;",
    "\\red255\\green0\\blue0;",
    "\\red0\\green0\\blue255;",
    "\\red0\\green130\\blue0;",
    "\\red150\\green150\\blue150;}",
    "",
};

void writeToFile(RtfWriter& writer, const char* data, std::size_t size) {
    if (writer.failed || size == 0) return;
    if (!writeChannel(*writer.channels, writer.channels->output, data, size)) {
        // Once a write is lost the file is no document any more; stop writing.
        writer.failed = true;
        return;
    }
    writer.written += size;
}

void flush(RtfWriter& writer) {
    writeToFile(writer, writer.buffer.data(), writer.buffered);
    writer.buffered = 0;
}

void append(RtfWriter& writer, std::string_view bytes) {
    std::memcpy(writer.buffer.data() + writer.buffered, bytes.data(), bytes.size());
    writer.buffered += bytes.size();
}

void put(RtfWriter& writer, std::string_view bytes) {
    if (writer.state != WriterState::open || bytes.empty()) return;
    if (bytes.size() < bufferCapacity - writer.buffered) {
        append(writer, bytes);
        return;
    }
    flush(writer);
    if (bytes.size() >= bufferCapacity)
        writeToFile(writer, bytes.data(), bytes.size());
    else
        append(writer, bytes);
}

}  // namespace

std::string formatPrefix(const FormatState& state) {
    std::string prefix;
    prefix.reserve(40);
    prefix += '\\';
    prefix += state.underline;
    prefix += '\\';
    prefix += state.italic;
    prefix += '\\';
    prefix += state.bold;
    prefix += '\\';
    prefix += state.font;
    prefix += "\\fs";
    prefix += state.fontSize;
    prefix += '\\';
    prefix += state.color;
    prefix += '\\';
    prefix += state.alignment;
    return prefix;
}

RtfWriter makeRtfWriter(FileChannels& channels) {
    RtfWriter writer;
    writer.channels = &channels;
    return writer;
}

void open(RtfWriter& writer, const std::string& outputPath) {
    if (openChannel(*writer.channels, writer.channels->output, outputPath)) {
        writer.state = WriterState::open;
        writer.buffer.resize(bufferCapacity);
    } else {
        writer.state = WriterState::withoutFile;
        writer.failed = true;
    }
}

void writeText(RtfWriter& writer, std::string_view text) { put(writer, text); }

void writeLine(RtfWriter& writer, std::string_view text) {
    put(writer, text);
    put(writer, "\r\n");
}

void writeHeader(RtfWriter& writer) {
    for (std::string_view line : headerLines) writeLine(writer, line);
}

void writeFormatPrefix(RtfWriter& writer, const FormatState& format) {
    // Piece by piece into the buffer: one prefix per paragraph, no string built.
    put(writer, "\\");
    put(writer, format.underline);
    put(writer, "\\");
    put(writer, format.italic);
    put(writer, "\\");
    put(writer, format.bold);
    put(writer, "\\");
    put(writer, format.font);
    put(writer, "\\fs");
    put(writer, format.fontSize);
    put(writer, "\\");
    put(writer, format.color);
    put(writer, "\\");
    put(writer, format.alignment);
    put(writer, "\r\n");
}

void finish(RtfWriter& writer) {
    if (writer.state != WriterState::open) {
        if (writer.state == WriterState::notOpened) writer.failed = true;
        writer.state = WriterState::finished;
        return;
    }
    writeLine(writer, "}");
    flush(writer);
    writer.buffer = std::vector<char>();
    FileChannels& channels = *writer.channels;
    if (!writer.failed && !cutChannel(channels, channels.output, writer.written)) writer.failed = true;
    if (!closeChannel(channels, channels.output)) writer.failed = true;
    writer.state = WriterState::finished;
}

bool outputWritten(const RtfWriter& writer) {
    return writer.state == WriterState::finished && !writer.failed;
}

}  // namespace kap
