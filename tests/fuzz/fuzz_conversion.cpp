// A whole conversion of whatever the fuzzer makes up. One input is split at
// the lines "%%" into a source document and the files it may refer to:
//
//   doc.txt %% a.txt %% b.txt %% p.png %% q.jpg
//
// (a missing part is a missing file; further "%%" lines stay in q.jpg). The
// files go into a fresh folder, which is the current directory for the run,
// and the document is converted in-process with a recording host. Whatever
// the input, the run returns, its closing message agrees with its exit code,
// a document reported as written starts with the header and ends with the
// closing brace, no file but the output was created or changed (none at all
// by a run that says it could not write the output), and no file was left
// open. Before it, the same files are checked (`kap --check`): the check
// ends too, changes no file, leaves none open, and reports an error exactly
// when the conversion then fails to write its document.
//
// Half of the inputs (by a hash of the whole input, so a run repeats) are
// converted with --sandbox instead (and not checked), half of those with
// openat2 taken away: the files then lie in doc/, beside a folder outside/
// that doc/up links to (doc/in links back to doc/ itself), and the current
// directory holds the same files again. Every descriptor handed out during
// such a run must be of something in doc/ (the run stops at the first that
// is not, before it can read or write a byte of it), a written output lies
// in doc/, and all the run says on standard error is refusals.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/check.h"
#include "convert/conversion_driver.h"
#include "input/text_encoding.h"
#include "rtf/rtf_text.h"
#include "support/failing_host.h"
#include "support/libc_hooks.h"
#include "support/test_host.h"

