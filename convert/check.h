// --check: the document and every file it refers to, read as a conversion
// reads them (the same walk of the source, the same reader, the same
// counts and kept files, the same encoding rule, the same paths), with
// findings instead of a document. Nothing is created, written or opened for
// writing: whether the output could be written is looked up, not tried;
// only regular files are read. Its memory is what a conversion holds: the
// longest line it must hold whole (an argument line), a record per distinct
// file and a fixed number of findings of each kind told in full; the rest
// are counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace kap {

enum class Severity : std::uint8_t { warning, error };

// One thing the author should know, and where: `path` as the command line
// or the document names the file, `line` counted from 1, or 0 for the file
// as a whole, and `column` counted from 1 in characters, or 0 for the line
// as a whole; `endColumn`, where known, the column just past what the
// finding is about (0 when not known). `kind` names the finding's family
// for tools ("unknown-control-word"): one of findingKinds()' names, which
// it points into.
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

// One family of findings: its stable name, its severity, and what the
// findings of it are about, in the plural ("lines that close groups they
// did not open"), which the summary counts the untold ones by.
struct FindingKindInfo {
    std::string_view name;
    Severity severity;
    std::string_view about;
};

// Every kind a finding can have, in a fixed order (tools may index it).
std::span<const FindingKindInfo> findingKinds();

// At most this many findings of each kind are told in full; the rest are
// only counted.
inline constexpr std::size_t findingsToldPerKind = 100;

// The findings of one kind beyond those told.
struct UntoldFindings {
    std::string_view kind = {};
    Severity severity = Severity::warning;
    std::int64_t count = 0;
    bool operator==(const UntoldFindings&) const = default;
};

// What a check found: the findings told, file by file in the order the run
// first comes to them (the document first), each file's in line order (a
// line's in the order of its text), none twice, and for each kind with
// more than findingsToldPerKind of them, how many more there are (in the
// order of findingKinds()).
struct CheckResult {
    std::vector<Finding> findings;
    std::vector<UntoldFindings> untold;
};

CheckResult checkDocumentCounted(Host& host, const std::string& sourcePath);

// The findings told of checkDocumentCounted.
std::vector<Finding> checkDocument(Host& host, const std::string& sourcePath);

// "PATH:LINE: warning: TEXT" (or "error:"; "PATH:LINE:COLUMN: ..." with a
// column; "PATH: error: TEXT" for a whole file), without a line end.
std::string formatFinding(const Finding& finding);

// The summary line: "PATH checked: 1 error, 2 warnings", or "PATH checked:
// nothing found"; with findings not told, "PATH checked: 5000 warnings (not
// told: 4900 more lines that close groups they did not open)".
std::string checkSummary(const std::string& sourcePath, const CheckResult& result);
std::string checkSummary(const std::string& sourcePath, const std::vector<Finding>& findings);

// Every finding on a line of its own, then the summary line.
std::string checkReport(const std::string& sourcePath, const CheckResult& result);
std::string checkReport(const std::string& sourcePath, const std::vector<Finding>& findings);

// How many findings of `severity` there are, told or not.
std::int64_t countFindings(const CheckResult& result, Severity severity);

// 0 when there is no finding, 1 when there are only warnings, 2 when there
// is an error (the document cannot be read or its output cannot be written).
int checkExitCode(const CheckResult& result);
int checkExitCode(const std::vector<Finding>& findings);

// What the exit code of a check means, in a few words ("warnings only").
std::string_view checkExitMeaning(int exitCode);

// The whole --check of one document, after the host's initHost: the
// findings go to the host's showFindings; returns the exit code.
int runCheck(Host& host, const std::string& sourcePath);

}  // namespace kap
