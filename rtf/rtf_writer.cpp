#include "rtf/rtf_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "rtf/rtf_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kap {
namespace {

// The buffer is one unit of writing: the page cache keeps writes of whole
// units at offsets that are multiples of them in a few large pieces, where
// writes of whatever a buffer happened to hold, at odd offsets, cost it
// many small ones.
constexpr std::size_t bufferCapacity = writerUnit;
// Room past the capacity for fixed moves that go beyond what they keep.
constexpr std::size_t bufferSlack = 64;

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

// ---- the buffer -------------------------------------------------------------

// The host's word for the operation that just failed is kept for the
// closing message.
void fail(RtfWriter& writer) {
    if (writer.state == WriterState::open) writer.failure = writer.channels->host->lastFailure();
    writer.state = WriterState::failed;
    writer.buffered = 0;
}

void writeToFile(RtfWriter& writer, const char* data, std::size_t size) {
    if (writer.state != WriterState::open || size == 0) return;
    if (!writeChannel(*writer.channels, writer.channels->output, data, size)) {
        // Once a write is lost the file is no document any more; stop writing.
        fail(writer);
        return;
    }
    writer.written += size;
}

void flush(RtfWriter& writer) {
    writeToFile(writer, writer.buffer.get(), writer.buffered);
    writer.buffered = 0;
}

// An empty piece may come without any bytes behind it (a null pointer),
// which memcpy must not be given even for a count of 0.
void append(RtfWriter& writer, const char* data, std::size_t size) {
    if (size == 0) return;  // an empty view may have no data at all
    std::memcpy(writer.buffer.get() + writer.buffered, data, size);
    writer.buffered += size;
}

// True when `size` more bytes fit the buffer of an open writer. A writer
// without a file has no buffer, so nothing fits and everything takes the
// slow way, which drops it.
inline bool fits(const RtfWriter& writer, std::size_t size) {
    return writer.state == WriterState::open && size <= bufferCapacity - writer.buffered;
}

// A full buffer goes to the file as one whole unit.
inline void flushIfFull(RtfWriter& writer) {
    if (writer.buffered == bufferCapacity) flush(writer);
}

// The buffer and the `size` bytes at `data` that fill it, out as one unit
// without moving them into it first, where the host writes two runs as one.
void writeTwoToFile(RtfWriter& writer, const char* data, std::size_t size) {
    if (!writeChannelBlocks(*writer.channels, writer.channels->output, writer.buffer.get(), writer.buffered, data,
                            size)) {
        fail(writer);
        return;
    }
    writer.written += writer.buffered + size;
    writer.buffered = 0;
}

// Below this, bytes that fill the buffer are moved into it: a write of two
// runs pays only for long ones.
constexpr std::size_t leastGathered = 16 * 1024;

// The way through for bytes that do not fit the buffer's free room: they
// fill it to the brim, it goes out whole, whole units of what is left go
// straight to the file, and the rest starts the buffer again.
void putThrough(RtfWriter& writer, const char* data, std::size_t size) {
    if (writer.state != WriterState::open || size == 0) return;
    const std::size_t first = std::min(size, bufferCapacity - writer.buffered);
    if (first == bufferCapacity) {
        writeToFile(writer, data, first);
    } else if (first < leastGathered || !writesTwoBlocks(*writer.channels)) {
        append(writer, data, first);
        flushIfFull(writer);
    } else {
        writeTwoToFile(writer, data, first);
    }
    data += first;
    size -= first;
    if (size == 0 || writer.state != WriterState::open) return;
    const std::size_t whole = size - size % bufferCapacity;
    writeToFile(writer, data, whole);
    append(writer, data + whole, size - whole);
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

// ---- the format prefix ------------------------------------------------------

void appendNumber(std::string& text, std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text.append(digits, end);
}

std::string_view alignmentWord(Alignment alignment) {
    switch (alignment) {
        case Alignment::left: return "\\ql";
        case Alignment::right: return "\\qr";
        case Alignment::center: return "\\qc";
        case Alignment::distributed: return "\\qd";
        case Alignment::justified: return "\\qj";
    }
    return "\\ql";
}

// Underline, italic, bold, font, size, colour and alignment, one control word
// each, nothing between them and nothing after the last.
std::string composePrefix(const FormatState& format) {
    std::string prefix;
    prefix.reserve(48);
    prefix += format.underline ? "\\ul" : "\\ulnone";
    prefix += format.italic ? "\\i1" : "\\i0";
    prefix += format.bold ? "\\b1" : "\\b0";
    prefix += "\\f";
    appendNumber(prefix, format.font);
    prefix += "\\fs";
    appendNumber(prefix, format.fontSize);
    prefix += "\\cf";
    appendNumber(prefix, format.color);
    prefix += alignmentWord(format.alignment);
    return prefix;
}

// The text as it goes into the document: ANSI text and plain ASCII as they
// are, anything else of a Unicode file escaped.
std::string_view documentText(RtfWriter& writer, std::string_view text, TextEncoding encoding) {
    if (encoding == TextEncoding::ansi) return text;
    const std::size_t high = firstHighByte(text);
    if (high == text.size()) return text;
    writer.escaped.resize(high + escapedCapacity(text.size() - high));
    std::memcpy(writer.escaped.data(), text.data(), high);
    const std::size_t size = high + escapeRtfText(text.substr(high), writer.escaped.data() + high);
    return std::string_view(writer.escaped.data(), size);
}

// The most `size` bytes of text can take in the document: ANSI text as it
// stands, a Unicode file's escaped at most.
inline std::size_t textRoom(std::size_t size, TextEncoding encoding) {
    return encoding == TextEncoding::unicode ? escapedCapacity(size) : size;
}

// The text as it goes into the document, laid at `at`, which has its
// textRoom; gives how many bytes it took.
inline std::size_t layText(char* at, std::string_view text, TextEncoding encoding) {
    if (encoding == TextEncoding::unicode) return escapeRtfText(text, at);
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return text.size();
}

// Text into the document; straight into the buffer where it surely fits.
void putText(RtfWriter& writer, std::string_view text, TextEncoding encoding) {
    if (fits(writer, textRoom(text.size(), encoding))) {
        writer.buffered += layText(writer.buffer.get() + writer.buffered, text, encoding);
        return;
    }
    put(writer, documentText(writer, text, encoding));
}

[[gnu::noinline]] const PrefixLine& makePrefix(RtfWriter& writer, const FormatState& format) {
    const std::uint64_t flags = packedFlags(format);
    for (std::uint8_t i = 0; i < writer.prefixCount; ++i) {
        if (isLineOf(writer.prefixes[i], flags, format)) {
            writer.lastPrefix = i;
            return writer.prefixes[i];
        }
    }
    // A new one takes the place after the last one made, round the table.
    const auto at = static_cast<std::uint8_t>(writer.prefixCount < writer.prefixes.size()
                                                  ? writer.prefixCount++
                                                  : (writer.lastPrefix + 1) % writer.prefixes.size());
    PrefixLine& line = writer.prefixes[at];
    const std::string prefix = composePrefix(format) + "\r\n";
    line.flags = flags;
    line.fontSize = format.fontSize;
    line.size = static_cast<std::uint8_t>(prefix.size());
    std::memcpy(line.bytes.data(), prefix.data(), prefix.size());
    writer.lastPrefix = at;
    return line;
}

inline const PrefixLine& prefixOf(RtfWriter& writer, const FormatState& format) {
    const PrefixLine& last = writer.prefixes[writer.lastPrefix];
    if (isLineOf(last, packedFlags(format), format)) [[likely]]
        return last;
    return makePrefix(writer, format);
}

// The prefix line goes out with the line end it was made with.
inline void putPrefix(RtfWriter& writer, const PrefixLine& line) {
    put(writer, std::string_view(line.bytes.data(), line.size));
}

// ---- picture digits ---------------------------------------------------------

constexpr std::array<char, 512> makeHexTable() {
    std::array<char, 512> table{};
    for (std::size_t i = 0; i < 256; ++i) {
        table[2 * i] = hexDigits[i >> 4];
        table[2 * i + 1] = hexDigits[i & 15];
    }
    return table;
}

constexpr std::array<char, 512> hexTable = makeHexTable();

// `count` bytes as 2 * `count` digits. Sixteen bytes at a time where the
// processor has the instructions (the same digits, computed: a nibble n
// becomes hexDigits[0] + n, plus the gap up to hexDigits[10] when n > 9);
// the table does the rest.
void toHex(const char* bytes, std::size_t count, char* digits) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8(hexDigits[0]);
    const __m128i gap = _mm_set1_epi8(static_cast<char>(hexDigits[10] - hexDigits[0] - 10));
    auto ascii = [&](__m128i n) {
        return _mm_add_epi8(_mm_add_epi8(n, zero), _mm_and_si128(_mm_cmpgt_epi8(n, nine), gap));
    };
    for (; i + 16 <= count; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i high = ascii(_mm_and_si128(_mm_srli_epi16(block, 4), nibble));
        const __m128i low = ascii(_mm_and_si128(block, nibble));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 2 * i), _mm_unpacklo_epi8(high, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 2 * i + 16), _mm_unpackhi_epi8(high, low));
    }
