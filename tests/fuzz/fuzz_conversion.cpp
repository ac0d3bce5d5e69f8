// A whole conversion of whatever the fuzzer makes up. One input is split at
// the lines "%%" into a source document and the files it may refer to:
//
//   doc.txt %% a.txt %% b.txt %% p.png %% q.jpg
//
// (a missing part is a missing file; further "%%" lines stay in q.jpg).
//
// Half of the inputs (by a hash of the whole input, so a run repeats) run on
// the memory host, where the files are the whole file system. Whatever the
// input, the run returns, its closing message agrees with its exit code, a
// document reported as written starts with the header and ends with the
// closing brace, no file but the output was created or changed (none at all
// by a run that says it could not write the output), and no file was left
// open. Before it, the same files are checked (`kap --check`): the check
// ends too, changes no file, leaves none open, shows no message, and reports
// an error exactly when the conversion then fails to write its document.
// And the run is the same run however its bytes arrive: with every read cut
// to a few bytes, with the document's lines joined by other line ends, with
// or without one after the last line, and, for a document in UTF-8, in
// UTF-16.
//
// The other half are converted on real files with --sandbox instead, half of
// those with openat2 taken away: the files then lie in doc/, beside a folder
// outside/ that doc/up links to (doc/in links back to doc/ itself), and the
// current directory holds the same files again. Every descriptor handed out
// during such a run must be of something in doc/ (the run stops at the first
// that is not, before it can read or write a byte of it), and a written
// output lies in doc/. Nothing goes to standard error but through the host.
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

#include "app/options.h"
#include "convert/check.h"
#include "convert/conversion_driver.h"
#include "input/line_scan.h"
#include "input/text_encoding.h"
#include "rtf/rtf_text.h"
#include "support/failing_host.h"
#include "support/libc_hooks.h"
#include "support/test_host.h"
#include "support/tree_run.h"
#include "host/memory/memory_host.h"

namespace {

using kap::test::readFile;
using kap::test::writeFile;

const char* const fileNames[] = {"doc.txt", "a.txt", "b.txt", "p.png", "q.jpg"};
constexpr std::size_t fileCount = sizeof fileNames / sizeof fileNames[0];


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
        // The check that also finds the terminator: the same decision, and
        // each piece's first NUL, LF or CR where a search finds it.
        kap::Utf8Check finding;
        for (const auto& [at, size] : {std::pair{std::size_t{0}, third}, std::pair{third, bytes.size() - 2 * third},
                                       std::pair{bytes.size() - third, third}}) {
            const std::size_t terminator = form.checkFinding(finding, bytes.data() + at, size);
            if (terminator != kap::findTerminator(bytes.data() + at, size))
                fail(std::string("the UTF-8 check's form ") + form.name + " finds another terminator");
        }
        if (kap::isUtf8(finding) != utf8)
            fail(std::string("the UTF-8 check's form ") + form.name + " decides otherwise when it finds the terminator");
    }
    std::string escaped(kap::escapedCapacity(bytes.size()), '\0');
    escaped.resize(kap::escapeRtfText(bytes, escaped.data()));
    for (const kap::EscapeForm& form : kap::escapeForms()) {
        std::string each(kap::escapedCapacity(bytes.size()), '\0');
        each.resize(form.escape(bytes, each.data()));
        if (each != escaped) fail(std::string("the escaper's form ") + form.name + " writes otherwise");
    }
}

enum class Confinement { none, openat2, byHand };

bool isUtf16(const std::string& bytes) {
    return bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}


