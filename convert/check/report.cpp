// The text form of a check's findings, the form compilers use, and its exit
// code.
#include <algorithm>

#include "convert/check.h"
#include "convert/check/findings.h"

namespace kap {
namespace {

// Lets the overloads that take a bare list share the code for a full result: no untold counts
// means the list is taken as complete.
CheckResult toldOnly(const std::vector<Finding>& findings) { return {findings, {}}; }

}  // namespace

// Gives "path:12:5: warning: text", or "path:12: ..." without a column, or "path: ..." when the
// line is 0.
std::string formatFinding(const Finding& finding) {
    std::string text = finding.path;
    // Appended piece by piece: GCC 12 warns wrongly of an overlap (-Wrestrict)
    // in ":" + std::to_string(...).
    if (finding.line > 0) text.append(":").append(std::to_string(finding.line));
    // A column is written only after a line; alone, it would be read as the line number.
    if (finding.line > 0 && finding.column > 0) text.append(":").append(std::to_string(finding.column));
    text += finding.severity == Severity::error ? ": error: " : ": warning: ";
    return text + finding.text;
}

// The totals include what was not told. One error and one warning told, with two more empty paths
// untold, give "1 error, 3 warnings (not told: 2 more empty paths)" after the path.
std::string checkSummary(const std::string& sourcePath, const CheckResult& result) {
    const std::int64_t errors = countFindings(result, Severity::error);
    const std::int64_t warnings = countFindings(result, Severity::warning);
    std::string untold;
    for (const UntoldFindings& more : result.untold) {
        // The kind's name stands in when no row of the table matches it.
        std::string_view about = more.kind;
        for (const FindingKindInfo& kind : findingKinds())
            if (kind.name == more.kind) about = kind.about;
        untold += (untold.empty() ? " (not told: " : ", ") + std::to_string(more.count) + " more " + std::string(about);
    }
    if (!untold.empty()) untold += ")";
    std::string summary;
    if (errors > 0) summary = counted(errors, "error");
    if (warnings > 0) summary += (summary.empty() ? "" : ", ") + counted(warnings, "warning");
    return sourcePath + " checked: " + (summary.empty() ? "nothing found" : summary) + untold;
}

std::string checkSummary(const std::string& sourcePath, const std::vector<Finding>& findings) {
    return checkSummary(sourcePath, toldOnly(findings));
}

// The summary line comes last and is written even when there are no findings.
std::string checkReport(const std::string& sourcePath, const CheckResult& result) {
    std::string report;
    for (const Finding& finding : result.findings) report += formatFinding(finding) + "\n";
    return report + checkSummary(sourcePath, result) + "\n";
}

std::string checkReport(const std::string& sourcePath, const std::vector<Finding>& findings) {
    return checkReport(sourcePath, toldOnly(findings));
}

// Counts told and untold findings alike, so the limit on how many are told does not change the
// totals.
std::int64_t countFindings(const CheckResult& result, Severity severity) {
    std::int64_t count = 0;
    for (const Finding& finding : result.findings)
        if (finding.severity == severity) ++count;
    for (const UntoldFindings& more : result.untold)
        if (more.severity == severity) count += more.count;
    return count;
}

// The worst severity decides, not the number: one error among fifty warnings gives 2, warnings
// alone give 1, and an empty result gives 0. Untold counts weigh the same as told findings.
int checkExitCode(const CheckResult& result) {
    int code = 0;
    for (const Finding& finding : result.findings) code = std::max(code, finding.severity == Severity::error ? 2 : 1);
    for (const UntoldFindings& more : result.untold) code = std::max(code, more.severity == Severity::error ? 2 : 1);
    return code;
}

int checkExitCode(const std::vector<Finding>& findings) { return checkExitCode(toldOnly(findings)); }

// The words for checkExitCode's values; 2 falls to the default, as would any other number.
std::string_view checkExitMeaning(int exitCode) {
    switch (exitCode) {
        case 0: return "nothing found";
        case 1: return "warnings only";
        default: return "an error: the document cannot be read, or its output cannot be written";
    }
}

}  // namespace kap