#endif
    for (; i < count; ++i) std::memcpy(digits + 2 * i, &hexTable[2 * static_cast<unsigned char>(bytes[i])], 2);
}

std::string_view goalText(PictureSize size) {
    switch (size) {
        case PictureSize::mini: return "blip\\picwgoal4252\\pichgoal3189 ";
        case PictureSize::mid: return "blip\\picwgoal6236\\pichgoal4677 ";
        case PictureSize::big: return "blip\\picwgoal8504\\pichgoal6378";
    }
    return {};
}

}  // namespace

RtfWriter makeRtfWriter(FileChannels& channels) {
    RtfWriter writer;
    writer.channels = &channels;
    return writer;
}

void open(RtfWriter& writer, const std::string& outputPath) {
    if (openChannel(*writer.channels, writer.channels->output, outputPath)) {
        writer.state = WriterState::open;
        // Not zeroed (the browser build's library has no make_unique_for_overwrite).
        writer.buffer.reset(new char[bufferCapacity + bufferSlack]);
    } else {
        writer.state = WriterState::failed;
        writer.failure = writer.channels->openFailure;
    }
}

namespace {

void writeText(RtfWriter& writer, std::string_view text) { put(writer, text); }

void writeLine(RtfWriter& writer, std::string_view text) {
    if (fits(writer, text.size() + 2)) {
        append(writer, text.data(), text.size());
        putLineEnd(writer.buffer.get() + writer.buffered);
        writer.buffered += 2;
        return;
    }
    put(writer, text);
    put(writer, "\r\n");
}

}  // namespace

