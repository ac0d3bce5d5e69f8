// What a document is made of, as the conversion's own walk reads it: its
// commands with their argument lines and the paths they name (the \local
// prefix applied), its headings with their text, and its output. Hover,
// completion, symbols, definitions and links are all answered from it, so
// the server never reads the markup another way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/include_spec.h"
#include "convert/keywords.h"
#include "host/host.h"

namespace kap {

struct OutlineCommand {
    const Keyword* keyword = nullptr;
    std::int32_t line = 0;
    std::int32_t argumentLine = 0;  // 0 when it takes none or has none
    std::string localPrefix;        // in force for its path
    std::string path;               // for a file command: as the host opens it
    std::optional<MarkedInclude> marked;
};

struct OutlineHeading {
    int level = 1;               // 1 to 4
    std::int32_t line = 0;       // of the keyword
    std::int32_t textLine = 0;   // of the first text line after it; 0 for none
    std::string text;            // its start
};

struct Outline {
    bool read = false;  // the document could be opened
    std::int32_t lineCount = 0;
    std::int32_t outputLine = 0;          // the first "\output" line, 0 for none
    std::int32_t outputArgumentLine = 0;  // the line that names the output
    std::string outputPath;
    std::vector<OutlineCommand> commands;  // in line order, at most `mostCommands`
    std::vector<OutlineHeading> headings;  // in line order
    bool cut = false;                      // more commands than were kept
};

// A document of many commands is outlined up to these, which keeps what the
// server holds per document bounded.
inline constexpr std::size_t mostCommands = 100000;
inline constexpr std::size_t longestHeadingText = 200;

// The outline of the document at `path`, its source read as the conversion
// reads it: in one pass, walked again as ANSI only when a byte that is not
// UTF-8 comes after a letter of UTF-8. Nothing but `read` false when it
// cannot be opened.
Outline outlineDocument(Host& host, const std::string& path);

// The command whose keyword or argument stands on `line`, or null.
const OutlineCommand* commandAt(const Outline& outline, std::int32_t line);

// Whether a command copies in or shows a file.
bool namesFile(const Keyword& keyword);

}  // namespace kap
