// What a line of RTF does: its groups, the words and symbols readers drop,
// a backslash at its end; and the lines of ANSI files that are not UTF-8.
#include <algorithm>

#include "convert/check/check_run.h"
#include "input/line_reader.h"

namespace kap {
namespace {

// Closes `closes` of the groups, the newest first; false when fewer are
// open.
bool closeGroups(OpenGroups& open, std::int64_t closes) {
    // A refusal comes before any change, so on false the counts still stand as they were. Zero
    // closes succeed even when nothing is open.
    if (closes > open.count) return false;
    open.count -= closes;
    open.firstCount = std::min(open.firstCount, open.count);
    return true;
}

void openGroups(OpenGroups& open, std::int64_t opened, std::size_t file, std::int32_t line) {
    if (opened <= 0) return;
    // With nothing open, the place of an earlier group is out of date, so this line becomes the
    // first. Otherwise the oldest line stays and only the count grows.
    if (open.count == 0) open = {0, file, line, opened};
    open.count += opened;
}

// The groups left open after those open before: the oldest of them stays
// the oldest.
void addOpenGroups(OpenGroups& open, const OpenGroups& more) {
    if (more.count <= 0) return;
    if (open.count == 0) {
        open = more;
        return;
    }
    // The added groups are newer and close first, so `firstCount` is left alone.
    open.count += more.count;
}

// How the line changes the document's open groups: it first closes
// `-minDepth` of them (the document's own group when there are no more),
// then leaves `depth - minDepth` of its own open.
void trackGroups(Check& check, std::size_t file, std::int32_t line, const RtfLineScan& scan) {
    // Once the document's own group is closed, later lines are not tracked, which also keeps the
    // warning to one.
    if (check.documentClosedEarly) return;
    // For `}}{` the depth is -1 and the lowest depth -2: two groups are closed here, then -1 -
    // (-2) = 1 is opened below.
    if (!closeGroups(check.openGroups, -scan.minDepth)) {
        check.documentClosedEarly = true;
        warn(check, FindingKind::documentClosedEarly, file, line, [] {
            return "a `}` here closes the document's own group: readers ignore everything after it";
        });
        return;
    }
    openGroups(check.openGroups, scan.depth - scan.minDepth, file, line);
}

// Does the sum of trackGroups for a run of lines without knowing what is open around them: closes
// beyond the run's own groups add up in `effect.closes`, for repeatGroupEffect to take from the
// document later.
void gatherGroups(GroupEffect& effect, std::size_t file, std::int32_t line, const RtfLineScan& scan) {
    const std::int64_t closes = -scan.minDepth;
    if (closes > effect.left.count) {
        // With 1 group of the run open and a line closing 3, one is the run's own and the other 2
        // count as closes of outer groups.
        effect.closes += closes - effect.left.count;
        effect.left = {};
    } else {
        closeGroups(effect.left, closes);
    }
    openGroups(effect.left, scan.depth - scan.minDepth, file, line);
}

std::string problemText(const RtfProblem& problem) {
    const std::string written = quoted(problem.text);
    switch (problem.kind) {
        case RtfProblemKind::unknownWord:
            return written + " is no RTF control word: readers drop it and show nothing in its place (write `\\\\` "
                             "for a backslash)";
        case RtfProblemKind::unknownSymbol:
            return written + " is no RTF control symbol: readers drop it (write `\\\\` for a backslash)";
        case RtfProblemKind::badHexEscape:
            return written + " is no character: `\\'` takes two hexadecimal digits";
    }
    return written;
}

// Pairs with problemText, which words the same kinds; a new kind needs a case in both.
FindingKind problemKind(RtfProblemKind kind) {
    switch (kind) {
        case RtfProblemKind::unknownWord: return FindingKind::unknownControlWord;
        case RtfProblemKind::unknownSymbol: return FindingKind::unknownControlSymbol;
        case RtfProblemKind::badHexEscape: return FindingKind::badHexEscape;
    }
    return FindingKind::unknownControlWord;
}

}  // namespace

void checkRtfLine(Check& check, std::size_t file, std::int32_t line, const RtfLineScan& scan, bool wordsToo,
                  GroupEffect* effect) {
    // The effect is gathered before anything can return early, so it is complete even when the
    // document has closed early or only groups are wanted.
    if (effect != nullptr) gatherGroups(*effect, file, line, scan);
    trackGroups(check, file, line, scan);
    if (check.groupsOnly) return;
    // Only the net depth counts here: `}{` ends at 0 and gets neither this warning nor the next,
    // though trackGroups still closes one group and opens another.
    if (scan.depth > 0)
        warn(check, FindingKind::unclosedGroup, file, line, [&] {
            return "the line opens " + counted(scan.depth, "group") +
                   " it does not close (write `\\{` for a brace to be seen)";
        });
    if (scan.depth < 0)
        warn(check, FindingKind::unopenedGroup, file, line, [&] {
            return "the line closes " + counted(-scan.depth, "group") +
                   " it did not open (write `\\}` for a brace to be seen)";
        });
    if (scan.endsInBackslash)
        warn(check, FindingKind::trailingBackslash, file, line, [] {
            return "the line ends in a single `\\`, which ends its paragraph there "
                   "(write `\\\\` for a backslash to be seen)";
        });
    if (!wordsToo) return;
    for (const RtfProblem& problem : scan.problems)
        warn(check, problemKind(problem.kind), file, line, [&] { return problemText(problem); }, problem.column,
             problem.endColumn);
    // Comes after the loop because its text points back to the words listed above it.
    if (scan.problemsLeftOut > 0)
        warn(check, FindingKind::moreRtfProblems, file, line, [&] {
            return "and " + counted(scan.problemsLeftOut, "more word") + " of the kind above on this line";
        });
}

// Applies a gathered run in one step, its closes before its left-open groups, as its lines would.
// False means that the closes exceed what is open; nothing has then changed and no warning is
// given. After an early close there is nothing left to track, so it answers true.
bool repeatGroupEffect(Check& check, const GroupEffect& effect) {
    if (check.documentClosedEarly) return true;
    if (!closeGroups(check.openGroups, effect.closes)) return false;
    addOpenGroups(check.openGroups, effect.left);
    return true;
}

void checkGroupsLeftOpen(Check& check) {
    const OpenGroups& open = check.openGroups;
    // An early close has had its own warning, and the counts stopped being followed there.
    if (check.documentClosedEarly || open.count == 0) return;
    warn(check, FindingKind::groupsLeftOpen, documentFile, check.walk->lineCount, [&] {
        std::string where = "on line " + std::to_string(open.firstLine);
        if (open.firstFile != documentFile) where += " of " + quoted(check.findings.files[open.firstFile]);
        return "the document ends with " + counted(open.count, "group") + " still open; the first opens " + where;
    });
}

void sayNotUtf8(Check& check, std::size_t file, std::int32_t line) {
    // The flags grow on demand by file number: the first call for file 3 makes room for 4, the new
    // ones false.
    if (check.encodingLookedAt.size() <= file) check.encodingLookedAt.resize(file + 1);
    if (check.encodingLookedAt[file]) return;
    check.encodingLookedAt[file] = true;
    warn(check, FindingKind::notUtf8, file, line,
         [] { return "the line is not UTF-8, so the whole file is read as ANSI (code page 1252)"; });
}

// Both tests are needed: an ANSI file whose bytes are well-formed UTF-8 has no line to report. A
// path without a known encoding compares unequal to `ansi` and gives false.
bool mayHaveNonUtf8Lines(const Check& check, const std::string& path) {
    const LineReader& reader = check.walk->reader;
    return encodingOf(reader, path) == FileEncoding::ansi && !wasWellFormedUtf8(reader, path);
}

}  // namespace kap
