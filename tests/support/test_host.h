// A host for whole conversions inside the test process: real files (in a
// fresh temporary folder), but the arguments, the dialog's answer and the
// messages are the test's own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "rtf/format.h"

namespace kap::test {

// A message as the host was asked to show it. Two messages are the same
// when their title and text are: the kind and the problem below are looked
// at on their own.
struct Message {
    Message() = default;
    Message(std::string title, std::string text) : title(std::move(title)), text(std::move(text)) {}
    std::string title;
    std::string text;
    MessageKind kind = MessageKind::information;
    bool hasProblem = false;
    FileProblem problem;
    bool operator==(const Message& other) const { return title == other.title && text == other.text; }
};

struct TestHost {
    Host host;
    std::vector<Message> messages;
    std::vector<FileProblem> told;  // tellProblem's problems
    std::vector<std::string> findings;  // showFindings' lines, the summary last
    MessageKind findingsKind = MessageKind::information;  // and the kind of the worst finding
    std::vector<std::string> answers;   // showAnswer's texts
    std::vector<std::string> dialogTitles;
    std::string dialogAnswer;  // what the file dialog "chooses"; empty is a cancel
};

// The platform host with the dialogs replaced; `arguments` become the command line.
// The record is not movable once made: the host's functions point into it.
void setUpTestHost(TestHost& testHost, std::vector<std::string> arguments);

// Every write `host` makes from now on, by its size, appended to `sizes` (a
// write of two runs as one, by their sum); `twoRuns`, when given, counts
// those of two runs. Both must outlive the host's use.
void recordWriteSizes(Host& host, std::vector<std::size_t>& sizes, int* twoRuns = nullptr);

// `size` bytes of noise, the same for the same seed.
std::string randomBytes(std::size_t size, unsigned seed);

// The UTF-16 form of well-formed UTF-8 (without a mark), with its mark.
std::string utf16Of(std::string_view utf8, bool bigEndian = false);

// The current directory for one test, put back when the value goes away:
// documents name their files relative to it, and so do the findings.
struct InFolder {
    explicit InFolder(const std::filesystem::path& folder);
    ~InFolder();
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    std::filesystem::path before;
};

// A fresh, empty folder that is removed when the value goes away.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

// The 446-byte header the writer puts at the start of every document.
const std::string& rtfHeader();

// Joins lines with CR LF after each.
std::string crlfLines(const std::vector<std::string>& lines);

// Joins lines with LF after each.
std::string lines(const std::vector<std::string>& each);

// The lines of a document that names out.rtf first, then `lines`.
std::vector<std::string> withOutput(std::vector<std::string> lines);

// The digits of `bytes` as a picture group holds them, by a rule of its own
// (not the writer's).
std::string hexOf(const std::string& bytes);

// The RTF form of the UTF-8 `text`, as the writer escapes a Unicode file's text.
std::string rtfTextOf(std::string_view text);

// The format prefix line the writer makes for `format`, without its line end.
std::string prefixLineOf(const FormatState& format);

// A whole conversion of `source` (by its path) with the test host; returns the exit code.
struct RunResult {
    int exitCode = 0;
    std::vector<Message> messages;
};
RunResult convert(const std::string& sourcePath);

// How many descriptors the process has open (to prove none is left behind).
int openDescriptorCount();

// What the code under test writes to the C library's standard error stream
// (the POSIX host's refusals), kept instead while the value lives; a write
// straight to descriptor 2 (a sanitizer's report) still goes there.
struct CaughtStderr {
    CaughtStderr();
    ~CaughtStderr();
    CaughtStderr(const CaughtStderr&) = delete;
    CaughtStderr& operator=(const CaughtStderr&) = delete;
    std::string text();  // everything caught so far
    std::FILE* saved = nullptr;
    std::FILE* memory = nullptr;
    char* buffer = nullptr;
    std::size_t size = 0;
};

// Every entry under `root` with its kind, permissions and, for regular files,
// size and a hash of the content; links and special files are never followed
// or opened. Two snapshots are equal when nothing under `root` changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// The names of the entries right in `folder`, hidden ones included.
std::set<std::string> entryNames(const std::filesystem::path& folder);

// One input split at the lines "%%" into at most `maxParts` parts (the last
// keeps any further "%%" lines): the fuzz target's layout of a document and
// the files it refers to.
std::vector<std::string> splitParts(std::string_view input, std::size_t maxParts);

// An independent judge of the encoding rule's third case: whether the C
// library's UTF-8 decoder (in a UTF-8 locale, which the caller sets) takes
// every byte, with some byte of 0x80 or above. glibc refuses overlong forms;
// surrogates and code points above U+10FFFF, which it still decodes as the
// UTF-8 of old did, are refused here.
bool libcSaysUtf8(std::string_view bytes);

// The well-formed UTF-8 sequence at the start of `bytes` by the rule itself,
// not by KAP's table: a sequence of n bytes (a lead of n high bits, then n - 1
// continuation bytes) holds the bits of a character that needs n bytes, no
// surrogate and nothing above U+10FFFF. Gives its length and `character`; 0
// when none starts there, or `bytes` is empty.
std::size_t utf8SequenceByRule(std::string_view bytes, char32_t& character);

// The text of a closing message: "OUTPUT processed!" or "OUTPUT could not be
// written!". `valid` is false for any other text.
struct Closing {
    bool valid = false;
    bool processed = false;
    std::string outputPath;
};
Closing parseClosing(const std::string& text);

// What a whole run said and left, for the promises every run keeps whatever
// went wrong: its closing message agrees with its exit code; a run that
// could not write its document changed no file at all; one that says it
// wrote it left a whole document (header to closing brace) at its output
// and changed no other file.
struct RunReport {
    int exitCode = -1;
    std::string closingTitle;
    std::string closingText;
    std::map<std::string, std::string> before;  // every entry of the folder → what it was (bytes, or a description)
    std::map<std::string, std::string> after;
    std::string outputEntry;  // the entry the output path names; empty where the run may not write
    std::string outputBytes;  // the document there after the run
};

// The first promise the run broke, or empty text.
std::string brokenPromise(const RunReport& report);

// Writes a source of "\output", `outputPath` and `lines` to `sourcePath` and
// converts it. Expects exit code 0 and a closing message that names the
// output as processed; gives what follows the document's header, and in
// `messages` every message but the closing one.
std::string convertBody(const std::string& sourcePath, const std::string& outputPath,
                        const std::vector<std::string>& lines, std::vector<Message>& messages);

// The same for a source of `bytes` as they are (which name the output
// themselves): expects exit code 0, gives what follows the header of the
// document at `outputPath`.
std::string convertBytesBody(const std::string& sourcePath, const std::string& outputPath, const std::string& bytes);

}  // namespace kap::test
