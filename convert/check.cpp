#include "convert/check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>

#include "convert/include_spec.h"
#include "convert/keywords.h"
#include "convert/marked_ranges.h"
#include "convert/picture.h"
#include "host/channel.h"
#include "input/line_reader.h"
#include "input/text_encoding.h"
#include "rtf/format.h"

namespace kap {
namespace {

// The groups a file's line opened and nothing has closed yet: one entry for
// each line, however many braces it holds.
struct OpenGroups {
    std::size_t file = 0;  // index into CheckRun::files
    std::int32_t line = 0;
    std::int64_t count = 0;
};

// The run state, like the conversion's: the reader and the channels point
// at one another, so a run is set up in place and never copied.
struct CheckRun {
    CheckRun() = default;
    CheckRun(const CheckRun&) = delete;
    CheckRun& operator=(const CheckRun&) = delete;

    Host* host = nullptr;
    FileChannels channels;
    LineReader reader;

    std::string sourcePath;
    TextEncoding sourceEncoding = TextEncoding::ansi;
    std::optional<FileIdentity> sourceIdentity;
    std::int32_t lineCount = 0;
    std::int64_t lineIndex = 0;
    std::int32_t argumentLine = 0;  // where the last argument stood (its command's line on the last line)
    std::string localPrefix;
    FormatState format;

    std::int32_t firstOutputLine = 0;  // 0: the document has no "\output" line
    std::string outputPath;
    bool outputOpens = false;  // the run would hold its output from the start
    std::optional<FileIdentity> outputIdentity;  // when the output exists already

    // The document's group depth beyond its own group, which the header
    // opens and the closing brace closes.
    std::vector<OpenGroups> openGroups;
    bool documentClosedEarly = false;

