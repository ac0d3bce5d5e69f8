// The findings of one check as it keeps them: at most findingsToldPerKind of
// each kind in full, the first ones in the order they are told in (file by
// file, each file's in line order), and a count of the rest. So a document
// with five million stray braces costs a hundred findings and a number, and
// what a check holds stays bounded by its distinct files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/check.h"
#include "convert/check/kinds.h"
#include "host/host.h"

namespace kap {

// A finding told in full, its file by number, so that a path is held once
// however many findings name it.
struct ToldFinding {
    std::size_t file = 0;
    std::int32_t line = 0;
    std::uint64_t order = 0;  // when it was found: a line's findings stay in the order of its text
    std::int64_t column = 0;
    std::int64_t endColumn = 0;
    std::string text;
};

struct KindTally {
    std::vector<ToldFinding> told;  // a heap whose top is the one told last
    std::int64_t untold = 0;
};

struct Findings {
    // The files that findings name, in the order the run comes to them (the
    // document first), each path held once.
    std::deque<std::string> files;
    std::unordered_map<std::string_view, std::size_t> fileNumbers;
    std::array<KindTally, findingKindCount> kinds;
    std::uint64_t found = 0;
};

std::size_t fileNumber(Findings& findings, const std::string& path);

// Whether a finding of `kind` at `file` and `line` may be told in full (or
// may be one told already): otherwise it is only counted, and its text need
// not be made. Asked of every finding, told or not, so it is inline.
inline bool mayTell(const Findings& findings, FindingKind kind, std::size_t file, std::int32_t line) {
    const KindTally& kept = findings.kinds[static_cast<std::size_t>(kind)];
    if (kept.told.size() < findingsToldPerKind) return true;
    const ToldFinding& last = kept.told.front();
    return file < last.file || (file == last.file && line <= last.line);
}

// Keeps the finding in full unless it was told before, in which case it is
// nothing new, or the kind has its fill of findings that come before it.
void keepFinding(Findings& findings, FindingKind kind, std::size_t file, std::int32_t line, std::string text,
                 std::int64_t column, std::int64_t endColumn);

// A finding whose text `makeText` gives, made only when it is told.
template <typename MakeText>
void say(Findings& findings, FindingKind kind, std::size_t file, std::int32_t line, MakeText&& makeText,
         std::int64_t column = 0, std::int64_t endColumn = 0) {
    if (!mayTell(findings, kind, file, line)) {
        ++findings.kinds[static_cast<std::size_t>(kind)].untold;
        return;
    }
    keepFinding(findings, kind, file, line, makeText(), column, endColumn);
}

// Every finding told, in order, and the counts of the rest.
CheckResult takeResult(Findings& findings);

// ---- the words of findings

// A text in backquotes, as the author wrote it; a long one is cut (not in
// the middle of a UTF-8 character).
std::string quoted(std::string_view text);
// "1 group", "2 groups".
std::string counted(std::int64_t count, const char* what);
// Why an open failed, in parentheses, when the host knows.
std::string because(const HostFailure& failure);

}  // namespace kap
