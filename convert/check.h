// --check: the document and every file it refers to, read as a conversion
// reads them (the same walk of the source, the same reader, the same
// encoding rule, the same paths), with findings instead of a document.
// Nothing is created, written or opened for writing: whether the output
// could be written is looked up, not tried; only regular files are read.
// Its memory is what a conversion holds: the longest line it must hold
// whole (an argument line) and a record per distinct file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace kap {

enum class Severity : std::uint8_t { warning, error };

// One thing the author should know, and where: `path` as the command line
// or the document names the file, `line` counted from 1, or 0 for the file
// as a whole, and `column` counted from 1 in characters, or 0 for the line
// as a whole.
struct Finding {
    std::string path;
    std::int32_t line = 0;
    Severity severity = Severity::warning;
    std::string text;
    std::int64_t column = 0;
    std::string_view kind = {};
    std::int64_t endColumn = 0;
    bool operator==(const Finding&) const = default;
};

// The findings for the document at `sourcePath`: file by file in the order
// the run first comes to them (the document first), each file's in line
// order (a line's in the order of its text), none twice.
std::vector<Finding> checkDocument(Host& host, const std::string& sourcePath);

// "PATH:LINE: warning: TEXT" (or "error:"; "PATH:LINE:COLUMN: ..." with a
// column; "PATH: error: TEXT" for a whole file), without a line end.
std::string formatFinding(const Finding& finding);

// The summary line: "PATH checked: 1 error, 2 warnings", or "PATH checked:
// nothing found".
std::string checkSummary(const std::string& sourcePath, const std::vector<Finding>& findings);

// Every finding on a line of its own, then the summary line.
std::string checkReport(const std::string& sourcePath, const std::vector<Finding>& findings);

// 0 when there is no finding, 1 when there are only warnings, 2 when there
// is an error (the document cannot be read or its output cannot be written).
int checkExitCode(const std::vector<Finding>& findings);

// The whole --check of one document, after the host's initHost: the
// findings go to the host's showFindings; returns the exit code.
int runCheck(Host& host, const std::string& sourcePath);

}  // namespace kap
