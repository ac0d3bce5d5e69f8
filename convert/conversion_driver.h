// The conversion driver: one run of the converter. It picks the source,
// finds the output path named inside it, has the header written, gives every
// source line its meaning (comment, keyword or text) by one look into the
// keyword table, and ends with the closing message. Together with that table
// (convert/keywords.h) it is the only code that knows the markup's keywords.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/channel.h"
#include "host/host.h"
#include "input/line_reader.h"
#include "rtf/format.h"
#include "rtf/rtf_writer.h"

namespace kap {

inline constexpr const char* releaseTag = "R2011041210";

// The first argument that confines the run to the document's folder (see
// Host::enterSandbox); both programs take it.
inline constexpr const char* sandboxOption = "--sandbox";

// How the run went, decided in one place and told in the closing message and
// the exit code.
struct RunOutcome {
    bool sourceChosen = false;    // false when the dialog was cancelled
    bool outputComplete = false;  // the whole document reached its file
    bool readFailed = false;      // a file that had opened could not be read to its end
};

// " processed!" only when the document is complete and nothing it needed was
// lost; the notice of a cancelled dialog otherwise names no output.
bool succeeded(const RunOutcome& outcome);
std::string closingText(const RunOutcome& outcome, const std::string& outputPath);

// The run state. Its parts point at one another (the reader and the writer
// use `channels`), so a driver is set up in place by `initDriver` and never
// copied.
struct ConversionDriver {
    ConversionDriver() = default;
    ConversionDriver(const ConversionDriver&) = delete;
    ConversionDriver& operator=(const ConversionDriver&) = delete;

    Host* host = nullptr;
    FileChannels channels;
    LineReader lineReader;
    RtfWriter writer;
    RunOutcome outcome;

    std::string sourcePath;
    TextEncoding sourceEncoding = TextEncoding::ansi;  // of the source's lines
    std::string outputPath;  // as the host takes it
    std::string localPrefix;
    std::int32_t lineCount = 0;
    // Wider than a line number so that stepping past the last possible line
    // cannot overflow.
    std::int64_t lineIndex = 0;
    std::string_view lineText;  // valid until the next call on the line reader
    FormatState currentFormat;
};

void initDriver(ConversionDriver& driver, Host& host);

// The whole conversion. Returns the process's exit code: 0, or 1 when the
// output could not be written completely. With sandboxOption as the first
// argument the rest is the document's path, and the run is confined to its
// folder before the document is opened.
int run(Host& host);

// The line after the first "\output" line among lines 1 to lineCount; line 1
// when there is none.
std::string findOutputPath(ConversionDriver& driver);

}  // namespace kap
