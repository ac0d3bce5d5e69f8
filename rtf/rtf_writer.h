// The RTF writer: the only code that puts bytes into the output document.
// Texts go out exactly as given (no escaping, no conversion); every line ends
// with CR LF. Writes collect in a buffer and reach the file in large pieces.
//
// The output is opened without emptying it and, when the document is
// finished, cut to the new document's length, so no older, longer file's
// bytes are left behind the closing brace. Any failure on the way (open,
// write, cut, close) is remembered, so the run can say it could not write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/format_state.h"
#include "host/channel.h"

namespace kap {

enum class WriterState { notOpened, open, withoutFile, finished };

struct RtfWriter {
    FileChannels* channels = nullptr;
    WriterState state = WriterState::notOpened;
    std::vector<char> buffer;   // bytes not yet handed to the file
    std::size_t buffered = 0;   // how many of them
    std::uint64_t written = 0;  // bytes handed to the file
    bool failed = false;        // the open, or any write, cut or close, failed
};

RtfWriter makeRtfWriter(FileChannels& channels);

// Opens (creating when missing) the output file. On failure every later
// operation does nothing and the writer counts as failed.
void open(RtfWriter& writer, const std::string& outputPath);

// The bytes of `text` and nothing else.
void writeText(RtfWriter& writer, std::string_view text);
// The bytes of `text`, then CR LF.
void writeLine(RtfWriter& writer, std::string_view text);
// The fixed 17-line, 446-byte document header.
void writeHeader(RtfWriter& writer);
// The seven control words of `format` one after the other, nothing between
// them: \ulnone\i0\b0\f1\fs20\cf1\ql for the start values.
std::string formatPrefix(const FormatState& format);
// The format prefix of `format` as a line of its own.
void writeFormatPrefix(RtfWriter& writer, const FormatState& format);
// A text paragraph: the line `prefixLine` (a `formatPrefix`), the line
// `text`, and the line "\\par"; the same bytes as writeLine of each, in one
// step.
void writeParagraph(RtfWriter& writer, std::string_view prefixLine, std::string_view text);
// The closing "}" line; writes everything out, cuts the file to the
// document's length and closes it.
void finish(RtfWriter& writer);

// True when the document reached its file completely.
bool outputWritten(const RtfWriter& writer);

}  // namespace kap