bool canStartOver(const RtfWriter& writer) {
    return writer.state != WriterState::open || cutsBack(*writer.channels, writer.channels->output);
}

void startOver(RtfWriter& writer) {
    if (writer.state != WriterState::open) return;
    writer.buffered = 0;
    writer.prefixes = {};
    writer.prefixCount = 0;
    writer.lastPrefix = 0;
    writer.carry.clear();
    if (writer.written == 0) return;
    FileChannels& channels = *writer.channels;
    if (!cutChannel(channels, channels.output, 0) || !seekChannel(channels, channels.output, 0)) {
        fail(writer);
        return;
    }
    writer.written = 0;
}

void writeHeader(RtfWriter& writer) {
    for (std::string_view line : headerLines) writeLine(writer, line);
}

void writeFormatPrefix(RtfWriter& writer, const FormatState& format) {
    putPrefix(writer, prefixOf(writer, format));
}

namespace {

// A paragraph laid into the buffer in one step: the prefix line, the text
// that `putText(at)` writes (at most `room` bytes; it gives how many) and the
// paragraph end. False, with nothing written, when it may not fit.
template <typename PutText>
bool layParagraph(RtfWriter& writer, const PrefixLine& prefix, std::size_t room, PutText putText) {
    constexpr std::string_view par = "\r\n\\par\r\n";
    if (!fits(writer, prefix.size + room + par.size())) return false;
    char* at = writer.buffer.get() + writer.buffered;
    // The whole room of the prefix is moved, past what it takes: the
    // buffer's slack beyond its capacity has room for that.
    std::memcpy(at, prefix.bytes.data(), prefix.bytes.size());
    at += prefix.size;
    at += putText(at);
    std::memcpy(at, par.data(), par.size());
    writer.buffered = static_cast<std::size_t>(at + par.size() - writer.buffer.get());
    return true;
}

// A text paragraph laid in one step, its encoding known when compiled: a
// paragraph asks it once, not for its room and again for its text.
template <TextEncoding encoding>
bool layTextParagraph(RtfWriter& writer, const PrefixLine& prefix, std::string_view text) {
    return layParagraph(writer, prefix, textRoom(text.size(), encoding),
                        [&](char* at) { return layText(at, text, encoding); });
}

}  // namespace

