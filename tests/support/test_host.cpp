/*
 * Supplies a host that records what the program would show its user, and the helpers tests use to
 * make input, run a conversion and judge the result. setUpTestHost replaces the user-facing
 * callbacks of the platform's host, and convert runs the whole program on such a host. TempDir,
 * InFolder and CaughtStderr change something outside themselves and undo it when destroyed.
 * brokenPromise checks a finished run, comparing trees of the form snapshot produces and using
 * parseClosing and rtfHeader for the texts.
 */
#include "support/test_host.h"

#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "app/options.h"
#include "convert/conversion_driver.h"
#include "host/channel.h"
#include "rtf/rtf_text.h"
#include "rtf/rtf_writer.h"

namespace kap::test {

// The callbacks keep the address of `testHost`, so it must stay where it is and outlive every use
// of its host.
void setUpTestHost(TestHost& testHost, std::vector<std::string> arguments) {
    static char name[] = "kap";
    char* argv[] = {name, nullptr};
    testHost.host = platformHost(1, argv);
    CommandLine commandLine;
    // Taken before the move on the next line empties the vector.
    commandLine.count = static_cast<std::int32_t>(arguments.size());
    commandLine.arguments = std::move(arguments);
    testHost.host.commandLineArguments = [commandLine] { return commandLine; };
    TestHost* self = &testHost;
    testHost.host.selectSourceFile = [self](const std::string& title) {
        self->dialogTitles.push_back(title);
        return self->dialogAnswer;
    };
    testHost.host.showMessage = [self](const std::string& title, const std::string& text, MessageKind kind,
                                       const FileProblem* problem) {
        Message message(title, text);
        message.kind = kind;
        message.hasProblem = problem != nullptr;
        // Copied, so the record does not depend on the caller's pointer after the call; without a
        // problem only hasProblem tells.
        if (problem != nullptr) message.problem = *problem;
        self->messages.push_back(std::move(message));
    };
    testHost.host.tellProblem = [self](const FileProblem& problem) { self->told.push_back(problem); };
    testHost.host.showFindings = [self](const std::vector<std::string>& findings, const std::string& summary,
                                        MessageKind worst) {
        self->findings = findings;
        // The summary becomes the last entry, so a call with no findings still leaves one string.
        // Each call replaces what the one before left.
        self->findings.push_back(summary);
        self->findingsKind = worst;
    };
    testHost.host.showAnswer = [self](const std::string& text) {
        self->answers.push_back(text);
        return true;
    };
}

void recordWriteSizes(Host& host, std::vector<std::size_t>& sizes, int* twoRuns) {
    // The capture copies the former callback before the assignment replaces it, so the new one
    // does not call itself. `sizes`, and `twoRuns` where given, must outlive the host's use.
    host.writeBlock = [&sizes, write = host.writeBlock](FileHandle handle, const char* data, std::size_t size) {
        sizes.push_back(size);
        return write(handle, data, size);
    };
    if (!host.writeBlocks) return;
    host.writeBlocks = [&sizes, twoRuns, write = host.writeBlocks](FileHandle handle, const char* first,
                                                                   std::size_t firstSize, const char* second,
                                                                   std::size_t secondSize) {
        // Two runs count as one write of their sum: 3 and 5 bytes are recorded as 8.
        sizes.push_back(firstSize + secondSize);
        if (twoRuns != nullptr) ++*twoRuns;
        return write(handle, first, firstSize, second, secondSize);
    };
}

std::string randomBytes(std::size_t size, unsigned seed) {
    // The same size and seed give the same bytes each time, so a failing case can be repeated.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

std::string utf16Of(std::string_view utf8, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    auto unit = [&](char32_t u) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        // The braces build a string of exactly two characters, which keeps a zero byte: "A" in
        // big-endian order becomes 00 41.
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone decides the length, so the input is expected to be valid UTF-8. E2
        // 82 AC has length 3 and gives 0x20AC. A sequence cut off by the end of the text yields
        // the bits read so far.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += length;
        if (c >= 0x10000) {
            // Characters past 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // whose upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// The current directory belongs to the whole process, so this affects other threads too, and
// nested objects must end in reverse order to restore the right folder.
InFolder::InFolder(const std::filesystem::path& folder) : before(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
}

InFolder::~InFolder() { std::filesystem::current_path(before); }

TempDir::TempDir() {
    static std::mt19937_64 random{std::random_device{}()};
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path = base / ("kap-test-" + std::to_string(random()));
        // create_directory returns false when the folder already exists, and another number is
        // drawn; so two test processes never share a folder. Other errors throw.
        if (std::filesystem::create_directory(path)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken away the folder's permissions, which would keep remove_all from
    // emptying it. The error code keeps both calls from throwing out of the destructor.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The whole file at once (some test files run to hundreds of megabytes).
std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as empty, the same as one with no bytes.
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (!in) return bytes;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        // Not a file with a size (a pipe, a device): read what it gives.
        in.clear();
        in.seekg(0);
        // These iterators read the stream's buffer directly, so a seek that fails on a pipe does
        // not stop them.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Cut to what was really read, in case the file shrank after its size was taken.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string crlfLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

std::string lines(const std::vector<std::string>& each) {
    std::string text;
    for (const std::string& line : each) text += line + "\n";
    return text;
}

std::vector<std::string> withOutput(std::vector<std::string> lines) {
    // The two go in front as separate entries; the list is a copy, so the caller's own stays as it
    // was.
    lines.insert(lines.begin(), {"\\output", "out.rtf"});
    return lines;
}

std::string hexOf(const std::string& bytes) {
    std::string digits;
    char pair[3];
    // Unsigned, so that byte E4 prints as "e4"; a negative char would be widened to ffffffe4 and
    // cut short by the buffer.
    for (unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
        digits += pair;
    }
    return digits;
}

// The exact bytes brokenPromise expects at the start of each written document; empty entries stand
// for blank lines. Built once, so the reference stays valid.
const std::string& rtfHeader() {
    static const std::string header = crlfLines({
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031",
        "",
        "{\\fonttbl",
        "{\\f1\\fmodern\\fcharset0\\fprq1 Courier New;}",
        "{\\f2\\fswiss\\fcharset0\\fprq2 Arial;}",
        "{\\f3\\froman\\fcharset0\\fprq2 Times New Roman;}",
        "{\\f4\\fscript\\fcharset0\\fprq2 Monotype Corsiva;}}",
        "",
        "\\paperw11905\\paperh16838\\deftab283\\margl1701\\margr567\\margt1134\\margb1134",
        "",
        "{\\colortbl;",
        "\\red0\\green0\\blue0;",
        "\\red255\\green0\\blue0;",
        "\\red0\\green0\\blue255;",
        "\\red0\\green130\\blue0;",
        "\\red150\\green150\\blue150;}",
        "",
    });
    return header;
}

std::string rtfTextOf(std::string_view text) {
    // The string is first made as large as escapedCapacity says, then cut to the length
    // escapeRtfText returns.
    std::string out(escapedCapacity(text.size()), '\0');
    out.resize(escapeRtfText(text, out.data()));
    return out;
}

// Lets a real RtfWriter write the prefix to a file and takes what stands before the first line
// end. The file is read only after finish; without a line end the whole text is returned.
std::string prefixLineOf(const FormatState& format) {
    TestHost testHost;
    setUpTestHost(testHost, {});
    FileChannels channels = makeFileChannels(testHost.host);
    RtfWriter writer = makeRtfWriter(channels);
    TempDir dir;
    open(writer, dir / "prefix.rtf");
    writeFormatPrefix(writer, format);
    finish(writer);
    const std::string written = readFile(dir / "prefix.rtf");
    return written.substr(0, written.find("\r\n"));
}

RunResult convert(const std::string& sourcePath) {
    TestHost testHost;
    setUpTestHost(testHost, {sourcePath});
    RunResult result;
    result.exitCode = runProgram(testHost.host, ProgramForm::commandLine);
    result.messages = testHost.messages;
    return result;
}

// The count includes the descriptor the listing itself holds open, so compare two counts rather
// than rely on one.
int openDescriptorCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

CaughtStderr::CaughtStderr() : saved(stderr), memory(open_memstream(&buffer, &size)) {
    // Sends text still buffered to the old stream before the switch. Only output through the C
    // stream is caught, not writes straight to descriptor 2.
    std::fflush(stderr);
    if (memory != nullptr) stderr = memory;
}

CaughtStderr::~CaughtStderr() {
    // The stream is put back before the memory stream closes, so nothing can write to a closed
    // one. The buffer is freed last, since fclose still updates it.
    stderr = saved;
    if (memory != nullptr) std::fclose(memory);
    std::free(buffer);
}

std::string CaughtStderr::text() {
    if (memory == nullptr) return {};
    // `buffer` and `size` are current only after a flush, and later writes may move the buffer,
    // hence the copy returned.
    std::fflush(memory);
    return std::string(buffer, size);
}

}  // namespace kap::test

namespace kap::test {

// Describes each entry below `root` in one string, so two trees can be compared with ==.
// Permissions are in decimal: a five-byte file of mode 0644 starts "420 file of 5 bytes". The
// hashes are only comparable within one run of the test program.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        // Looks at the link itself, so a dangling link is recorded instead of failing and a
        // changed target shows up.
        const fs::file_status status = fs::symlink_status(path);
        std::string entry = std::to_string(static_cast<int>(status.permissions())) + " ";
        if (status.type() == fs::file_type::symlink) {
            entry += "link " + fs::read_symlink(path).string();
        } else if (status.type() == fs::file_type::directory) {
            entry += "folder";
        } else if (status.type() == fs::file_type::regular) {
            const std::string content = readFile(path.string());
            entry += "file of " + std::to_string(content.size()) + " bytes, hash " +
                     std::to_string(std::hash<std::string>{}(content));
        } else {
            entry += "special " + std::to_string(static_cast<int>(status.type()));
        }
        tree[path.lexically_relative(root).string()] = entry;
    }
    return tree;
}

std::set<std::string> entryNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::vector<std::string> splitParts(std::string_view input, std::size_t maxParts) {
    std::vector<std::string> parts;
    const std::string_view separator = "\n%%\n";
    // Stops one short of `maxParts`, and the last part keeps any further separators:
    // "a\n%%\nb\n%%\nc" with 2 gives "a" and "b\n%%\nc". There is always at least one part, even
    // for 0 or empty input.
    while (parts.size() + 1 < maxParts) {
        std::size_t at = input.find(separator);
        if (at == std::string_view::npos) break;
        parts.emplace_back(input.substr(0, at));
        input.remove_prefix(at + separator.size());
    }
    parts.emplace_back(input);
    return parts;
}

// True only for valid text with at least one byte of 0x80 or more; plain ASCII gives false.
// mbrtowc follows the current locale, so a UTF-8 one must be set beforehand.
bool libcSaysUtf8(std::string_view bytes) {
    std::mbstate_t state{};
    bool high = false;
    std::size_t at = 0;
    while (at < bytes.size()) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, bytes.data() + at, bytes.size() - at, &state);
        // -1 marks an invalid sequence and -2 one cut off by the end of the input.
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) return false;
        if (n == 0) {  // a NUL byte
            ++at;
            continue;
        }
        if (static_cast<unsigned char>(bytes[at]) >= 0x80) high = true;
        if ((c >= 0xD800 && c <= 0xDFFF) || static_cast<std::uint32_t>(c) > 0x10FFFF) return false;
        at += n;
    }
    return high;
}

// Returns the length of the first sequence, or 0 when it is invalid, in which case `character` is
// left untouched.
std::size_t utf8SequenceByRule(std::string_view bytes, char32_t& character) {
    if (bytes.empty()) return 0;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t n = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 0;
    if (n == 0 || bytes.size() < n) return 0;
    // The shifted mask drops the length bits: for C3 A4, n is 2 and the mask 0x1F, leaving 3, and
    // the loop then makes 0xE4.
    char32_t c = n == 1 ? lead : lead & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto byte = static_cast<unsigned char>(bytes[k]);
        if ((byte & 0xC0) != 0x80) return 0;
        c = (c << 6) | (byte & 0x3Fu);
    }
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};  // the smallest character of each length
    // Refuses overlong forms, surrogates and values past the last character. C0 80 decodes to 0,
    // below the 0x80 that two bytes require.
    if (c < least[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    character = c;
    return n;
}

// "out.rtf processed!" gives the path "out.rtf" with processed true. No text can match both
// endings, and one that matches neither never has `valid` set.
Closing parseClosing(const std::string& text) {
    Closing closing;
    for (const std::string_view end : {std::string_view(" processed!"), std::string_view(" could not be written!")}) {
        if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0) {
            closing.valid = true;
            closing.processed = end == " processed!";
            closing.outputPath = text.substr(0, text.size() - end.size());
        }
    }
    return closing;
}

