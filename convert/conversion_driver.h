// The conversion driver: one run of the converter. It picks the source,
// finds the output path named inside it, has the header written, gives every
// source line its meaning (comment, command or text) and ends with the
// closing message. It is the only code that knows the markup's keywords.
#pragma once

#include <cstdint>
#include <string>

#include "convert/format_state.h"
#include "host/channel.h"
#include "host/host.h"
#include "input/line_reader.h"
#include "rtf/rtf_writer.h"

namespace kap {

inline constexpr const char* releaseTag = "R2011041210";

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

    std::string sourcePath;
    std::string outputPath;
    std::string localPrefix;
    std::int32_t lineCount = 0;
    // Wider than a line number so that stepping past the last possible line
    // cannot overflow.
    std::int64_t lineIndex = 0;
    std::string lineText;
    FormatState currentFormat;
};

void initDriver(ConversionDriver& driver, Host& host);

// The whole conversion. Returns the process's exit code: 0, or 1 when the
// output could not be written completely.
int run(Host& host);

// The line after the first "\output" line among lines 1 to lineCount; line 1
// when there is none.
std::string findOutputPath(ConversionDriver& driver);

// For the file commands on line n: the argument line n + 1 with the local
// prefix before it. Moves `lineIndex` to n + 1, so the loop goes on with n + 2.
std::string takeArgumentPath(ConversionDriver& driver, std::int64_t n);

}  // namespace kap