namespace {

using kap::test::readFile;
using kap::test::writeFile;

const char* const fileNames[] = {"doc.txt", "a.txt", "b.txt", "p.png", "q.jpg"};
constexpr std::size_t fileCount = sizeof fileNames / sizeof fileNames[0];

// The fuzzer must not reach outside its folder (it runs as whoever starts
// it): absolute paths and ".." are refused, as a missing file would be.
bool staysInside(const std::string& path) {
    if (path.empty() || path[0] == '/') return false;
    for (const auto& part : std::filesystem::path(path))
        if (part == "..") return false;
    return true;
}

bool endsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Straight to descriptor 2: during a run the stdio stream is caught.
[[noreturn]] void fail(const std::string& what) {
    const std::string line = "invariant broken: " + what + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    std::abort();
}

void checkDecoder(std::string_view bytes) {
    static const bool utf8Locale = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    if (!utf8Locale) return;
    kap::Utf8Check check;
    // In two pieces, so a sequence cut by a block's end is checked too.
    const std::size_t half = bytes.size() / 2;
    kap::checkUtf8(check, bytes.data(), half);
    kap::checkUtf8(check, bytes.data() + half, bytes.size() - half);
    const bool utf8 = kap::isUtf8(check);
    if (utf8 != kap::test::libcSaysUtf8(bytes)) fail("the UTF-8 decision differs from the C library's");
    // Every form of the check, cut in three, and every form of the escaper
    // gives the same answer as the chosen one.
    for (const kap::Utf8CheckForm& form : kap::utf8CheckForms()) {
        kap::Utf8Check each;
        const std::size_t third = bytes.size() / 3;
        form.check(each, bytes.data(), third);
        form.check(each, bytes.data() + third, bytes.size() - 2 * third);
        form.check(each, bytes.data() + bytes.size() - third, third);
        if (kap::isUtf8(each) != utf8) fail(std::string("the UTF-8 check's form ") + form.name + " decides otherwise");
    }
    std::string escaped(kap::escapedCapacity(bytes.size()), '\0');
    escaped.resize(kap::escapeRtfText(bytes, escaped.data()));
    for (const kap::EscapeForm& form : kap::escapeForms()) {
        std::string each(kap::escapedCapacity(bytes.size()), '\0');
        each.resize(form.escape(bytes, each.data()));
        if (each != escaped) fail(std::string("the escaper's form ") + form.name + " writes otherwise");
    }
}

// A recording host that counts the file operations and opens nothing
// outside the folder.
kap::Host& setUpFuzzHost(kap::test::TestHost& testHost, kap::test::FileFaults& files,
                         std::vector<std::string> arguments) {
    kap::test::setUpTestHost(testHost, std::move(arguments));
    files.mayOpen = staysInside;
    kap::test::wrapFileOperations(testHost.host, files);
    return testHost.host;
}

// The exit code of a check of doc.txt in the current folder, within the
// conversion's limits: nothing outside the folder counts as writable either.
int exitCodeOfCheck() {
    kap::test::TestHost testHost;
    kap::test::FileFaults files;
    kap::Host& host = setUpFuzzHost(testHost, files, {});
    host.outputAccess = [real = host.outputAccess](const std::string& path) {
        return staysInside(path) ? real(path) : kap::OutputAccess::denied;
    };
    const int descriptors = kap::test::openDescriptorCount();
    const std::vector<kap::Finding> findings = kap::checkDocument(host, "doc.txt");
    if (kap::test::openDescriptorCount() != descriptors) fail("the check left a file open");
    if (files.outputOpens > 0 || files.counts[kap::test::writeOp] > 0 || files.counts[kap::test::cutOp] > 0)
        fail("the check opened a file for writing");
    if (!testHost.messages.empty()) fail("the check showed a message");
    return kap::checkExitCode(findings);
}

enum class Confinement { none, openat2, byHand };

// Every line ends in the refusal's words.
bool onlyRefusals(const std::string& said) {
    std::size_t start = 0;
    while (start < said.size()) {
        const std::size_t end = said.find('\n', start);
        if (end == std::string::npos) return false;
        if (!endsWith(said.substr(start, end - start), ": outside the document's folder, refused")) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    const fs::path startFolder = fs::current_path();
    kap::test::TempDir dir;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> parts = kap::test::splitParts(input, fileCount);
    const Confinement confinement = static_cast<Confinement>(std::hash<std::string_view>{}(input) % 4 % 3);
    const bool sandboxed = confinement != Confinement::none;
    checkDecoder(parts[0]);
    for (std::size_t i = 0; i < parts.size(); ++i) writeFile(dir / fileNames[i], parts[i]);
    const fs::path inside = dir.path / "doc";
    if (sandboxed) {
        fs::create_directory(inside);
        fs::create_directory(dir.path / "outside");
        for (std::size_t i = 0; i < parts.size(); ++i) {
            writeFile((inside / fileNames[i]).string(), parts[i]);
            writeFile((dir.path / "outside" / fileNames[i]).string(), parts[i]);
        }
        fs::create_directory_symlink("../outside", inside / "up");
        fs::create_directory_symlink(".", inside / "in");
    }
    const std::map<std::string, std::string> before = kap::test::snapshot(dir.path);
    fs::current_path(dir.path);
    int checked = -1;
    if (!sandboxed) {
        checked = exitCodeOfCheck();
        if (kap::test::snapshot(dir.path) != before) fail("the check created or changed a file");
    }

    const std::string insideText = fs::canonical(inside.parent_path()).string() + "/doc";
    if (sandboxed) {
        kap::test::libcHooks().noOpenat2 = confinement == Confinement::byHand;
        kap::test::libcHooks().opened = [&insideText](int fd) {
            const std::string at = kap::test::locationOf(fd);
            if (at != insideText && at.rfind(insideText + "/", 0) != 0) fail("opened outside the folder: " + at);
        };
    }
    const int descriptors = kap::test::openDescriptorCount();
    kap::test::FileFaults files;
    int exitCode = 0;
    std::string onStderr;
    std::vector<kap::test::Message> messages;
    {
        // The host holds the sandbox's folder until it goes.
        kap::test::TestHost testHost;
        kap::test::setUpTestHost(testHost, sandboxed ? std::vector<std::string>{"--sandbox", "doc/doc.txt"}
                                                     : std::vector<std::string>{"doc.txt"});
        // Without the sandbox the fuzzer must still not reach outside its folder.
        if (!sandboxed) files.mayOpen = staysInside;
        kap::test::wrapFileOperations(testHost.host, files);
        kap::test::CaughtStderr caught;
        exitCode = kap::run(testHost.host);
        onStderr = caught.text();
        messages = testHost.messages;
    }
    kap::test::resetLibcHooks();
    fs::current_path(startFolder);
    if (kap::test::openDescriptorCount() != descriptors) fail("a file was left open");
    if (!(sandboxed ? onlyRefusals(onStderr) : onStderr.empty())) fail("on standard error: " + onStderr);

    if (files.outputOpens > 1) fail("the output was opened more than once");
    if (messages.empty()) fail("no closing message");
    const kap::test::Message& closing = messages.back();
    if (closing.title != "KAP R2011041210 terminated") fail("closing title: " + closing.title);
    const kap::test::Closing said = kap::test::parseClosing(closing.text);
    if (!said.valid) fail("closing text: " + closing.text);
    const bool processed = said.processed;
    if (exitCode != (processed ? 0 : 1)) fail("exit code " + std::to_string(exitCode) + " for " + closing.text);
    if (checked >= 0 && (checked == 2) == processed)
        fail("the check's exit code " + std::to_string(checked) + " for a conversion that said " + closing.text);
    const std::string& outputPath = said.outputPath;

    std::map<std::string, std::string> after = kap::test::snapshot(dir.path);
    std::map<std::string, std::string> expected = before;
    // A run that could not write its document left even the output as it was.
    if (!processed && after != expected) fail("a run that could not write its output changed a file");
    // Where the output may stand, as the snapshot names it; empty where it may not.
    std::string name;
    if (sandboxed) {
        std::error_code error;
        const fs::path landed = fs::weakly_canonical(inside / outputPath, error);
        const fs::path relative = landed.lexically_relative(fs::canonical(dir.path));
        if (!error && !relative.empty() && *relative.begin() == "doc") name = relative.string();
    } else if (staysInside(outputPath)) {
        name = fs::path(outputPath).lexically_normal().string();
    }
    if (!name.empty()) {
        if (processed) {
            const std::string document = readFile(dir / name);
            const std::string& header = kap::test::rtfHeader();
            if (document.compare(0, header.size(), header) != 0) fail("no header in " + outputPath);
            if (!endsWith(document, "}\r\n")) fail("no closing brace at the end of " + outputPath);
        }
        after.erase(name);
        expected.erase(name);
    } else if (processed) {
        fail("reported as written outside the folder: " + outputPath);
    }
    if (after != expected) fail("a file other than the output was created or changed");
    return 0;
}
