#include "convert/check.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "convert/include_spec.h"
#include "convert/keywords.h"
#include "convert/marked_ranges.h"
#include "convert/picture.h"
#include "convert/walk.h"
#include "host/channel.h"
#include "input/line_reader.h"
#include "input/text_encoding.h"
#include "rtf/format.h"
#include "rtf/rtf_scan.h"

namespace kap {
namespace {

// A finding as the check keeps it: its file by number, so that a path is
// held once however many findings name it.
struct Said {
    std::size_t file = 0;
    std::int32_t line = 0;
    std::int64_t column = 0;
    Severity severity = Severity::warning;
    std::string text;
};

// The groups a file's line opened and nothing has closed yet: one entry for
// each line, however many braces it holds.
struct OpenGroups {
    std::size_t file = 0;
    std::int32_t line = 0;
    std::int64_t count = 0;
};

// The walk's consumer that finds instead of writing. It is set up in place
// and never copied: it points at the walk.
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

    // The document's group depth beyond its own group, which the header
    // opens and the closing brace closes.
    std::vector<OpenGroups> openGroups;
    bool documentClosedEarly = false;

    // The files that findings name, in the order the run comes to them (the
    // document first), each path held once.
    std::deque<std::string> files;
    std::unordered_map<std::string_view, std::size_t> fileNumbers;
    std::set<std::size_t> encodingsLookedAt;
    std::vector<Said> findings;
    std::set<std::tuple<std::size_t, std::int32_t, std::int64_t, std::string>> said;
    // Failed reads of the files the document names, each told at its
    // argument: the run's failures beyond these are the document's own.
    std::int64_t namedFileFailures = 0;