void writeAnyParagraph(RtfWriter& writer, const FormatState& format, std::string_view source,
                       TextEncoding encoding) {
    const PrefixLine& prefix = prefixOf(writer, format);
    const bool laid = encoding == TextEncoding::unicode
                          ? layTextParagraph<TextEncoding::unicode>(writer, prefix, source)
                          : layTextParagraph<TextEncoding::ansi>(writer, prefix, source);
    if (laid) return;
    putPrefix(writer, prefix);
    writeLine(writer, documentText(writer, source, encoding));
    writeParagraphEnd(writer);
}

void beginParagraph(RtfWriter& writer, const FormatState& format) { writeFormatPrefix(writer, format); }

void writeTextPiece(RtfWriter& writer, std::string_view piece, TextEncoding encoding) {
    if (encoding == TextEncoding::ansi) {
        put(writer, piece);
        return;
    }
    // A sequence the last piece cut off is escaped together with the rest
    // of it; so is one that this piece cuts off, with the next piece.
    std::string joined;
    if (!writer.carry.empty()) {
        joined = std::move(writer.carry);
        joined.append(piece.data(), piece.size());
        piece = joined;
    }
    const std::size_t cut = cutSequenceLength(piece);
    putText(writer, piece.substr(0, piece.size() - cut), encoding);
    writer.carry.assign(piece.data() + piece.size() - cut, cut);
}

namespace {

// Whatever a piece left cut off is no well-formed sequence: it goes out as
// such bytes do.
void flushCarry(RtfWriter& writer) {
    if (writer.carry.empty()) return;
    const std::string rest = std::move(writer.carry);
    writer.carry.clear();
    putText(writer, rest, TextEncoding::unicode);
}

}  // namespace

void endParagraph(RtfWriter& writer) {
    flushCarry(writer);
    writeLine(writer, "");
    writeParagraphEnd(writer);
}

void endCopiedLine(RtfWriter& writer) {
    flushCarry(writer);
    writeLine(writer, "");
    writeLineBreak(writer);
}

void writeTab(RtfWriter& writer) { writeText(writer, "\\tab"); }
void writeLineBreak(RtfWriter& writer) { writeLine(writer, "\\line"); }
void writePageBreak(RtfWriter& writer) { writeLine(writer, "\\page"); }
void writeParagraphEnd(RtfWriter& writer) { writeLine(writer, "\\par"); }

namespace {

constexpr std::string_view copiedLineEnd = "\r\n\\line\r\n";

// A copied line's bytes laid at `at`, which has room for the most they can
// take (the text escaped at most, and the line break); gives how many.
std::size_t layCopiedLine(char* at, std::string_view text, TextEncoding encoding) {
    const std::size_t size = layText(at, text, encoding);
    std::memcpy(at + size, copiedLineEnd.data(), copiedLineEnd.size());
    return size + copiedLineEnd.size();
}

std::size_t copiedLineRoom(std::string_view text, TextEncoding encoding) {
    return textRoom(text.size(), encoding) + copiedLineEnd.size();
}

}  // namespace