    std::vector<std::string> files;  // in the order the run comes to them
    std::map<std::string, std::size_t> fileOrder;  // each file's index in `files`
    std::set<std::string> encodingsLookedAt;
    std::vector<Finding> findings;
    std::set<std::tuple<std::string, std::int32_t, std::string>> said;
};

std::size_t fileIndex(CheckRun& run, const std::string& path) {
    const auto [at, added] = run.fileOrder.emplace(path, run.files.size());
    if (added) run.files.push_back(path);
    return at->second;
}

void say(CheckRun& run, const std::string& path, std::int32_t line, Severity severity, std::string text) {
    fileIndex(run, path);
    if (!run.said.emplace(path, line, text).second) return;
    run.findings.push_back({path, line, severity, std::move(text)});
}

void warn(CheckRun& run, const std::string& path, std::int32_t line, std::string text) {
    say(run, path, line, Severity::warning, std::move(text));
}

// What stops the run from reading its document or writing its output.
void sourceError(CheckRun& run, std::int32_t line, std::string text) {
    say(run, run.sourcePath, line, Severity::error, std::move(text));
}

// Findings about the argument line of the command just taken.
void warnAtArgument(CheckRun& run, std::string text) {
    warn(run, run.sourcePath, run.argumentLine, std::move(text));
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

// Which file `path` is, from a read-only open that creates nothing.
std::optional<FileIdentity> identityOf(Host& host, const std::string& path) {
    FileHandle handle;
    if (!host.openFile(path, OpenMode::pictureRead, handle)) return std::nullopt;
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
bool isTheOutput(CheckRun& run, const std::string& path) {
    if (!run.outputOpens) return false;
    if (!run.outputIdentity) return path == run.outputPath;
    return sameAs(identityOf(*run.host, path), run.outputIdentity);
}

std::string readSourceLine(CheckRun& run, std::int64_t n) {
    if (n > std::numeric_limits<std::int32_t>::max()) return {};
    return readLine(run.reader, run.sourcePath, static_cast<std::int32_t>(n));
}

// ---- what a line of RTF does -------------------------------------------------

void openGroup(CheckRun& run, std::size_t file, std::int32_t line) {
    if (run.documentClosedEarly) return;
    if (!run.openGroups.empty() && run.openGroups.back().file == file && run.openGroups.back().line == line) {
        ++run.openGroups.back().count;
        return;
    }
    run.openGroups.push_back({file, line, 1});
}

void closeGroup(CheckRun& run, const std::string& path, std::int32_t line) {
    if (run.documentClosedEarly) return;
    if (run.openGroups.empty()) {
        run.documentClosedEarly = true;
        warn(run, path, line, "a `}` here closes the document's own group: readers ignore everything after it");
        return;
    }
    if (--run.openGroups.back().count == 0) run.openGroups.pop_back();
}

// Braces that are not written as `\{` or `\}` (nor follow `\\`) open and
// close groups, in the line and in the document as a whole.
void checkGroups(CheckRun& run, const std::string& path, std::int32_t line, std::string_view text) {
    const std::size_t file = fileIndex(run, path);
    std::int64_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '{') {
            ++depth;
            openGroup(run, file, line);
        } else if (text[i] == '}') {
            --depth;
            closeGroup(run, path, line);
        }
    }
    if (depth > 0)
        warn(run, path, line,
             "the line opens " + counted(depth, "group") + " it does not close (write `\\{` for a brace to be seen)");
    if (depth < 0)
        warn(run, path, line,
             "the line closes " + counted(-depth, "group") + " it did not open (write `\\}` for a brace to be seen)");
}

void checkLineEnd(CheckRun& run, const std::string& path, std::int32_t line, std::string_view text) {
    std::size_t backslashes = 0;
    while (backslashes < text.size() && text[text.size() - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1)
        warn(run, path, line,
             "the line ends in a single `\\`, which ends its paragraph there "
             "(write `\\\\` for a backslash to be seen)");
}

// A line copied into the document as RTF: a text line, or a line that
// "\include" or "\diagram" copies.
void checkRtfLine(CheckRun& run, const std::string& path, std::int32_t line, std::string_view text) {
    checkGroups(run, path, line, text);
    checkLineEnd(run, path, line, text);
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

void checkTextLine(CheckRun& run, const std::string& line) {
    const auto n = static_cast<std::int32_t>(run.lineIndex);
    std::string how;
    if (const Keyword* keyword = lookalikeKeyword(line, how))
        warn(run, run.sourcePath, n,
             quoted(line) + " is text, not the keyword " + quoted(keyword->text) + " (" + how + ")");
    checkRtfLine(run, run.sourcePath, n, line);
}

// ---- files ---------------------------------------------------------------------

bool isWellFormedUtf8(const std::string& line) {
    Utf8Check check;
    checkUtf8(check, line.data(), line.size());
    return check.wellFormed && check.continuationsLeft == 0;
}

// A document from someone else is converted with --sandbox: a path that
// would be refused there is worth knowing about before.
std::string sandboxRefusal(CheckRun& run, const std::string& path) {
    if (!run.host->sandboxRefuses || path.empty() || !run.host->sandboxRefuses(run.sourcePath, path)) return {};
    return quoted(path) + " lies outside the document's folder: `--sandbox` would refuse it";
}

// What a path a command names can meet before its file is opened: there is
// no path, or the file is the output, which the run holds by then. False,
// after saying what is `lost`, when the file is not to be looked at.
bool worthOpening(CheckRun& run, const std::string& path, const std::string& lost) {
    fileIndex(run, path);
    if (path.empty()) {
        warnAtArgument(run, "the path is empty, so " + lost);
        return false;
    }
    if (isTheOutput(run, path)) {
        warnAtArgument(run, quoted(path) + " is the output: the conversion writes over it, so " + lost);
        return false;
    }
    return true;
}

// An ANSI file with bytes of 0x80 and above may have been meant as UTF-8:
// its first line that is not UTF-8 is where to look. Once per file.
void checkEncoding(CheckRun& run, const std::string& path, std::int32_t count) {
    if (encodingOf(run.reader, path) != FileEncoding::ansi) return;
    if (!run.encodingsLookedAt.insert(path).second) return;
    std::string line;
    for (std::int64_t k = 1; k <= count; ++k) {
        readLine(run.reader, path, static_cast<std::int32_t>(k), line);
        if (!isWellFormedUtf8(line)) {
            warn(run, path, static_cast<std::int32_t>(k),
                 "the line is not UTF-8, so the whole file is read as ANSI (code page 1252)");
            return;
        }
    }
}

// The file of "\include" or "\diagram": every line it copies is RTF, and a
// marked include should find its start marker.
void checkCopiedFile(CheckRun& run, const std::string& path, const MarkedInclude* marked) {
    if (!worthOpening(run, path, "nothing is copied")) return;
    const bool failedBefore = run.reader.readFailed;
    run.reader.readFailed = false;
    const std::optional<std::int32_t> count = countLines(run.reader, path);
    if (!count) {
        warnAtArgument(run, "cannot open " + quoted(path) + ", so nothing of it is copied");
        run.reader.readFailed = failedBefore;
        return;
    }
    if (std::string refusal = sandboxRefusal(run, path); !refusal.empty()) warnAtArgument(run, std::move(refusal));
    checkEncoding(run, path, *count);
    std::optional<MarkedRanges> ranges;
    if (marked) ranges = makeMarkedRanges(*marked);
    std::string t;
    for (std::int64_t k = 1; k <= *count; ++k) {
        const auto line = static_cast<std::int32_t>(k);
        readLine(run.reader, path, line, t);
        if (ranges)
            takeMarkedLine(*ranges, t, [&](std::string_view copied) { checkRtfLine(run, path, line, copied); });
        else
            checkRtfLine(run, path, line, t);
    }
    if (ranges && !ranges->opened)
        warnAtArgument(run, marked->startMarker.empty()
                                ? "the start marker is empty, so no range of " + quoted(path) + " opens"
                                : "the start marker " + quoted(marked->startMarker) + " never appears in " +
                                      quoted(path) + ", so no range of it opens");
    if (run.reader.readFailed) warnAtArgument(run, "could not read " + quoted(path) + " to its end");
    run.reader.readFailed = failedBefore;
}

void checkInclude(CheckRun& run, const std::string& includeSpec) {
    if (!isMarkedSpec(includeSpec)) {
        checkCopiedFile(run, run.host->hostText(includeSpec, run.sourceEncoding), nullptr);
        return;
    }
    MarkedInclude marked = cutMarkedSpec(includeSpec);
    marked.includePath = run.host->hostText(marked.includePath, run.sourceEncoding);
    checkCopiedFile(run, marked.includePath, &marked);
}

constexpr unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char jpegSignature[] = {0xFF, 0xD8, 0xFF};

bool startsWith(const unsigned char* head, std::size_t size, const unsigned char* signature, std::size_t length) {
    return size >= length && std::memcmp(head, signature, length) == 0;
}

// A picture is opened on the picture channel as the conversion opens it, so
// it meets the same conflicts (the document itself is held on the line
// channel); only its first bytes are read, to tell its kind.
void checkPicture(CheckRun& run, const std::string& path) {
    if (!worthOpening(run, path, "the picture stays empty")) return;
    FileChannel& channel = run.channels.picture;
    if (!openChannel(run.channels, channel, path)) {
        if (sameAs(identityOf(*run.host, path), run.sourceIdentity))
            warnAtArgument(run, quoted(path) + " is the document itself, so the picture stays empty");
        else
            warnAtArgument(run, "cannot open " + quoted(path) + ", so the picture stays empty");
        return;
    }
    if (std::string refusal = sandboxRefusal(run, path); !refusal.empty()) warnAtArgument(run, std::move(refusal));
    unsigned char head[sizeof pngSignature] = {};
    std::size_t size = 0;
    bool readFailed = false;
    while (size < sizeof head) {
        const std::int64_t got =
            readChannel(run.channels, channel, reinterpret_cast<char*>(head) + size, sizeof head - size);
        if (got <= 0) {
            readFailed = got < 0;
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    closeChannel(run.channels, channel);
    if (readFailed) {
        warnAtArgument(run, "could not read " + quoted(path));
        return;
    }
    if (size == 0) {
        warnAtArgument(run, quoted(path) + " is empty, so the picture stays empty");
        return;
    }
    const bool png = startsWith(head, size, pngSignature, sizeof pngSignature);
    const bool jpeg = startsWith(head, size, jpegSignature, sizeof jpegSignature);
    const PictureKind named = pictureType(path);
    if (!png && !jpeg)
        warnAtArgument(run, quoted(path) + " is neither a PNG nor a JPEG picture");
    else if (png && named == PictureKind::jpeg)
        warnAtArgument(run, quoted(path) + " is a PNG picture but is written as JPEG: only a name ending in `.png` "
                                           "makes it PNG");
    else if (jpeg && named == PictureKind::png)
        warnAtArgument(run, quoted(path) + " is a JPEG picture but is written as PNG, since its name ends in " +
                                quoted("." + pathExtension(path)));
}

// ---- the document --------------------------------------------------------------

// Why the run could not write its output, or nothing.
std::string outputProblem(CheckRun& run) {
    if (run.outputPath.empty()) return "the output path is empty: nothing is written";
    const std::string output = "the output " + quoted(run.outputPath);
    switch (run.host->outputAccess(run.outputPath)) {
        case OutputAccess::writable: break;
        case OutputAccess::folder: return output + " is a folder";
        case OutputAccess::noFolder: return output + " cannot be written: its folder does not exist";
        case OutputAccess::denied: return output + " cannot be written: no permission";
    }
    run.outputIdentity = identityOf(*run.host, run.outputPath);
    if (sameAs(run.outputIdentity, run.sourceIdentity))
        return output + " is the document itself: it cannot be written while it is read";
    return {};
}

// The output path is found before the loop, as the conversion finds it.
void checkOutput(CheckRun& run) {
    const std::int32_t k = findLine(run.reader, run.sourcePath, "\\output", 1, run.lineCount);
    run.firstOutputLine = k;
    run.outputPath = run.host->hostText(readSourceLine(run, std::int64_t{k} + 1), run.sourceEncoding);
    if (k == run.lineCount) {
        sourceError(run, k, "`\\output` is on the last line: the output path is empty and nothing is written");
        return;
    }
    const std::int32_t at = k == 0 ? 1 : k + 1;
    if (k == 0)
        warn(run, run.sourcePath, at,
             "there is no `\\output` line, so line 1 is the output path: " + quoted(run.outputPath));
    const std::string problem = outputProblem(run);
    run.outputOpens = problem.empty();
    if (!run.outputOpens) sourceError(run, at, problem);
    if (std::string refusal = sandboxRefusal(run, run.outputPath); run.outputOpens && !refusal.empty())
        warn(run, run.sourcePath, at, std::move(refusal));
}

// The argument of the keyword on line n: line n + 1, which the loop steps
// over. It is never a keyword or a comment, whatever it looks like.
std::string takeArgument(CheckRun& run, const Keyword& keyword) {
    const std::int64_t n = run.lineIndex;
    run.lineIndex = n + 1;
    if (n >= run.lineCount) {
        run.argumentLine = static_cast<std::int32_t>(n);
        warnAtArgument(run, quoted(keyword.text) + " is on the last line, so it has no argument");
        return {};
    }
    run.argumentLine = static_cast<std::int32_t>(n + 1);
    std::string argument = readSourceLine(run, n + 1);
    const std::string after = "the line after " + quoted(keyword.text) + " is its argument, so " + quoted(argument);
    if (findKeyword(argument) != nullptr)
        warnAtArgument(run, after + " is not a keyword here");
    else if (!argument.empty() && argument[0] == '#')
        warnAtArgument(run, after + " is not a comment here");
    return argument;
}

void visitKeyword(CheckRun& run, const Keyword& keyword) {
    const auto n = static_cast<std::int32_t>(run.lineIndex);
    switch (keyword.action) {
        case KeywordAction::style:
            applyStyle(run.format, keyword.style);
            if (keyword.style.field == StyleField::size && run.format.fontSize <= 0)
                warn(run, run.sourcePath, n,
                     quoted(keyword.text) + " takes the font size to " + std::to_string(run.format.fontSize) +
                         " half-points; it must stay above 0");
            break;
        case KeywordAction::local: run.localPrefix = takeArgument(run, keyword); break;
        case KeywordAction::output:
            if (n != run.firstOutputLine)
                warn(run, run.sourcePath, n,
                     "only the first `\\output`, on line " + std::to_string(run.firstOutputLine) +
                         ", counts: this one and the line after it are left out");
            ++run.lineIndex;
            break;
        case KeywordAction::tab:
        case KeywordAction::lineBreak:
        case KeywordAction::pageBreak:
        case KeywordAction::paragraphEnd: break;
        case KeywordAction::include: checkInclude(run, run.localPrefix + takeArgument(run, keyword)); break;
        case KeywordAction::diagram: {
            const std::string path = run.localPrefix + takeArgument(run, keyword);
            checkCopiedFile(run, run.host->hostText(path, run.sourceEncoding), nullptr);
            run.format = diagramPreset;
            break;
        }
        case KeywordAction::picture: {
            const std::string path = run.localPrefix + takeArgument(run, keyword);
            checkPicture(run, run.host->hostText(path, run.sourceEncoding));
            break;
        }
    }
}

void checkGroupsLeftOpen(CheckRun& run) {
    if (run.documentClosedEarly || run.openGroups.empty()) return;
    std::int64_t open = 0;
    for (const OpenGroups& groups : run.openGroups) open += groups.count;
    const OpenGroups& first = run.openGroups.front();
    std::string where = "on line " + std::to_string(first.line);
    if (first.file != 0) where += " of " + quoted(run.files[first.file]);
    warn(run, run.sourcePath, run.lineCount,
         "the document ends with " + counted(open, "group") + " still open; the first opens " + where);
}

void checkSource(CheckRun& run) {
    const std::string& source = run.sourcePath;
    run.sourceIdentity = identityOf(*run.host, source);
    const std::optional<std::int32_t> count = countLines(run.reader, source);
    if (!count) {
        sourceError(run, 0, "cannot open the document");
        return;
    }
    if (run.reader.readFailed) {
        sourceError(run, 0, "could not read the document to its end");
        return;
    }
    if (*count == 0) {
        sourceError(run, 0, "the document is empty: it names no output and nothing is written");
        return;
    }
    run.lineCount = *count;
    run.sourceEncoding = textEncoding(encodingOf(run.reader, source).value_or(FileEncoding::ansi));
    checkOutput(run);
    checkEncoding(run, source, run.lineCount);

    std::string line;
    for (run.lineIndex = 1; run.lineIndex <= run.lineCount; ++run.lineIndex) {
        readLine(run.reader, source, static_cast<std::int32_t>(run.lineIndex), line);
        if (!line.empty() && line[0] == '#') continue;
        if (const Keyword* keyword = findKeyword(line))
            visitKeyword(run, *keyword);
        else
            checkTextLine(run, line);
    }
    checkGroupsLeftOpen(run);
    if (run.reader.readFailed) sourceError(run, 0, "could not read the document to its end");
}

}  // namespace

std::vector<Finding> checkDocument(Host& host, const std::string& sourcePath) {
    CheckRun run;
    run.host = &host;
    run.channels = makeFileChannels(host);
    run.reader = makeLineReader(run.channels);
    run.sourcePath = sourcePath;
    fileIndex(run, sourcePath);
    checkSource(run);
    closeAllChannels(run.channels);

    const auto& order = run.fileOrder;
    std::stable_sort(run.findings.begin(), run.findings.end(), [&](const Finding& a, const Finding& b) {
        return std::pair(order.at(a.path), a.line) < std::pair(order.at(b.path), b.line);
    });
    return std::move(run.findings);
}

std::string formatFinding(const Finding& finding) {
    std::string text = finding.path;
    if (finding.line > 0) text += ":" + std::to_string(finding.line);
    text += finding.severity == Severity::error ? ": error: " : ": warning: ";
    return text + finding.text;
}

std::string checkReport(const std::string& sourcePath, const std::vector<Finding>& findings) {
    std::string report;
    std::int64_t errors = 0;
    for (const Finding& finding : findings) {
        report += formatFinding(finding) + "\n";
        if (finding.severity == Severity::error) ++errors;
    }
    const auto warnings = static_cast<std::int64_t>(findings.size()) - errors;
    std::string summary;
    if (errors > 0) summary = counted(errors, "error");
    if (warnings > 0) summary += (summary.empty() ? "" : ", ") + counted(warnings, "warning");
    return report + sourcePath + " checked: " + (summary.empty() ? "nothing found" : summary) + "\n";
}

int checkExitCode(const std::vector<Finding>& findings) {
    int code = 0;
    for (const Finding& finding : findings) code = std::max(code, finding.severity == Severity::error ? 2 : 1);
    return code;
}

int runCheck(Host& host, const std::string& sourcePath) {
    host.initHost();
    const std::vector<Finding> findings = checkDocument(host, sourcePath);
    const std::string report = checkReport(sourcePath, findings);
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    return checkExitCode(findings);
}

}  // namespace kap
