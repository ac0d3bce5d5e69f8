// The walk's consumer that finds instead of writing: the document, its
// output, its text lines and its commands; and the whole check of one
// document.
#include "convert/check/check_run.h"

#include "convert/lookalikes.h"
#include "host/channel.h"
#include "input/line_reader.h"
#include "input/text_encoding.h"

namespace kap {
namespace {

// What stops the run from reading its document or writing its output.
void sourceError(Check& check, FindingKind kind, std::int32_t line, std::string text) {
    say(check.findings, kind, documentFile, line, [&] { return std::move(text); });
}

// Why the run could not write its output, or nothing.
std::pair<FindingKind, std::string> outputProblem(Check& check) {
    const std::string& outputPath = check.walk->outputPath;
    if (outputPath.empty()) return {FindingKind::emptyOutputPath, "the output path is empty: nothing is written"};
    const std::string output = "the output " + quoted(outputPath);
    switch (check.host->outputAccess(outputPath)) {
        case OutputAccess::writable: break;
        case OutputAccess::folder: return {FindingKind::outputNotWritable, output + " is a folder"};
        case OutputAccess::noFolder:
            return {FindingKind::outputNotWritable, output + " cannot be written: its folder does not exist"};
        case OutputAccess::denied: return {FindingKind::outputNotWritable, output + " cannot be written: no permission"};
    }
    check.outputIdentity = identityOf(*check.host, outputPath);
    if (sameAs(check.outputIdentity, check.sourceIdentity))
        return {FindingKind::outputIsDocument,
                output + " is the document itself: it cannot be written while it is read"};
    return {FindingKind::emptyOutputPath, {}};
}

// The output path, found before the loop as the conversion finds it.
void checkOutput(Check& check) {
    SourceWalk& walk = *check.walk;
    const std::int32_t k = walk.outputLine;
    if (walk.toEnd ? walk.outputOnLastLine : k == walk.lineCount) {
        sourceError(check, FindingKind::outputOnLastLine, k,
                    quoted(outputKeyword) + " is on the last line: the output path is empty and nothing is written");
        return;
    }
    const std::int32_t at = k == 0 ? 1 : k + 1;
    if (k == 0)
        warn(check, FindingKind::noOutputLine, documentFile, at, [&] {
            return "there is no " + quoted(outputKeyword) + " line, so line 1 is the output path: " +
                   quoted(walk.outputPath);
        });
    auto [kind, problem] = outputProblem(check);
    check.outputOpens = problem.empty();
    if (!check.outputOpens) {
        sourceError(check, kind, at, std::move(problem));
        return;
    }
    check.argumentLine = at;
    warnIfSandboxRefuses(check, walk.outputPath);
}

// The argument of the keyword just taken: never a keyword or a comment,
// whatever it looks like. A "\output" there is still the first line that
// reads so, and names the output.
void checkArgument(Check& check, const WalkCommand& command) {
    const Keyword& keyword = *command.keyword;
    if (command.argumentLine == 0) {
        check.argumentLine = command.line;
        warnAtArgument(check, FindingKind::missingArgument,
                       quoted(keyword.text) + " is on the last line, so it has no argument");
        return;
    }
    check.argumentLine = command.argumentLine;
    const std::string& argument = command.argument;
    const std::string after = "the line after " + quoted(keyword.text) + " is its argument, so " + quoted(argument);
    if (command.argumentLine == check.walk->outputLine)
        warnAtArgument(check, FindingKind::argumentNamesOutput,
                       after + " is not a keyword here; but it is the document's first line reading " +
                           quoted(outputKeyword) + ", so line " + std::to_string(command.argumentLine + 1) +
                           " names the output file (and is a line of the document as well)");
    else if (findKeyword(argument) != nullptr)
        warnAtArgument(check, FindingKind::argumentIsKeyword, after + " is not a keyword here");
    else if (!argument.empty() && argument[0] == '#')
        warnAtArgument(check, FindingKind::argumentIsComment, after + " is not a comment here");
}

// The document's own lines, every one of them (comments and arguments too),
// are held to UTF-8 when it is read as ANSI: its first line that is not is
// told as the walk passes it, before anything else found on that line.
bool heldToUtf8(const Check& check) {
    const bool told = !check.encodingLookedAt.empty() && check.encodingLookedAt[documentFile];
    return !told && (check.documentHeldToUtf8 || check.walk->turnedAnsi);
}

// A line in pieces: a byte that is not UTF-8 may end the guess while they
// pass, so on a guess they are held to UTF-8 too.
bool piecesHeldToUtf8(const Check& check) { return heldToUtf8(check) || guessing(check.walk->reader); }

void holdToUtf8(Check& check, std::int32_t line, std::string_view text) {
    if (heldToUtf8(check) && !isWellFormedUtf8(text)) sayNotUtf8(check, documentFile, line);
}

void holdToUtf8(Check& check, std::int32_t line, const Utf8Check& utf8) {
    if (!endsWellFormed(utf8)) sayNotUtf8(check, documentFile, line);
}

// One walk over the document's lines. A walk on the guess of UTF-8 holds
// its whole lines to UTF-8 only once the guess has ended as ANSI: a line
// that is not ends the guess before it is handed on.
void walkDocument(Check& check) {
    SourceWalk& walk = *check.walk;
    check.documentHeldToUtf8 = !guessing(walk.reader) && mayHaveNonUtf8Lines(check, walk.sourcePath);
    walkLines(walk, check);
}

// What the check has found and made before its walk, to start the walk
// again from.
struct BeforeWalk {
    Findings findings;
    std::vector<bool> encodingLookedAt;
    std::int32_t argumentLine = 0;
    FileLosses losses;
};

BeforeWalk beforeWalk(const Check& check) {
    return BeforeWalk{check.findings, check.encodingLookedAt, check.argumentLine, check.walk->reader.losses};
}

void startOver(Check& check, const BeforeWalk& before) {
    check.findings = before.findings;
    check.encodingLookedAt = before.encodingLookedAt;
    check.argumentLine = before.argumentLine;
    check.walk->reader.losses = before.losses;
    check.openGroups = OpenGroups{};
    check.documentClosedEarly = false;
    check.groupsOnly = false;
    check.namedFileFailures = 0;
    check.copies.clear();
    check.copiesBytes = 0;
    check.lastLine = 0;
}

// Whether the document itself failed to read on the way: a run that
// counts it first finds that before anything else.
bool readFailedOnTheWay(const Check& check) {
    const SourceWalk& walk = *check.walk;
    const FileLosses& losses = walk.reader.losses;
    return walk.toEnd && losses.count > check.namedFileFailures && losses.first.kind == FileLossKind::unreadable &&
           equalBytes(losses.first.path, walk.sourcePath);
}

void checkSource(Check& check) {
    SourceWalk& walk = *check.walk;
    check.sourceIdentity = identityOf(*check.host, walk.sourcePath);
    if (!findOutputInLook(walk)) {
        if (!countSource(walk)) {
            sourceError(check, FindingKind::documentUnreadable, 0,
                        "cannot open the document" + because(walk.channels.openFailure));
            return;
        }
        if (anyLost(walk.reader.losses)) {
            sourceError(check, FindingKind::documentReadFailed, 0, "could not read the document to its end");
            return;
        }
        if (walk.lineCount == 0) {
            sourceError(check, FindingKind::emptyDocument, 0,
                        "the document is empty: it names no output and nothing is written");
            return;
        }
        findOutput(walk);
    }
    checkOutput(check);
    const BeforeWalk before = beforeWalk(check);
    walkDocument(check);
    // A byte that is not UTF-8 ended the guess: the document is walked
    // again from its first line, as ANSI, and everything found on the way is
    // found again.
    if (guessFailed(walk.reader, true) && !readFailedOnTheWay(check)) {
        startOver(check, before);
        walkAgainAsAnsi(walk);
        walkDocument(check);
    }
    if (readFailedOnTheWay(check)) {
        Findings none;
        fileNumber(none, walk.sourcePath);
        check.findings = std::move(none);
        sourceError(check, FindingKind::documentReadFailed, 0, "could not read the document to its end");
        return;
    }
    if (walk.toEnd) walk.lineCount = check.lastLine;
    checkGroupsLeftOpen(check);
    if (walk.reader.losses.count > check.namedFileFailures)
        sourceError(check, FindingKind::documentReadFailed, 0, "could not read the document to its end");
}

}  // namespace

void Check::text(SourceWalk& walk, LinePiece piece) {
    const auto n = static_cast<std::int32_t>(walk.lineIndex);
    lastLine = n;
    if (piece.last) holdToUtf8(*this, n, piece.text);
    std::string how;
    const Keyword* lookalike = piece.last ? lookalikeKeyword(piece.text, how) : nullptr;
    if (lookalike != nullptr)
        warn(*this, FindingKind::lookalikeKeyword, documentFile, n, [&] {
            return quoted(piece.text) + " is text, not the keyword " + quoted(lookalike->text) + " (" + how + ")";
        });
    RtfLineScan& rtf = lineScan;
    startRtfLine(rtf, piece.encoding == TextEncoding::unicode);
    if (piece.last || !piecesHeldToUtf8(*this)) {
        forEachPiece(walk.reader, piece, [&](std::string_view text) { scanRtfPiece(rtf, text); });
    } else {
        Utf8Check utf8;
        forEachPiece(walk.reader, piece, [&](std::string_view text) {
            if (utf8.wellFormed) checkUtf8(utf8, text.data(), text.size());
            scanRtfPiece(rtf, text);
        });
        holdToUtf8(*this, n, utf8);
    }
    endRtfLine(rtf);
    checkRtfLine(*this, documentFile, n, rtf, lookalike == nullptr);
}

void Check::comment(SourceWalk& walk, LinePiece piece) {
    const auto n = static_cast<std::int32_t>(walk.lineIndex);
    lastLine = n;
    if (!piecesHeldToUtf8(*this)) return;
    Utf8Check utf8;
    forEachPiece(walk.reader, piece, [&](std::string_view text) {
        if (utf8.wellFormed) checkUtf8(utf8, text.data(), text.size());
    });
    holdToUtf8(*this, n, utf8);
}

void Check::command(SourceWalk& walk, const WalkCommand& command) {
    const Keyword& keyword = *command.keyword;
    // The keyword itself is ASCII; its argument line is the document's too.
    lastLine = command.line;
    if (command.argumentLine != 0) {
        lastLine = command.argumentLine;
        holdToUtf8(*this, command.argumentLine, command.argument);
    }
    if (takesArgument(keyword.action) && keyword.action != KeywordAction::output) checkArgument(*this, command);
    const bool files = keyword.action == KeywordAction::include || keyword.action == KeywordAction::diagram ||
                       keyword.action == KeywordAction::picture;
    if (files && pathTooLong(*this, walk, command,
                             keyword.action == KeywordAction::picture ? "the picture stays empty" : "nothing is copied"))
        return;
    switch (keyword.action) {
        case KeywordAction::style:
            if (keyword.style.field == StyleField::size && walk.format.fontSize <= 0)
                warn(*this, FindingKind::sizeNotPositive, documentFile, command.line, [&] {
                    return quoted(keyword.text) + " takes the font size to " + std::to_string(walk.format.fontSize) +
                           " half-points; it must stay above 0";
                });
            break;
        case KeywordAction::output:
            if (command.line != walk.outputLine)
                warn(*this, FindingKind::outputRepeated, documentFile, command.line, [&] {
                    return "only the first " + quoted(outputKeyword) + ", on line " + std::to_string(walk.outputLine) +
                           ", counts: this one and the line after it are left out";
                });
            break;
        case KeywordAction::local:
        case KeywordAction::tab:
        case KeywordAction::lineBreak:
        case KeywordAction::pageBreak:
        case KeywordAction::paragraphEnd: break;
        case KeywordAction::include: {
            const IncludeTarget target = includeTarget(walk, command);
            checkCopiedFile(*this, target.path, target.marked ? &*target.marked : nullptr);
            break;
        }
        case KeywordAction::diagram: checkCopiedFile(*this, commandPath(walk, command), nullptr); break;
        case KeywordAction::picture: checkPicture(*this, commandPath(walk, command)); break;
    }
}

CheckResult checkDocumentCounted(Host& host, const std::string& sourcePath) {
    SourceWalk walk;
    initWalk(walk, host, sourcePath);
    Check check;
    check.walk = &walk;
    check.host = &host;
    fileNumber(check.findings, sourcePath);
    checkSource(check);
    closeAllChannels(walk.channels);
    return takeResult(check.findings);
}

std::vector<Finding> checkDocument(Host& host, const std::string& sourcePath) {
    return checkDocumentCounted(host, sourcePath).findings;
}

int runCheck(Host& host, const std::string& sourcePath) {
    const CheckResult result = checkDocumentCounted(host, sourcePath);
    std::vector<std::string> lines;
    lines.reserve(result.findings.size());
    for (const Finding& finding : result.findings) lines.push_back(formatFinding(finding));
    const int code = checkExitCode(result);
    const MessageKind worst =
        code == 2 ? MessageKind::error : code == 1 ? MessageKind::warning : MessageKind::information;
    host.showFindings(lines, checkSummary(sourcePath, result), worst);
    return code;
}

}  // namespace kap