    void text(SourceWalk& walk, LinePiece piece);
    void command(SourceWalk& walk, const WalkCommand& command);
};

std::size_t fileNumber(Check& check, const std::string& path) {
    if (auto found = check.fileNumbers.find(path); found != check.fileNumbers.end()) return found->second;
    check.files.push_back(path);
    const std::size_t number = check.files.size() - 1;
    check.fileNumbers.emplace(check.files.back(), number);
    return number;
}

void say(Check& check, std::size_t file, std::int32_t line, Severity severity, std::string text,
         std::int64_t column = 0) {
    if (!check.said.emplace(file, line, column, text).second) return;
    check.findings.push_back({file, line, column, severity, std::move(text)});
}

constexpr std::size_t documentFile = 0;

void warn(Check& check, std::size_t file, std::int32_t line, std::string text, std::int64_t column = 0) {
    say(check, file, line, Severity::warning, std::move(text), column);
}

// What stops the run from reading its document or writing its output.
void sourceError(Check& check, std::int32_t line, std::string text) {
    say(check, documentFile, line, Severity::error, std::move(text));
}

// Findings about the argument line of the command just taken.
void warnAtArgument(Check& check, std::string text) {
    warn(check, documentFile, check.argumentLine, std::move(text));
}

// A text in backquotes, as the author wrote it; a long one is cut (not in
// the middle of a UTF-8 character).
std::string quoted(std::string_view text) {
    constexpr std::size_t most = 60;
    if (text.size() <= most) return "`" + std::string(text) + "`";
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return "`" + std::string(text.substr(0, cut)) + "...`";
}

std::string counted(std::int64_t count, const char* what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Why an open failed, in parentheses, when the host knows.
std::string because(const HostFailure& failure) {
    return failure.reason.empty() ? std::string() : " (" + failure.reason + ")";
}

// Which file `path` is, from a read-only open that creates nothing (and
// opens nothing but a regular file).
std::optional<FileIdentity> identityOf(Host& host, const std::string& path) {
    FileHandle handle;
    if (host.fileKind(path) != FileKind::regular || !host.openFile(path, OpenMode::pictureRead, handle))
        return std::nullopt;
    FileIdentity identity;
    const bool known = host.fileIdentity(handle, identity);
    host.closeFile(handle);
    if (!known) return std::nullopt;
    return identity;
}

bool sameAs(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
    return a && b && sameFile(*a, *b);
}

// Whether `path` is the output that the run holds: by identity when the
// output exists, by its text when the run would create it.
bool isTheOutput(Check& check, const std::string& path) {
    if (!check.outputOpens) return false;
    if (!check.outputIdentity) return path == check.walk->outputPath;
    return sameAs(identityOf(*check.host, path), check.outputIdentity);
}

// ---- what a line of RTF does -------------------------------------------------

// How the line changes the document's open groups: it first closes
// `-minDepth` of them (the document's own group when there are no more),
// then leaves `depth - minDepth` of its own open.
void trackGroups(Check& check, std::size_t file, std::int32_t line, const RtfLineScan& scan) {
    if (check.documentClosedEarly) return;
    for (std::int64_t closes = -scan.minDepth; closes > 0;) {
        if (check.openGroups.empty()) {
            check.documentClosedEarly = true;
            warn(check, file, line, "a `}` here closes the document's own group: readers ignore everything after it");
            return;
        }
        OpenGroups& top = check.openGroups.back();
        const std::int64_t taken = std::min(closes, top.count);
        top.count -= taken;
        closes -= taken;
        if (top.count == 0) check.openGroups.pop_back();
    }
    if (const std::int64_t opened = scan.depth - scan.minDepth; opened > 0)
        check.openGroups.push_back({file, line, opened});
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

// A line that reaches the document as RTF (a text line, or a line that
// "\include" or "\diagram" copies), once its scan is done. A line already
// found to be a keyword's lookalike is not judged word by word as well.
void checkRtfLine(Check& check, std::size_t file, std::int32_t line, const RtfLineScan& scan, bool wordsToo) {
    trackGroups(check, file, line, scan);
    if (scan.depth > 0)
        warn(check, file, line,
             "the line opens " + counted(scan.depth, "group") +
                 " it does not close (write `\\{` for a brace to be seen)");
    if (scan.depth < 0)
        warn(check, file, line,
             "the line closes " + counted(-scan.depth, "group") +
                 " it did not open (write `\\}` for a brace to be seen)");
    if (scan.endsInBackslash)
        warn(check, file, line,
             "the line ends in a single `\\`, which ends its paragraph there "
             "(write `\\\\` for a backslash to be seen)");
    if (!wordsToo) return;
    for (const RtfProblem& problem : scan.problems) warn(check, file, line, problemText(problem), problem.column);
    if (scan.problemsLeftOut > 0)
        warn(check, file, line,
             "and " + counted(scan.problemsLeftOut, "more word") + " of the kind above on this line");
}

// ---- lines that look like keywords -------------------------------------------

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The keyword a text line differs from only by blanks around it, the case of
// its letters or one character after it, and how it differs. A character
// after it that makes other RTF of it (a brace, a backslash, a letter after
// a keyword's last letter as in `\pard`) is taken as meant.
const Keyword* lookalikeKeyword(std::string_view line, std::string& how) {
    std::size_t first = 0;
    std::size_t end = line.size();
    while (first < end && isBlank(line[first])) ++first;
    while (end > first && isBlank(line[end - 1])) --end;
    const std::string_view trimmed = line.substr(first, end - first);
    constexpr std::size_t longest = longestKeyword + 1;  // a keyword and one character after it
    if (trimmed.size() < 2 || trimmed.size() > longest || trimmed[0] != '\\') return nullptr;
    std::string lower(trimmed);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    std::string_view spelled = trimmed;
    const Keyword* keyword = findKeyword(lower);
    bool extra = false;
    if (keyword == nullptr) {
        const char last = trimmed.back();
        keyword = findKeyword(std::string_view(lower).substr(0, lower.size() - 1));
        if (keyword == nullptr) return nullptr;
        if (last == '{' || last == '}' || last == '\\' || (isLetter(last) && isLetter(keyword->text.back())))
            return nullptr;
        spelled.remove_suffix(1);
        extra = true;
    }
    std::vector<std::string> differences;
    if (trimmed.size() != line.size()) differences.push_back("blanks around it");
    if (spelled != keyword->text) differences.push_back("the case differs");
    if (extra) differences.push_back("a character after it");
    for (std::size_t i = 0; i < differences.size(); ++i) how += (i == 0 ? "" : ", ") + differences[i];
    return keyword;
}

constexpr const char* notUtf8 = "the line is not UTF-8, so the whole file is read as ANSI (code page 1252)";

// An ANSI file with bytes of 0x80 and above may have been meant as UTF-8:
// its first line that is not UTF-8 is where to look. Once per file.
void sayNotUtf8(Check& check, std::size_t file, std::int32_t line) {
    if (check.encodingsLookedAt.insert(file).second) warn(check, file, line, notUtf8);
}

// Only an ANSI file with a byte of 0x80 or above has lines to look at: one
// of pure ASCII is UTF-8 in every line.
bool mayHaveNonUtf8Lines(const Check& check, const std::string& path) {
    const LineReader& reader = check.walk->reader;
    return encodingOf(reader, path) == FileEncoding::ansi && !wasWellFormedUtf8(reader, path);
}

void Check::text(SourceWalk& walk, LinePiece piece) {
    const auto n = static_cast<std::int32_t>(walk.lineIndex);
    std::string how;
    const Keyword* lookalike = piece.last ? lookalikeKeyword(piece.text, how) : nullptr;
    if (lookalike != nullptr)
        warn(*this, documentFile, n,
             quoted(piece.text) + " is text, not the keyword " + quoted(lookalike->text) + " (" + how + ")");
    RtfLineScan rtf;
    startRtfLine(rtf, piece.encoding == TextEncoding::unicode);
    forEachPiece(walk.reader, piece, [&](std::string_view text) { scanRtfPiece(rtf, text); });
    endRtfLine(rtf);
    checkRtfLine(*this, documentFile, n, rtf, lookalike == nullptr);
}

// ---- files ---------------------------------------------------------------------

// A document from someone else is converted with --sandbox: a path that
// would be refused there is worth knowing about before, whether it opens
// here or not.
void warnIfSandboxRefuses(Check& check, const std::string& path) {
    if (path.empty()) return;
    const HostFailure refusal = check.host->sandboxRefuses(check.walk->sourcePath, path);
    if (!refusal.refused) return;
    const bool outside = refusal.reason.rfind("outside", 0) == 0;
    warnAtArgument(check, quoted(path) + (outside ? " lies " : " is ") + refusal.reason +
                              ": `--sandbox` would refuse it");
}

std::string kindText(FileKind kind) {
    switch (kind) {
        case FileKind::folder: return "a folder";
        case FileKind::device: return "a device";
        case FileKind::pipe: return "a FIFO or socket";
        case FileKind::kernel: return "a file of the kernel's";
        case FileKind::other: return "not a regular file";
        case FileKind::regular:
        case FileKind::missing:
        case FileKind::unknown: break;
    }
    return {};
}

// What a path a command names can meet before its file is opened: there is
// no path, it is the output, which the run holds by then, or it is no
// regular file (which the check never reads: reading a device or a kernel
// file can change it). False, after saying what is `lost`, when the file is
// not to be looked at.
bool worthOpening(Check& check, const std::string& path, const std::string& lost) {
    if (path.empty()) {
        warnAtArgument(check, "the path is empty, so " + lost);
        return false;
    }
    warnIfSandboxRefuses(check, path);
    const FileKind kind = check.host->fileKind(path);
    if (const std::string what = kindText(kind); !what.empty()) {
        warnAtArgument(check, quoted(path) + " is " + what + ", so " + lost + " (the check reads only regular files)");
        return false;
    }
    if (isTheOutput(check, path)) {
        warnAtArgument(check, quoted(path) + " is the output: the conversion writes over it, so " + lost);
        return false;
    }
    return true;
}

// The lines of a file that "\include" or "\diagram" copies, each streamed
// as it is copied.
void checkCopiedLines(Check& check, const std::string& path, std::int32_t count, std::size_t file) {
    LineReader& reader = check.walk->reader;
    const bool heldToUtf8 = mayHaveNonUtf8Lines(check, path);
    LinePiece piece;
    RtfLineScan rtf;
    for (std::int64_t k = 1; k <= count; ++k) {
        const auto n = static_cast<std::int32_t>(k);
        beginLine(reader, path, n, 0, piece);
        startRtfLine(rtf, piece.encoding == TextEncoding::unicode);
        Utf8Check utf8;
        forEachPiece(reader, piece, [&](std::string_view text) {
            scanRtfPiece(rtf, text);
            if (heldToUtf8 && utf8.wellFormed) checkUtf8(utf8, text.data(), text.size());
        });
        endRtfLine(rtf);
        if (heldToUtf8 && !endsWellFormed(utf8)) sayNotUtf8(check, file, n);
        checkRtfLine(check, file, n, rtf, true);
    }
}

// The lines a marked include copies, as copied: only the lines in a range,
// the markers taken out. Those lines are held whole, as in a conversion.
void checkMarkedLines(Check& check, const MarkedInclude& marked, std::int32_t count, std::size_t file) {
    LineReader& reader = check.walk->reader;
    const bool heldToUtf8 = mayHaveNonUtf8Lines(check, marked.includePath);
    MarkedRanges ranges = makeMarkedRanges(marked);
    const bool unicode =
        textEncoding(encodingOf(reader, marked.includePath).value_or(FileEncoding::ansi)) == TextEncoding::unicode;
    std::string t;
    for (std::int64_t k = 1; k <= count; ++k) {
        const auto n = static_cast<std::int32_t>(k);
        readLine(reader, marked.includePath, n, t);
        if (heldToUtf8 && !isWellFormedUtf8(t)) sayNotUtf8(check, file, n);
        takeMarkedLine(ranges, t, [&](std::string_view copied) {
            RtfLineScan rtf;
            scanRtfLine(rtf, copied, unicode);
            checkRtfLine(check, file, n, rtf, true);
        });
    }
    if (!ranges.opened)
        warnAtArgument(check, marked.startMarker.empty()
                                  ? "the start marker is empty, so no range of " + quoted(marked.includePath) +
                                        " opens"
                                  : "the start marker " + quoted(marked.startMarker) + " never appears in " +
                                        quoted(marked.includePath) + ", so no range of it opens");
}

// The file of "\include" or "\diagram": every line it copies is RTF, and a
// marked include should find its start marker.
void checkCopiedFile(Check& check, const std::string& path, const MarkedInclude* marked) {
    if (!worthOpening(check, path, "nothing is copied")) return;
    FileChannels& channels = check.walk->channels;
    const FileLosses& losses = check.walk->reader.losses;
    const std::int64_t failuresBefore = losses.count;
    const std::optional<std::int32_t> count = countLines(check.walk->reader, path);
    if (!count) {
        warnAtArgument(check, "cannot open " + quoted(path) + because(channels.openFailure) +
                                  ", so nothing of it is copied");
        return;
    }
    // A file that opened has a path the system takes: it is kept.
    const std::size_t file = fileNumber(check, path);
    if (marked)
        checkMarkedLines(check, *marked, *count, file);
    else
        checkCopiedLines(check, path, *count, file);
    if (losses.count == failuresBefore) return;
    check.namedFileFailures += losses.count - failuresBefore;
    warnAtArgument(check, "could not read " + quoted(path) + " to its end");
}

constexpr unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char jpegSignature[] = {0xFF, 0xD8, 0xFF};

bool startsWith(const unsigned char* head, std::size_t size, const unsigned char* signature, std::size_t length) {
    return size >= length && std::memcmp(head, signature, length) == 0;
}

// A picture is opened on the picture channel as the conversion opens it, so
// it meets the same conflicts (the document itself is held on the line
// channel); only its first bytes are read, to tell its kind.
void checkPicture(Check& check, const std::string& path) {
    if (!worthOpening(check, path, "the picture stays empty")) return;
    FileChannels& channels = check.walk->channels;
    FileChannel& channel = channels.picture;
    if (!openChannel(channels, channel, path)) {
        if (sameAs(identityOf(*check.host, path), check.sourceIdentity))
            warnAtArgument(check, quoted(path) + " is the document itself, so the picture stays empty");
        else
            warnAtArgument(check, "cannot open " + quoted(path) + because(channels.openFailure) +
                                      ", so the picture stays empty");
        return;
    }
    const std::int64_t failuresBefore = check.walk->reader.losses.count;
    unsigned char head[sizeof pngSignature] = {};
    std::size_t size = 0;
    bool readFailed = false;
    while (size < sizeof head) {
        const std::int64_t got =
            readChannel(channels, channel, reinterpret_cast<char*>(head) + size, sizeof head - size);
        if (got <= 0) {
            readFailed = got < 0;
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    closeChannel(channels, channel);
    check.namedFileFailures += check.walk->reader.losses.count - failuresBefore;
    if (readFailed) {
        warnAtArgument(check, "could not read " + quoted(path));
        return;
    }
    if (size == 0) {
        warnAtArgument(check, quoted(path) + " is empty, so the picture stays empty");
        return;
    }
    const bool png = startsWith(head, size, pngSignature, sizeof pngSignature);
    const bool jpeg = startsWith(head, size, jpegSignature, sizeof jpegSignature);
    const PictureKind named = pictureType(path);
    if (!png && !jpeg)
        warnAtArgument(check, quoted(path) + " is neither a PNG nor a JPEG picture");
    else if (png && named == PictureKind::jpeg)
        warnAtArgument(check, quoted(path) + " is a PNG picture but is written as JPEG: only a name ending in "
                                             "`.png` makes it PNG");
    else if (jpeg && named == PictureKind::png)
        warnAtArgument(check, quoted(path) + " is a JPEG picture but is written as PNG, since its name ends in " +
                                  quoted("." + pathExtension(path)));
}

// ---- the document --------------------------------------------------------------

// Why the run could not write its output, or nothing.
std::string outputProblemText(Check& check) {
    const std::string& outputPath = check.walk->outputPath;
    if (outputPath.empty()) return "the output path is empty: nothing is written";
    const std::string output = "the output " + quoted(outputPath);
    switch (check.host->outputAccess(outputPath)) {
        case OutputAccess::writable: break;
        case OutputAccess::folder: return output + " is a folder";
        case OutputAccess::noFolder: return output + " cannot be written: its folder does not exist";
        case OutputAccess::denied: return output + " cannot be written: no permission";
    }
    check.outputIdentity = identityOf(*check.host, outputPath);
    if (sameAs(check.outputIdentity, check.sourceIdentity))
        return output + " is the document itself: it cannot be written while it is read";
    return {};
}

// The output path is found before the loop, as the conversion finds it.
void checkOutput(Check& check) {
    SourceWalk& walk = *check.walk;
    findOutput(walk);
    const std::int32_t k = walk.outputLine;
    if (k == walk.lineCount) {
        sourceError(check, k, quoted(outputKeyword) + " is on the last line: the output path is empty and nothing is written");
        return;
    }
    const std::int32_t at = k == 0 ? 1 : k + 1;
    if (k == 0)
        warn(check, documentFile, at,
             "there is no " + quoted(outputKeyword) + " line, so line 1 is the output path: " + quoted(walk.outputPath));
    const std::string problem = outputProblemText(check);
    check.outputOpens = problem.empty();
    if (!check.outputOpens) {
        sourceError(check, at, problem);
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
        warnAtArgument(check, quoted(keyword.text) + " is on the last line, so it has no argument");
        return;
    }
    check.argumentLine = command.argumentLine;
    const std::string& argument = command.argument;
    const std::string after = "the line after " + quoted(keyword.text) + " is its argument, so " + quoted(argument);
    if (command.argumentLine == check.walk->outputLine)
        warnAtArgument(check, after + " is not a keyword here; but it is the document's first line reading " +
                                  quoted(outputKeyword) + ", so line " +
                                  std::to_string(command.argumentLine + 1) +
                                  " names the output file (and is a line of the document as well)");
    else if (findKeyword(argument) != nullptr)
        warnAtArgument(check, after + " is not a keyword here");
    else if (!argument.empty() && argument[0] == '#')
        warnAtArgument(check, after + " is not a comment here");
}

// A path longer than the system opens is named as such, and neither kept
// nor tried: what a conversion would meet is plain from its length.
bool pathTooLong(Check& check, const SourceWalk& walk, const WalkCommand& command, const std::string& lost) {
    const std::size_t length = walk.localPrefix.size() + command.argument.size();
    if (length <= check.host->longestPath) return false;
    warnAtArgument(check, "the path is " + std::to_string(length) + " bytes long, longer than the system opens, so " +
                              lost + " (and `--sandbox` would refuse it)");
    return true;
}

void Check::command(SourceWalk& walk, const WalkCommand& command) {
    const Keyword& keyword = *command.keyword;
    if (takesArgument(keyword.action) && keyword.action != KeywordAction::output) checkArgument(*this, command);
    const bool files = keyword.action == KeywordAction::include || keyword.action == KeywordAction::diagram ||
                       keyword.action == KeywordAction::picture;
    if (files && pathTooLong(*this, walk, command,
                             keyword.action == KeywordAction::picture ? "the picture stays empty" : "nothing is copied"))
        return;
    switch (keyword.action) {
        case KeywordAction::style:
            if (keyword.style.field == StyleField::size && walk.format.fontSize <= 0)
                warn(*this, documentFile, command.line,
                     quoted(keyword.text) + " takes the font size to " + std::to_string(walk.format.fontSize) +
                         " half-points; it must stay above 0");
            break;
        case KeywordAction::output:
            if (command.line != walk.outputLine)
                warn(*this, documentFile, command.line,
                     "only the first " + quoted(outputKeyword) + ", on line " + std::to_string(walk.outputLine) +
                         ", counts: this one and the line after it are left out");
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

void checkGroupsLeftOpen(Check& check) {
    if (check.documentClosedEarly || check.openGroups.empty()) return;
    std::int64_t open = 0;
    for (const OpenGroups& groups : check.openGroups) open += groups.count;
    const OpenGroups& first = check.openGroups.front();
    std::string where = "on line " + std::to_string(first.line);
    if (first.file != documentFile) where += " of " + quoted(check.files[first.file]);
    warn(check, documentFile, check.walk->lineCount,
         "the document ends with " + counted(open, "group") + " still open; the first opens " + where);
}

// The document's own lines, every one of them (comments and arguments too),
// held to UTF-8 when it is read as ANSI; streamed, like every line.
void checkSourceEncoding(Check& check) {
    SourceWalk& walk = *check.walk;
    if (!mayHaveNonUtf8Lines(check, walk.sourcePath)) return;
    LinePiece piece;
    for (std::int64_t k = 1; k <= walk.lineCount; ++k) {
        const auto n = static_cast<std::int32_t>(k);
        beginLine(walk.reader, walk.sourcePath, n, 0, piece);
        Utf8Check utf8;
        forEachPiece(walk.reader, piece, [&](std::string_view text) {
            if (utf8.wellFormed) checkUtf8(utf8, text.data(), text.size());
        });
        if (!endsWellFormed(utf8)) {
            sayNotUtf8(check, documentFile, n);
            return;
        }
    }
}

void checkSource(Check& check) {
    SourceWalk& walk = *check.walk;
    check.sourceIdentity = identityOf(*check.host, walk.sourcePath);
    if (!countSource(walk)) {
        sourceError(check, 0, "cannot open the document" + because(walk.channels.openFailure));
        return;
    }
    if (anyLost(walk.reader.losses)) {
        sourceError(check, 0, "could not read the document to its end");
        return;
    }
    if (walk.lineCount == 0) {
        sourceError(check, 0, "the document is empty: it names no output and nothing is written");
        return;
    }
    checkOutput(check);
    checkSourceEncoding(check);
    walkLines(walk, check);
    checkGroupsLeftOpen(check);
    if (walk.reader.losses.count > check.namedFileFailures)
        sourceError(check, 0, "could not read the document to its end");
}

}  // namespace

std::vector<Finding> checkDocument(Host& host, const std::string& sourcePath) {
    SourceWalk walk;
    initWalk(walk, host, sourcePath);
    Check check;
    check.walk = &walk;
    check.host = &host;
    fileNumber(check, sourcePath);
    checkSource(check);
    closeAllChannels(walk.channels);

    std::stable_sort(check.findings.begin(), check.findings.end(), [](const Said& a, const Said& b) {
        return std::pair(a.file, a.line) < std::pair(b.file, b.line);
    });
    std::vector<Finding> findings;
    findings.reserve(check.findings.size());
    for (Said& said : check.findings)
        findings.push_back({check.files[said.file], said.line, said.severity, std::move(said.text), said.column});
    return findings;
}

std::string formatFinding(const Finding& finding) {
    std::string text = finding.path;
    if (finding.line > 0) text += ":" + std::to_string(finding.line);
    if (finding.line > 0 && finding.column > 0) text += ":" + std::to_string(finding.column);
    text += finding.severity == Severity::error ? ": error: " : ": warning: ";
    return text + finding.text;
}

std::string checkSummary(const std::string& sourcePath, const std::vector<Finding>& findings) {
    std::int64_t errors = 0;
    for (const Finding& finding : findings)
        if (finding.severity == Severity::error) ++errors;
    const auto warnings = static_cast<std::int64_t>(findings.size()) - errors;
    std::string summary;
    if (errors > 0) summary = counted(errors, "error");
    if (warnings > 0) summary += (summary.empty() ? "" : ", ") + counted(warnings, "warning");
    return sourcePath + " checked: " + (summary.empty() ? "nothing found" : summary);
}

std::string checkReport(const std::string& sourcePath, const std::vector<Finding>& findings) {
    std::string report;
    for (const Finding& finding : findings) report += formatFinding(finding) + "\n";
    return report + checkSummary(sourcePath, findings) + "\n";
}

int checkExitCode(const std::vector<Finding>& findings) {
    int code = 0;
    for (const Finding& finding : findings) code = std::max(code, finding.severity == Severity::error ? 2 : 1);
    return code;
}

int runCheck(Host& host, const std::string& sourcePath) {
    const std::vector<Finding> findings = checkDocument(host, sourcePath);
    std::vector<std::string> lines;
    lines.reserve(findings.size());
    for (const Finding& finding : findings) lines.push_back(formatFinding(finding));
    const int code = checkExitCode(findings);
    const MessageKind worst =
        code == 2 ? MessageKind::error : code == 1 ? MessageKind::warning : MessageKind::information;
    host.showFindings(lines, checkSummary(sourcePath, findings), worst);
    return code;
}

}  // namespace kap
