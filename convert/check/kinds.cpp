/*
 * Holds one row per kind of finding: its name, its severity and the words for its untold count.
 * The rows are found by position alone, so a new kind needs its row at the same place as its
 * enumerator. A row too many does not compile, but a missing one does, and leaves the last kind
 * with an empty row. The third text follows a number and "more" in the summary, as in "3 more
 * empty pictures", so it is written in the plural.
 */
#include "convert/check/kinds.h"

#include <array>

namespace kap {
namespace {

// A row's severity reaches further than the word printed: takeResult copies it into each finding
// and each untold count, and checkExitCode turns it into 1 for a warning or 2 for an error. The
// error rows are the first seven, about the document and its output, and checkExitMeaning
// describes code 2 in those terms. Making another kind an error would call for new words there.
constexpr Severity warning = Severity::warning;
constexpr Severity error = Severity::error;

// In the order of FindingKind; the names never change once given, since
// tools keep them (a CI rule, an editor's filter).
constexpr std::array<FindingKindInfo, findingKindCount> kinds = {{
    {"document-unreadable", error, "documents that cannot be opened"},
    {"document-read-failed", error, "documents that could not be read to their end"},
    {"empty-document", error, "empty documents"},
    {"output-on-last-line", error, "`\\output` lines on the last line"},
    {"empty-output-path", error, "empty output paths"},
    {"output-not-writable", error, "outputs that cannot be written"},
    {"output-is-document", error, "outputs that are the document itself"},
    {"no-output-line", warning, "documents without an `\\output` line"},
    {"output-repeated", warning, "`\\output` lines after the first"},
    {"lookalike-keyword", warning, "text lines that only look like a keyword"},
    {"argument-is-keyword", warning, "argument lines that look like a keyword"},
    {"argument-is-comment", warning, "argument lines that look like a comment"},
    {"argument-names-output", warning, "argument lines that are the first `\\output` line"},
    {"missing-argument", warning, "commands on the last line, without their argument"},
    {"size-not-positive", warning, "size steps to 0 half-points or below"},
    {"empty-path", warning, "empty paths"},
    {"path-too-long", warning, "paths longer than the system opens"},
    {"sandbox-refuses", warning, "paths that `--sandbox` would refuse"},
    {"not-regular-file", warning, "paths that name no regular file"},
    {"names-the-output", warning, "paths that name the output"},
    {"missing-file", warning, "files that cannot be opened"},
    {"read-failed", warning, "files that could not be read to their end"},
    {"empty-start-marker", warning, "marked includes with an empty start marker"},
    {"start-marker-not-found", warning, "start markers that never appear"},
    {"picture-is-document", warning, "pictures that are the document itself"},
    {"empty-picture", warning, "empty pictures"},
    {"not-a-picture", warning, "pictures that are neither PNG nor JPEG"},
    {"picture-kind-mismatch", warning, "pictures whose name gives the other kind"},
    {"unclosed-group", warning, "lines that open groups they do not close"},
    {"unopened-group", warning, "lines that close groups they did not open"},
    {"document-closed-early", warning, "braces that close the document's own group"},
    {"groups-left-open", warning, "documents that end with groups open"},
    {"trailing-backslash", warning, "lines that end in a single backslash"},
    {"unknown-control-word", warning, "words that are no RTF control word"},
    {"unknown-control-symbol", warning, "symbols that are no RTF control symbol"},
    {"bad-hex-escape", warning, "`\\'` escapes without two hexadecimal digits"},
    {"more-rtf-problems", warning, "lines with more such words than told"},
    {"not-utf8", warning, "ANSI files with lines that are not UTF-8"},
}};

}  // namespace

// The enumerator's value is the index, so emptyDocument, with value 2, gives the third row. The
// index is not checked: `kind` must be one of the enumerators. The reference is to a constant
// table that lasts as long as the program, so callers may keep it.
const FindingKindInfo& kindInfo(FindingKind kind) { return kinds[static_cast<std::size_t>(kind)]; }

// A view of the table itself, in the order of FindingKind, with nothing copied. checkSummary
// searches it by name, so two rows must not share one.
std::span<const FindingKindInfo> findingKinds() { return kinds; }

}  // namespace kap