// The memory host's half: the run and its check, and the same run again in
// other forms of the same bytes.
void runInMemory(const std::vector<std::string>& parts, std::size_t hash) {
    kap::test::FileTree tree;
    for (std::size_t i = 0; i < parts.size(); ++i) tree[fileNames[i]] = parts[i];
    const std::string checked = kap::test::checkTree(tree, "doc.txt", {}, true);
    const kap::test::TreeRun run = kap::test::runTree(tree, {{"doc.txt"}, {}, {}, true});

    if (checked.find("\nthe check ") != std::string::npos) fail(checked.substr(checked.find("\nthe check ") + 1));
    for (const std::string& said : run.said)
        if (said == "a file was left open") fail("a file was left open");
    if (run.said.empty()) fail("no closing message");
    std::string closing = run.said.back();
    // The closing message's problem, when there is one, comes after it.
    for (std::size_t i = run.said.size(); i-- > 0;)
        if (run.said[i].rfind("KAP R2011041210 terminated: ", 0) == 0) {
            closing = run.said[i];
            break;
        }
    const std::string prefix = "KAP R2011041210 terminated: ";
    if (closing.rfind(prefix, 0) != 0) fail("closing message: " + closing);
    const std::string text = closing.substr(prefix.size(), closing.rfind(" (") - prefix.size());
    const kap::test::Closing said = kap::test::parseClosing(text);
    const bool checkError = checked.size() >= 6 && checked.compare(checked.size() - 6, 6, "exit 2") == 0;
    if (said.valid && checkError == said.processed)
        fail("the check's report for a conversion that said " + text + ":\n" + checked);

    kap::test::RunReport report;
    report.exitCode = run.exitCode;
    report.closingTitle = "KAP R2011041210 terminated";
    report.closingText = text;
    report.before = tree;
    for (const auto& [name, bytes] : run.after)
        if (name.back() != '/') report.after[name] = bytes;
    report.outputEntry = said.valid ? kap::memoryName(said.outputPath) : std::string();
    if (auto document = run.after.find(report.outputEntry); document != run.after.end())
        report.outputBytes = document->second;
    if (const std::string broken = kap::test::brokenPromise(report); !broken.empty()) fail(broken);

    // The same run, whatever size each read returns.
    const std::string cut =
        kap::test::differenceOf(kap::test::runTree(tree, {{"doc.txt"}, kap::test::readsOfRandomSize(13, hash), {}, true}), run);
    if (!cut.empty()) fail("reads of a few bytes changed the run: " + cut);
    const std::string& source = parts[0];
    if (!isUtf16(source)) {
        // The same lines, joined by CR LF or CR, with or without a line end
        // after the last one (when it is not empty).
        const std::vector<std::string> lines = kap::test::splitLines(source);
        const bool final = lines.empty() || lines.back().empty() || hash % 2 == 0;
        kap::test::FileTree variant = tree;
        variant["doc.txt"] = kap::test::joinLines(lines, hash % 3 == 0 ? "\r" : "\r\n", final);
        const std::string ends = kap::test::differenceOf(kap::test::runTree(variant, {{"doc.txt"}, {}, {}, true}), run, "doc.txt");
        if (!ends.empty()) fail("other line ends changed the run: " + ends);
        // The same text in UTF-16: only UTF-8 reads alike in every form.
        std::string text8 = source;
        if (text8.rfind("\xEF\xBB\xBF", 0) == 0) text8.erase(0, 3);
        if (kap::isWellFormedUtf8(text8) && text8.rfind("\xEF\xBB\xBF", 0) != 0) {
            variant["doc.txt"] = kap::test::utf16Of(text8);
            const std::string utf16 =
                kap::test::differenceOf(kap::test::runTree(variant, {{"doc.txt"}, {}, {}, true}), run, "doc.txt");
            if (!utf16.empty()) fail("the same text in UTF-16 changed the run: " + utf16);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    const fs::path startFolder = fs::current_path();
    kap::test::TempDir dir;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> parts = kap::test::splitParts(input, fileCount);
    const std::size_t hash = std::hash<std::string_view>{}(input);
    const Confinement confinement = static_cast<Confinement>(hash % 4 % 3);
    checkDecoder(parts[0]);
    if (confinement == Confinement::none) {
        runInMemory(parts, hash);
        return 0;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) writeFile(dir / fileNames[i], parts[i]);
    const fs::path inside = dir.path / "doc";
    fs::create_directory(inside);
    fs::create_directory(dir.path / "outside");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        writeFile((inside / fileNames[i]).string(), parts[i]);
        writeFile((dir.path / "outside" / fileNames[i]).string(), parts[i]);
    }
    fs::create_directory_symlink("../outside", inside / "up");
    fs::create_directory_symlink(".", inside / "in");
    const std::map<std::string, std::string> before = kap::test::snapshot(dir.path);
    fs::current_path(dir.path);

    const std::string insideText = fs::canonical(inside.parent_path()).string() + "/doc";
    kap::test::libcHooks().noOpenat2 = confinement == Confinement::byHand;
    kap::test::libcHooks().opened = [&insideText](int fd) {
        const std::string at = kap::test::locationOf(fd);
        if (at != insideText && at.rfind(insideText + "/", 0) != 0) fail("opened outside the folder: " + at);
    };
    const int descriptors = kap::test::openDescriptorCount();
    kap::test::FileFaults files;
    int exitCode = 0;
    std::string onStderr;
    std::vector<kap::test::Message> messages;
    {
        // The host holds the sandbox's folder until it goes.
        kap::test::TestHost testHost;
        kap::test::setUpTestHost(testHost, {"--sandbox", "doc/doc.txt"});
        kap::test::wrapFileOperations(testHost.host, files);
        kap::test::CaughtStderr caught;
        exitCode = kap::runProgram(testHost.host, kap::ProgramForm::commandLine);
        onStderr = caught.text();
        messages = testHost.messages;
    }
    kap::test::resetLibcHooks();
    fs::current_path(startFolder);
    if (kap::test::openDescriptorCount() != descriptors) fail("a file was left open");
    // Everything the run says goes through the host.
    if (!onStderr.empty()) fail("on standard error: " + onStderr);

    if (files.outputOpens > 1) fail("the output was opened more than once");
    if (messages.empty()) fail("no closing message");
    const kap::test::Message& closing = messages.back();
    kap::test::RunReport report;
    report.exitCode = exitCode;
    report.closingTitle = closing.title;
    report.closingText = closing.text;
    report.before = before;
    report.after = kap::test::snapshot(dir.path);
    // Where the output may stand, as the snapshot names it: in doc/ only.
    const kap::test::Closing said = kap::test::parseClosing(closing.text);
    std::error_code error;
    const fs::path landed = fs::weakly_canonical(inside / said.outputPath, error);
    const fs::path relative = landed.lexically_relative(fs::canonical(dir.path));
    if (said.valid && !error && !relative.empty() && *relative.begin() == "doc") {
        report.outputEntry = relative.string();
        if (said.processed) report.outputBytes = readFile(dir / report.outputEntry);
    }
    if (const std::string broken = kap::test::brokenPromise(report); !broken.empty()) fail(broken);
    return 0;
}
