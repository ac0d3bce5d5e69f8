// The RTF writer: the only code that puts bytes into the output document, and
// the only code that knows how RTF spells anything. The conversion hands it
// typed things (a format, a text paragraph, a break, a copied line, picture
// bytes) and it writes their RTF; every line ends with CR LF. Writes collect
// in a buffer and reach the file in large pieces.
//
// The document replaces the output file only once it is whole: the host
// writes it beside the file and `finish` syncs it and puts it in the file's
// place, so a run that fails anywhere (open, write, sync, the replacement;
// or a file the run read, which the driver tells by `abandon`) leaves the
// previous document as it was. Where the host writes in place (devices,
// pipes, a hard-linked file) the file is cut to the new document's length
// instead. Any failure leaves the writer failed, so the run can say it could
// not write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "host/channel.h"
#include "rtf/format.h"

namespace kap {

enum class WriterState {
    notOpened,  // before `open`
    open,       // writes go to the file
    failed,     // the open, a write, the cut, sync or commit failed, or the document was abandoned
    finished,   // the whole document reached its file
};

// A format's prefix line with its line end, in room for the longest there
// is, so that it is copied in one fixed move.
struct PrefixLine {
    std::uint64_t flags = ~std::uint64_t{0};  // the format's small fields packed, none at first
    std::int64_t fontSize = 0;
    std::uint8_t size = 0;  // with the line end
    std::array<char, 64> bytes{};
};

// The document reaches the file in writes of exactly this many bytes, each
// at an offset that is a multiple of it (but the last, which is shorter).
inline constexpr std::size_t writerUnit = 256 * 1024;

struct RtfWriter {
    FileChannels* channels = nullptr;
    WriterState state = WriterState::notOpened;
    // Bytes not yet handed to the file. Left as it comes from the allocator
    // (not zeroed): a short document touches only the pages it writes.
    std::unique_ptr<char[]> buffer;
    std::size_t buffered = 0;   // how many of them
    std::uint64_t written = 0;  // bytes handed to the file
    // The prefix lines of the formats written last, each made once: a
    // document that goes back and forth between a few formats makes none
    // again.
    std::array<PrefixLine, 8> prefixes{};
    std::uint8_t prefixCount = 0;
    std::uint8_t lastPrefix = 0;
    std::string escaped;  // room for the escaped form of a Unicode text
    std::string carry;    // the start of a UTF-8 sequence that a piece cut off
    // Why the writer failed, when the open, a write, the cut, the sync or
    // the commit did (empty for a document abandoned by the run).
    HostFailure failure;
};

RtfWriter makeRtfWriter(FileChannels& channels);

// Opens (creating when missing) the output file. On failure every later
// operation does nothing and the writer is failed.
void open(RtfWriter& writer, const std::string& outputPath);

// Whether everything written so far can be taken back by startOver: the
// output is a file that can be cut back (see Host::cutsBack), or the writer
// has no file to write at all.
bool canStartOver(const RtfWriter& writer);
// Takes back everything written, as if the writer had just been opened: the
// file cut back to nothing, the next byte its first. Only where
// canStartOver; a failure to cut leaves the writer failed.
void startOver(RtfWriter& writer);

// The fixed 17-line, 446-byte document header.
void writeHeader(RtfWriter& writer);

// The format's control words as a line of its own: \ulnone\i0\b0\f1\fs20\cf1\ql
// for the start values.
void writeFormatPrefix(RtfWriter& writer, const FormatState& format);
// A text paragraph: the prefix line of `format`, the text (text lines are RTF
// themselves: an ANSI text goes out as it stands, the UTF-8 text of a Unicode
// file with its non-ASCII characters escaped), and a paragraph end.
inline void writeParagraph(RtfWriter& writer, const FormatState& format, std::string_view text,
                           TextEncoding encoding = TextEncoding::ansi);
// The same, always by the call: writeParagraph's way for what its common
// case leaves.
void writeAnyParagraph(RtfWriter& writer, const FormatState& format, std::string_view text, TextEncoding encoding);
// A text line that comes in pieces (so no line, however long, is held
// whole): the same bytes as writeParagraph or writeCopiedLine of the whole.
void beginParagraph(RtfWriter& writer, const FormatState& format);
void writeTextPiece(RtfWriter& writer, std::string_view piece, TextEncoding encoding);
void endParagraph(RtfWriter& writer);
void endCopiedLine(RtfWriter& writer);

// A tab, with no line end: what comes next continues the same line.
void writeTab(RtfWriter& writer);
// A line break, a page break and a paragraph end, each a line of its own.
void writeLineBreak(RtfWriter& writer);
void writePageBreak(RtfWriter& writer);
void writeParagraphEnd(RtfWriter& writer);
// A line copied from another file, as a paragraph's text is, followed by a
// line break.
void writeCopiedLine(RtfWriter& writer, std::string_view text, TextEncoding encoding = TextEncoding::ansi);
// The bytes writeCopiedLine writes for `text`, appended to `block` instead:
// lines copied again and again are made once, and the block written as it
// stands by writeCopiedLines.
void appendCopiedLine(std::string& block, std::string_view text, TextEncoding encoding);
void writeCopiedLines(RtfWriter& writer, std::string_view block);
// The room the RTF of `count` copied lines, `bytes` bytes with their ends,
// can take: each line escaped at most, and the line break after it, whose
// first byte the line's own end stands for.
std::size_t copiedLinesRoom(std::size_t bytes, std::size_t count, TextEncoding encoding);

// A picture group: the head line, then the picture's bytes as lowercase
// hexadecimal digits on one line (in as many pieces as the caller likes),
// then the closing brace and a line holding one blank.
void beginPicture(RtfWriter& writer, PictureKind kind, PictureSize size);
void writePictureBytes(RtfWriter& writer, const char* bytes, std::size_t count);
// `count` bytes that could not be read, as "00" each.
void writePictureZeros(RtfWriter& writer, std::uint64_t count);
void endPicture(RtfWriter& writer);

// The closing "}" line; writes everything out, cuts the file to the
// document's length, syncs it and commits it: the output path now names the
// new document.
void finish(RtfWriter& writer);
// The same, but the document is not kept: a file written beside is
// dropped, and the output path keeps the previous document. (One written in
// place holds the new document all the same.) The writer ends failed.
void abandon(RtfWriter& writer);

// ---- the common paragraph, without a call -----------------------------------
//
// Most paragraphs of a document are ANSI text (or ASCII) in the format of
// the one before, and fit the buffer: those are laid where the conversion
// hands them over, the rest go to writeAnyParagraph.

// The format's fields but the size, in one word: a format is found among
// the prefix lines by two comparisons. The four small fields before the
// size and the two after it lie side by side, so the word is their bytes as
// they stand, two loads: every paragraph asks for it.
static_assert(offsetof(FormatState, underline) == 0 && offsetof(FormatState, italic) == 1 &&
              offsetof(FormatState, bold) == 2 && offsetof(FormatState, font) == 3 &&
              offsetof(FormatState, alignment) == offsetof(FormatState, color) + 1 && sizeof(bool) == 1 &&
              sizeof(Alignment) == 1);
inline std::uint64_t packedFlags(const FormatState& format) {
    std::uint32_t low;
    std::uint16_t high;
    const char* bytes = reinterpret_cast<const char*>(&format);
    std::memcpy(&low, bytes, sizeof low);
    std::memcpy(&high, bytes + offsetof(FormatState, color), sizeof high);
    return std::uint64_t{low} | std::uint64_t{high} << 32;
}

inline bool isLineOf(const PrefixLine& line, std::uint64_t flags, const FormatState& format) {
    return line.flags == flags && line.fontSize == format.fontSize;
}

// Text of 16 to 128 bytes copied by moves of sixteen, the last one ending
// at the text's end (it may go over bytes already moved): no call, and
// nothing read or written outside the text. A text line is most often so.
inline void copyText(char* to, std::string_view text) {
    const std::size_t size = text.size();
    if (size >= 16 && size <= 128) {
        std::size_t at = 0;
        for (; at + 16 < size; at += 16) std::memcpy(to + at, text.data() + at, 16);
        std::memcpy(to + size - 16, text.data() + size - 16, 16);
        return;
    }
    if (size != 0) std::memcpy(to, text.data(), size);
}

inline void writeParagraph(RtfWriter& writer, const FormatState& format, std::string_view text,
                           TextEncoding encoding) {
    constexpr std::string_view par = "\r\n\\par\r\n";
    const PrefixLine& prefix = writer.prefixes[writer.lastPrefix];
    if (encoding == TextEncoding::ansi && writer.state == WriterState::open &&
        prefix.bytes.size() + text.size() + par.size() <= writerUnit - writer.buffered &&
        isLineOf(prefix, packedFlags(format), format)) [[likely]] {
        char* at = writer.buffer.get() + writer.buffered;
        // The whole room of the prefix is moved, past what it takes (it is
        // asked to fit whole).
        std::memcpy(at, prefix.bytes.data(), prefix.bytes.size());
        at += prefix.size;
        copyText(at, text);
        at += text.size();
        std::memcpy(at, par.data(), par.size());
        writer.buffered = static_cast<std::size_t>(at + par.size() - writer.buffer.get());
        return;
    }
    writeAnyParagraph(writer, format, text, encoding);
}

// True when the document reached its file completely.
bool outputWritten(const RtfWriter& writer);

// What kept the document from its file: the output path and why.
FileProblem outputProblem(const RtfWriter& writer, const std::string& outputPath);

}  // namespace kap
