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

void append(RtfWriter& writer, const char* data, std::size_t size) {
    std::memcpy(writer.buffer.data() + writer.buffered, data, size);
    writer.buffered += size;
}

// The way through for bytes that do not fit the buffer's free room.
void putThrough(RtfWriter& writer, const char* data, std::size_t size) {
    if (writer.state != WriterState::open || size == 0) return;
    if (size < bufferCapacity - writer.buffered) {
        append(writer, data, size);
        return;
    }
    flush(writer);
    if (size >= bufferCapacity)
        writeToFile(writer, data, size);
    else
        append(writer, data, size);
}

// True when `size` more bytes fit the buffer of an open writer. A writer
// without a file has no buffer, so nothing fits and everything takes the
// slow way, which drops it.
inline bool fits(const RtfWriter& writer, std::size_t size) {
    return writer.state == WriterState::open && size < bufferCapacity - writer.buffered;
}

inline void put(RtfWriter& writer, std::string_view bytes) {
    if (fits(writer, bytes.size()))
        append(writer, bytes.data(), bytes.size());
    else
        putThrough(writer, bytes.data(), bytes.size());
}

inline void putLineEnd(char* at) {
    at[0] = '\r';
    at[1] = '\n';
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
    if (fits(writer, text.size() + 2)) {
        append(writer, text.data(), text.size());
        putLineEnd(writer.buffer.data() + writer.buffered);
        writer.buffered += 2;
        return;
    }
    put(writer, text);
    put(writer, "\r\n");
}

void writeParagraph(RtfWriter& writer, std::string_view prefixLine, std::string_view text) {
    constexpr std::string_view par = "\r\n\\par\r\n";
    const std::size_t size = prefixLine.size() + 2 + text.size() + par.size();
    if (!fits(writer, size)) {
        writeLine(writer, prefixLine);
        writeLine(writer, text);
        writeLine(writer, "\\par");
        return;
    }
    char* at = writer.buffer.data() + writer.buffered;
    std::memcpy(at, prefixLine.data(), prefixLine.size());
    at += prefixLine.size();
    putLineEnd(at);
    at += 2;
    std::memcpy(at, text.data(), text.size());
    at += text.size();
    std::memcpy(at, par.data(), par.size());
    writer.buffered += size;
}

void writeHeader(RtfWriter& writer) {
    for (std::string_view line : headerLines) writeLine(writer, line);
}

// Text paragraphs carry their prefix line ready made (writeParagraph); this
// is for the blocks of the file commands, one prefix each.
void writeFormatPrefix(RtfWriter& writer, const FormatState& format) {
    writeLine(writer, formatPrefix(format));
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