void writeCopiedLine(RtfWriter& writer, std::string_view text, TextEncoding encoding) {
    if (fits(writer, copiedLineRoom(text, encoding))) {
        writer.buffered += layCopiedLine(writer.buffer.get() + writer.buffered, text, encoding);
        return;
    }
    writeLine(writer, documentText(writer, text, encoding));
    writeLineBreak(writer);
}

void appendCopiedLine(std::string& block, std::string_view text, TextEncoding encoding) {
    const std::size_t start = block.size();
    block.resize(start + copiedLineRoom(text, encoding));
    block.resize(start + layCopiedLine(block.data() + start, text, encoding));
}

void writeCopiedLines(RtfWriter& writer, std::string_view block) { put(writer, block); }

std::size_t copiedLinesRoom(std::size_t bytes, std::size_t count, TextEncoding encoding) {
    return textRoom(bytes, encoding) + (copiedLineEnd.size() - 1) * count;
}

void beginPicture(RtfWriter& writer, PictureKind kind, PictureSize size) {
    std::string head = kind == PictureKind::png ? "{\\pict\\png" : "{\\pict\\jpeg";
    head += goalText(size);
    writeLine(writer, head);
}

void writePictureBytes(RtfWriter& writer, const char* bytes, std::size_t count) {
    // The digits are made straight into the buffer, as many as it has room
    // for; a byte whose two digits the buffer's end would part goes the
    // slow way, which parts them.
    while (count > 0 && writer.state == WriterState::open) {
        const std::size_t room = (bufferCapacity - writer.buffered) / 2;
        if (room == 0) {
            char pair[2];
            toHex(bytes, 1, pair);
            putThrough(writer, pair, 2);
            ++bytes;
            --count;
            continue;
        }
        const std::size_t piece = std::min(count, room);
        toHex(bytes, piece, writer.buffer.get() + writer.buffered);
        writer.buffered += 2 * piece;
        bytes += piece;
        count -= piece;
        flushIfFull(writer);
    }
}

void writePictureZeros(RtfWriter& writer, std::uint64_t count) {
    static const std::string zeros(bufferCapacity / 2, '0');
    while (count > 0 && writer.state == WriterState::open) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, zeros.size() / 2));
        put(writer, std::string_view(zeros.data(), 2 * piece));
        count -= piece;
    }
}

void endPicture(RtfWriter& writer) {
    writeLine(writer, "}");
    writeLine(writer, " ");
}

namespace {

// Writes the closing line and everything still buffered, and cuts the file
// to the document's length (which matters where it is written in place);
// true when all of it reached the file.
bool endDocument(RtfWriter& writer) {
    FileChannels& channels = *writer.channels;
    if (writer.state == WriterState::open) {
        writeLine(writer, "}");
        flush(writer);
    }
    writer.buffer.reset();
    return writer.state == WriterState::open && cutChannel(channels, channels.output, writer.written);
}

}  // namespace

void finish(RtfWriter& writer) {
    FileChannels& channels = *writer.channels;
    bool kept = false;
    if (endDocument(writer) && syncChannel(channels, channels.output))
        kept = commitChannel(channels, channels.output);
    if (!kept && writer.state == WriterState::open) fail(writer);
    // A failure on the way left the file open; it is closed, and dropped.
    closeChannel(channels, channels.output);
    writer.state = kept ? WriterState::finished : WriterState::failed;
}

void abandon(RtfWriter& writer) {
    FileChannels& channels = *writer.channels;
    endDocument(writer);
    closeChannel(channels, channels.output);
    writer.state = WriterState::failed;
}

bool outputWritten(const RtfWriter& writer) { return writer.state == WriterState::finished; }

FileProblem outputProblem(const RtfWriter& writer, const std::string& outputPath) {
    return FileProblem{outputPath, writer.failure};
}

}  // namespace kap