// Returns the first broken rule as a message, or an empty string when the run kept them all. The
// order matters: the closing text is parsed first, because the exit code and file checks depend on
// what it claims.
std::string brokenPromise(const RunReport& report) {
    if (report.closingTitle != "KAP R2011041210 terminated") return "closing title: " + report.closingTitle;
    const Closing said = parseClosing(report.closingText);
    if (!said.valid) return "closing text: " + report.closingText;
    if (report.exitCode != (said.processed ? 0 : 1))
        return "exit code " + std::to_string(report.exitCode) + " for " + report.closingText;
    if (!said.processed) {
        if (report.after != report.before) return "a run that could not write its output changed a file";
        return {};
    }
    if (report.outputEntry.empty()) return "reported as written where it may not write: " + said.outputPath;
    const std::string& document = report.outputBytes;
    if (document.compare(0, rtfHeader().size(), rtfHeader()) != 0) return "no header in " + said.outputPath;
    // The size test comes first, as the subtraction would wrap around for a document shorter than
    // three bytes.
    if (document.size() < 3 || document.compare(document.size() - 3, 3, "}\r\n") != 0)
        return "no closing brace at the end of " + said.outputPath;
    std::map<std::string, std::string> before = report.before;
    std::map<std::string, std::string> after = report.after;
    // The output may be new or overwritten, so it leaves both copies before they are compared;
    // erasing an entry that was not there does nothing.
    before.erase(report.outputEntry);
    after.erase(report.outputEntry);
    if (after != before) return "a file other than the output was created or changed";
    return {};
}

}  // namespace kap::test
