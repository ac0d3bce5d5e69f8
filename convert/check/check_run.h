// One check as it runs: the walk's consumer that finds instead of writing,
// and what its parts (the document's lines and commands, the files they
// name, the RTF of every line that reaches the document) share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/check/findings.h"
#include "convert/include_spec.h"
#include "convert/walk.h"
#include "host/host.h"
#include "rtf/rtf_scan.h"

namespace kap {

// Groups opened and not closed yet, beyond the document's own group (which
// the header opens and the closing brace closes): how many, and the oldest
// of them, which the report names. Closing takes the newest first, so
// nothing else of them is ever told.
struct OpenGroups {
    std::int64_t count = 0;
    std::size_t firstFile = 0;
    std::int32_t firstLine = 0;
    std::int64_t firstCount = 0;  // of `count`, those the oldest line opened
};

// What the lines of one copy of a file do to the groups around them, from
// its start: they first close `closes` groups of those open before, then
// leave `left` open.
struct GroupEffect {
    std::int64_t closes = 0;
    OpenGroups left;
};

// A copy of a kept file (whole, or by a pair of markers) as the check first
// read it: a later copy of the same unchanged file finds the same, so only
// what it does to the groups is told again.
struct CopyFound {
    FileIdentity identity;
    GroupEffect groups;
    bool rangeOpened = false;
};

// The consumer is set up in place and never copied: it points at the walk.
struct Check {
    Check() = default;
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;

    SourceWalk* walk = nullptr;
    Host* host = nullptr;

    std::optional<FileIdentity> sourceIdentity;
    bool outputOpens = false;                     // the run would hold its output from the start
    std::optional<FileIdentity> outputIdentity;  // when the output exists already
    std::int32_t argumentLine = 0;  // where the last argument stood (its command's line on the last line)

    OpenGroups openGroups;
    bool documentClosedEarly = false;
    bool groupsOnly = false;  // a copy read again only for what it does to the groups

    Findings findings;
    std::vector<bool> encodingLookedAt;  // by file number
    // Failed reads of the files the document names, each told at its
    // argument: the run's failures beyond these are the document's own.
    std::int64_t namedFileFailures = 0;
    // By file number and what is copied of the file ("" for all of it).
    std::map<std::pair<std::size_t, std::string>, CopyFound> copies;
    std::size_t copiesBytes = 0;  // what those take

    RtfLineScan lineScan;  // the text lines', its storage kept from line to line

    // The document is read as ANSI and may hold bytes that are not UTF-8:
    // every line of it is held to UTF-8 as the walk passes it.
    bool documentHeldToUtf8 = false;
    std::int32_t lastLine = 0;  // of the document, the last the walk passed

    void text(SourceWalk& walk, LinePiece piece);
    void comment(SourceWalk& walk, LinePiece piece);
    void command(SourceWalk& walk, const WalkCommand& command);
};

inline constexpr std::size_t documentFile = 0;

template <typename MakeText>
void warn(Check& check, FindingKind kind, std::size_t file, std::int32_t line, MakeText&& makeText,
          std::int64_t column = 0, std::int64_t endColumn = 0) {
    say(check.findings, kind, file, line, makeText, column, endColumn);
}

// Findings about the argument line of the command just taken.
inline void warnAtArgument(Check& check, FindingKind kind, std::string text) {
    say(check.findings, kind, documentFile, check.argumentLine, [&] { return std::move(text); });
}

// ---- the RTF of lines (rtf_findings.cpp)

// A line that reaches the document as RTF (a text line, or a line that
// "\include" or "\diagram" copies), once its scan is done; `effect`, when
// given, gathers what the line does to the groups. A line already found to
// be a keyword's lookalike is not judged word by word as well.
void checkRtfLine(Check& check, std::size_t file, std::int32_t line, const RtfLineScan& scan, bool wordsToo,
                  GroupEffect* effect = nullptr);
// What a copy read before does to the groups, again; false, with nothing
// changed, when it closes the document's own group, which only its lines
// can tell where.
bool repeatGroupEffect(Check& check, const GroupEffect& effect);
void checkGroupsLeftOpen(Check& check);

// An ANSI file with bytes of 0x80 and above may have been meant as UTF-8:
// its first line that is not UTF-8 is where to look. Once per file.
void sayNotUtf8(Check& check, std::size_t file, std::int32_t line);
// Only an ANSI file with a byte of 0x80 or above has lines to look at.
bool mayHaveNonUtf8Lines(const Check& check, const std::string& path);

// ---- the files commands name (file_findings.cpp, copied_files.cpp)

std::optional<FileIdentity> identityOf(Host& host, const std::string& path);
bool sameAs(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b);
void warnIfSandboxRefuses(Check& check, const std::string& path);
// What a path a command names can meet before its file is opened; false,
// after saying what is `lost`, when the file is not to be looked at.
bool worthOpening(Check& check, const std::string& path, const std::string& lost);
// A path longer than the system opens, named as such, and neither kept nor
// tried.
bool pathTooLong(Check& check, const SourceWalk& walk, const WalkCommand& command, const std::string& lost);
void checkPicture(Check& check, const std::string& path);
std::string cannotOpenText(const std::string& path, const HostFailure& failure);
// The file of "\include" or "\diagram", counted and read as the conversion
// counts and copies it: every line it copies is RTF, and a marked include
// should find its start marker.
void checkCopiedFile(Check& check, const std::string& path, const MarkedInclude* marked);

}  // namespace kap
