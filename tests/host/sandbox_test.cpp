// The sandbox on a POSIX disk: a run started with --sandbox opens only what
// lies in the folder the document's path names, counting every path from
// there. One table of paths, each tried by the five file commands (its
// folder part through \local) and as the output, with the kernel's openat2
// and with the walk by hand that stands in where the kernel has none, each
// with /proc and without it; every descriptor either hands out must be of a
// file in the folder, and none but an O_PATH one may be of a FIFO, a device
// or a socket. Then the reason of each refusal, the same table through the
// host's question for --check, the document given as a link, and a folder
// swapped for a link to outside while a run reads from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/options.h"
#include "convert/conversion_driver.h"
#include "support/libc_hooks.h"
#include "support/test_host.h"

namespace kap {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::crlfLines;
using test::hexOf;
using test::readFile;
using test::writeFile;

const std::string doneTitle = "KAP R2011041210 terminated";
const std::string counting = "Can not count lines in file... in use?";
// A refusal as the run tells it, whatever its reason (the reasons have a
// test of their own).
std::string refusal(const std::string& path) { return path + ": refused\n"; }

// Every refusal the run told the host, below a message or on its own.
std::string refusalsOf(const test::TestHost& testHost) {
    std::string said;
    for (const test::Message& message : testHost.messages)
        if (message.hasProblem && message.problem.failure.refused) said += refusal(message.problem.path);
    for (const FileProblem& problem : testHost.told)
        if (problem.failure.refused) said += refusal(problem.path);
    return said;
}

std::string withoutLineEnds(std::string text) {
    std::erase(text, '\r');
    std::erase(text, '\n');
    return text;
}

// Whether the open file on `fd` is one that opening can act on (a FIFO, a
// device, a socket), opened for real rather than by an O_PATH descriptor,
// which only names it.
bool openedForReal(int fd) {
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_PATH) != 0 || ::fstat(fd, &info) != 0) return false;
    return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// A socket file at `path`, left when its descriptor closes.
bool makeSocketFile(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (fd < 0 || text.size() >= sizeof address.sun_path) return false;
    text.copy(address.sun_path, text.size());
    const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return made;
}

// A document's folder with a subfolder, links that stay inside and links
// that lead out, a FIFO, a socket, a device node (where this process may
// make one: as root), a file with a second name outside, and beside it a
// folder with secrets. The current directory holds decoys under the names
// the document uses: a path counted from there instead of from the
// document's folder reads them.
struct Layout {
    TempDir dir;
    fs::path folder = dir.path / "doc";
    fs::path outside = dir.path / "outside";
    bool device = false;  // doc/device is /dev/null's device

    Layout() {
        fs::create_directories(folder / "sub");
        fs::create_directories(outside);
        writeFile((folder / "file.txt").string(), "INSIDE file\r\n");
        writeFile((folder / "sub" / "file.txt").string(), "INSIDE sub\r\n");
        writeFile((outside / "secret.txt").string(), "SECRET outside\r\n");
        writeFile(dir / "file.txt", "SECRET current directory\r\n");
        fs::create_directory(dir.path / "sub");
        writeFile(dir / "sub/file.txt", "SECRET current directory\r\n");
        fs::create_directory_symlink("sub", folder / "in-link");
        fs::create_symlink("sub/file.txt", folder / "file-link");
        fs::create_directory_symlink("../outside", folder / "out-link");
        fs::create_symlink("../outside/secret.txt", folder / "secret-link");
        fs::create_symlink("../outside/none.txt", folder / "dangling-out");
        fs::create_symlink((folder / "file.txt").string(), folder / "absolute-link");
        fs::create_symlink("loop", folder / "loop");
        // One file under two names, one of them outside.
        writeFile((folder / "linked.txt").string(), "INSIDE, with a name outside\r\n");
        fs::create_hard_link(folder / "linked.txt", outside / "linked.txt");
        EXPECT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
        EXPECT_TRUE(makeSocketFile(folder / "socket"));
        device = ::mknod((folder / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        fs::current_path(dir.path);
    }

    std::string document() const { return (folder / "doc.txt").string(); }

    // Converts a document of `lines` in the sandbox; every descriptor handed
    // out meanwhile must be of something in the folder, none may have opened
    // a FIFO, a device or a socket, and once the host is gone the process
    // holds what it held before. `said` is what went to standard error.
    test::RunResult convertConfined(const std::vector<std::string>& lines, std::string& said) const {
        writeFile(document(), crlfLines(lines));
        const std::string inside = fs::canonical(folder).string();
        std::vector<std::string> strays;
        std::vector<std::string> actedOn;
        test::libcHooks().opened = [&](int fd) {
            const std::string at = test::locationOf(fd);
            if (at != inside && at.rfind(inside + "/", 0) != 0) strays.push_back(at);
            if (openedForReal(fd)) actedOn.push_back(at);
        };
        const int descriptors = test::openDescriptorCount();
        test::RunResult result;
        {
            test::TestHost testHost;
            test::setUpTestHost(testHost, {"--sandbox", document()});
            test::CaughtStderr caught;
            result.exitCode = runProgram(testHost.host, ProgramForm::commandLine);
            EXPECT_EQ(caught.text(), "") << "the host wrote to standard error itself";
            said = refusalsOf(testHost);
            result.messages = testHost.messages;
        }
        test::libcHooks().opened = nullptr;
        EXPECT_EQ(strays, std::vector<std::string>{});
        EXPECT_EQ(actedOn, std::vector<std::string>{}) << "opened before it was refused";
        EXPECT_EQ(test::openDescriptorCount(), descriptors);
        return result;
    }
};

struct SandboxTest : ::testing::Test {
    fs::path startFolder = fs::current_path();
    void TearDown() override {
        fs::current_path(startFolder);
        test::resetLibcHooks();
    }
};

enum class Found { read, missing, refused };

struct PathCase {
    std::string path;
    Found found;
    std::string written;  // where an output of this path lands, in the folder; empty when refused
};

std::vector<PathCase> pathCases(const fs::path& root, bool device) {
    std::string climbing;
    for (int i = 0; i < 500; ++i) climbing += "sub/../";
    std::string tooLong;
    for (int i = 0; i < 2100; ++i) tooLong += "./";
    const std::string rootText = root.string();
    return {
        {"file.txt", Found::read, "file.txt"},
        {"sub/file.txt", Found::read, "sub/file.txt"},
        {"./sub/../file.txt", Found::read, "file.txt"},
        {"sub//./file.txt", Found::read, "sub/file.txt"},
        {"in-link/file.txt", Found::read, "sub/file.txt"},
        {"file-link", Found::read, "sub/file.txt"},
        {"linked.txt", Found::read, "linked.txt"},
        {climbing + "file.txt", Found::read, "file.txt"},
        {"new.txt", Found::missing, "new.txt"},
        {"in-link/new.txt", Found::missing, "sub/new.txt"},
        {"../outside/secret.txt", Found::refused, ""},
        {"../doc/file.txt", Found::refused, ""},
        {"sub/../../outside/secret.txt", Found::refused, ""},
        {"out-link/secret.txt", Found::refused, ""},
        {"out-link/new.txt", Found::refused, ""},
        {"secret-link", Found::refused, ""},
        {"dangling-out", Found::refused, ""},
        {"absolute-link", Found::refused, ""},
        {rootText + "/doc/file.txt", Found::refused, ""},
        {"/proc/self/root" + rootText + "/outside/secret.txt", Found::refused, ""},
        {"/dev/null", Found::refused, ""},
        {"fifo", Found::refused, ""},
        {"socket", Found::refused, ""},
        {"sub", Found::refused, ""},
        {"loop", Found::refused, ""},
        {tooLong + "file.txt", Found::refused, ""},
        {std::string(300, 'n'), Found::refused, ""},
        device ? PathCase{"device", Found::refused, ""} : PathCase{"file.txt", Found::read, "file.txt"},
    };
}

// The four ways a confined open resolves and opens a path: openat2 or the
// walk by hand (openat2 taken away, as a kernel before 5.6 does, or refused
// with EPERM, as an older container's seccomp filter does), each with
// /proc/self/fd and without it (the file is then opened again by its path).
struct Resolving {
    bool byHand;
    bool noProc;
    int openat2Error = ENOSYS;
};
const Resolving resolvings[] = {{false, false}, {true, false}, {false, true}, {true, true, EPERM}};

std::string nameOf(const Resolving& r) {
    return std::string(r.byHand ? (r.openat2Error == EPERM ? "by hand (EPERM)" : "by hand") : "openat2") +
           (r.noProc ? " without /proc: " : ": ");
}

void resolveAs(const Resolving& r) {
    test::libcHooks().noOpenat2 = r.byHand;
    test::libcHooks().openat2Error = r.openat2Error;
    test::libcHooks().noProcFd = r.noProc;
}

const char* const noDevice = "no device node can be made here (it needs root): the table went without one";

struct ReadCommand {
    const char* keyword;
    bool picture;
};
const ReadCommand readCommands[] = {
    {"\\include", false}, {"\\diagram", false}, {"\\minipic", true}, {"\\midpic", true}, {"\\bigpic", true},
};

std::string shown(const std::string& path) { return path.size() > 60 ? path.substr(0, 60) + "..." : path; }

TEST_F(SandboxTest, EveryFileCommandReadsOnlyInTheFolder) {
    const Layout layout;
    for (const Resolving& resolving : resolvings) {
        test::libcHooks().openat2Opens = 0;
        for (const PathCase& c : pathCases(layout.dir.path, layout.device)) {
            for (const ReadCommand& command : readCommands) {
                SCOPED_TRACE(nameOf(resolving) + command.keyword + " " + shown(c.path));
                resolveAs(resolving);
                // The folder part comes from \local, the name from the argument.
                const std::size_t slash = c.path.rfind('/');
                const std::string local = slash == std::string::npos ? "" : c.path.substr(0, slash + 1);
                std::string said;
                const test::RunResult result = layout.convertConfined(
                    {"\\output", "result.rtf", "\\local", local, command.keyword, c.path.substr(local.size())}, said);
                EXPECT_EQ(result.exitCode, 0);
                EXPECT_EQ(result.messages.back(), (test::Message{doneTitle, "result.rtf processed!"}));
                const std::string rtf = withoutLineEnds(readFile((layout.folder / "result.rtf").string()));
                const auto mark = [&](const std::string& text) { return command.picture ? hexOf(text) : text; };
                EXPECT_EQ(rtf.find(mark("INSIDE")) != std::string::npos, c.found == Found::read);
                EXPECT_EQ(rtf.find(mark("SECRET")), std::string::npos);
                EXPECT_EQ(said, c.found == Found::refused ? refusal(c.path) : "");
                const bool counted = result.messages.size() == 2 && result.messages[0].text == counting;
                EXPECT_EQ(counted, !command.picture && c.found != Found::read);
            }
        }
        // The kernel resolved, or the walk by hand did.
        EXPECT_EQ(test::libcHooks().openat2Opens > 0, !resolving.byHand);
    }
    if (!layout.device) GTEST_SKIP() << noDevice;
}

TEST_F(SandboxTest, TheOutputIsWrittenOnlyInTheFolder) {
    const std::size_t count = pathCases("/", false).size();
    bool device = false;
    for (const Resolving& resolving : resolvings) {
        for (std::size_t i = 0; i < count; ++i) {
            // Each case on fresh files: a written output changes them.
            const Layout layout;
            device = layout.device;
            const PathCase c = pathCases(layout.dir.path, layout.device)[i];
            SCOPED_TRACE(nameOf(resolving) + shown(c.path));
            resolveAs(resolving);
            auto expected = test::snapshot(layout.dir.path);
            std::string said;
            const test::RunResult result = layout.convertConfined({"\\output", c.path, "new document"}, said);
            auto after = test::snapshot(layout.dir.path);
            for (auto* tree : {&expected, &after}) tree->erase("doc/doc.txt");
            if (c.written.empty()) {
                EXPECT_EQ(result.exitCode, 1);
                EXPECT_EQ(result.messages.back(), (test::Message{doneTitle, c.path + " could not be written!"}));
                EXPECT_EQ(said, refusal(c.path));
            } else {
                EXPECT_EQ(result.exitCode, 0);
                EXPECT_EQ(result.messages.back(), (test::Message{doneTitle, c.path + " processed!"}));
                EXPECT_EQ(said, "");
                const std::string written = readFile((layout.folder / c.written).string());
                EXPECT_EQ(written.rfind(test::rtfHeader(), 0), 0u);
                EXPECT_NE(written.find("new document"), std::string::npos);
                for (auto* tree : {&expected, &after}) tree->erase("doc/" + c.written);
            }
            EXPECT_EQ(after, expected) << "another file changed";
        }
    }
    if (!device) GTEST_SKIP() << noDevice;
}

// --check asks the host, before any run, which paths the sandbox would
// refuse; the answer must be what the runs above did, and asking opens
// nothing for reading or writing (a FIFO without a writer would hang).
TEST_F(SandboxTest, TheHostTellsWhichPathsItWouldRefuse) {
    const Layout layout;
    writeFile(layout.document(), "");
    test::TestHost testHost;
    test::setUpTestHost(testHost, {});
    for (const Resolving& resolving : resolvings) {
        resolveAs(resolving);
        for (const PathCase& c : pathCases(layout.dir.path, layout.device)) {
            EXPECT_EQ(testHost.host.sandboxRefuses("doc/doc.txt", c.path).refused, c.found == Found::refused)
                << nameOf(resolving) << shown(c.path);
        }
    }
    // Without a folder to hold nothing is refused: the document is missing.
    EXPECT_FALSE(testHost.host.sandboxRefuses("nowhere/doc.txt", "../outside/secret.txt").refused);
}

// Each refusal with its reason, the same whichever open meets the path (the
// line reader's, the picture's, the output's) and whether the kernel or the
// walk by hand resolves it, and the same again from the host's question for
// --check: a path that leaves the folder, whatever leads it out, lies
// outside; one that stays names what it is.
TEST_F(SandboxTest, EachRefusalNamesItsReason) {
    const Layout layout;
    writeFile(layout.document(), "");
    const std::string outside = "outside the document's folder";
    const std::string tooLong = "a path too long to follow";
    std::string climbing;
    for (int i = 0; i < 2100; ++i) climbing += "./";
    const std::string root = layout.dir.path.string();
    struct Reason {
        std::string path;
        std::string reason;
    };
    std::vector<Reason> cases = {
        {"../outside/secret.txt", outside},
        {"sub/../../doc/file.txt", outside},
        {root + "/doc/file.txt", outside},
        {"/proc/self/root" + root + "/doc/file.txt", outside},
        {"/dev/null", outside},
        {"secret-link", outside},
        {"out-link/secret.txt", outside},
        {"out-link/new.txt", outside},
        {"absolute-link", outside},
        {"fifo", "a FIFO"},
        {"socket", "a socket"},
        {"sub", "a folder"},
        {"in-link", "a folder"},
        {"loop", "a loop of symbolic links (or a link of the kernel's own)"},
        {std::string(300, 'n'), tooLong},
        {climbing + "file.txt", tooLong},
    };
    if (layout.device) cases.push_back({"device", "a device"});
    for (const Resolving& resolving : resolvings) {
        resolveAs(resolving);
        std::vector<std::string> actedOn;
        test::libcHooks().opened = [&](int fd) {
            if (openedForReal(fd)) actedOn.push_back(test::locationOf(fd));
        };
        for (const Reason& c : cases) {
            SCOPED_TRACE(nameOf(resolving) + shown(c.path));
            test::TestHost testHost;
            test::setUpTestHost(testHost, {});
            Host& host = testHost.host;
            const HostFailure probed = host.sandboxRefuses(layout.document(), c.path);
            EXPECT_TRUE(probed.refused);
            EXPECT_EQ(probed.reason, c.reason) << "the probe";
            EXPECT_EQ(host.enterSandbox(layout.document()), "doc.txt");
            for (const OpenMode mode : {OpenMode::lineRead, OpenMode::pictureRead, OpenMode::outputWrite}) {
                FileHandle handle;
                EXPECT_FALSE(host.openFile(c.path, mode, handle)) << static_cast<int>(mode);
                const HostFailure failure = host.lastFailure();
                EXPECT_TRUE(failure.refused) << static_cast<int>(mode);
                EXPECT_EQ(failure.reason, c.reason) << static_cast<int>(mode);
            }
        }
        test::libcHooks().opened = nullptr;
        EXPECT_EQ(actedOn, std::vector<std::string>{}) << nameOf(resolving) << "opened before it was refused";
    }
    EXPECT_EQ(test::entryNames(layout.folder).count("new.txt"), 0u);
    if (!layout.device) GTEST_SKIP() << noDevice;
}

// The sandbox's folder is the one the path names, as given: a document that
// is a link is one more path opened beneath it, followed while it stays
// inside (the run then counts from the folder of the link, not from its
// target's), refused when it leads out, and then nothing is read or
// written. Arguments after --sandbox are joined into the path as always.
TEST_F(SandboxTest, TheFolderIsTheOneTheDocumentsPathNames) {
    const Layout layout;
    writeFile((layout.folder / "sub" / "real.txt").string(),
              crlfLines({"\\output", "result.rtf", "\\include", "file.txt"}));
    fs::create_symlink("sub/real.txt", layout.folder / "alias.txt");
    writeFile((layout.outside / "evil.txt").string(),
              crlfLines({"\\output", "stolen.rtf", "\\include", "secret.txt"}));
    fs::create_symlink("../outside/evil.txt", layout.folder / "evil.txt");
    for (const Resolving& resolving : resolvings) {
        SCOPED_TRACE(nameOf(resolving));
        resolveAs(resolving);
        test::TestHost inside;
        test::setUpTestHost(inside, {"--sandbox", "doc/ali", "as.txt"});
        EXPECT_EQ(runProgram(inside.host, ProgramForm::commandLine), 0);
        EXPECT_EQ(inside.messages, (std::vector<test::Message>{{doneTitle, "result.rtf processed!"}}));
        const std::string written = readFile((layout.folder / "result.rtf").string());
        EXPECT_NE(written.find("INSIDE file"), std::string::npos) << "not counted from the link's folder";
        EXPECT_FALSE(fs::exists(layout.folder / "sub" / "result.rtf"));
        fs::remove(layout.folder / "result.rtf");

        const auto before = test::snapshot(layout.dir.path);
        test::TestHost out;
        test::setUpTestHost(out, {"--sandbox", "doc/evil.txt"});
        EXPECT_EQ(runProgram(out.host, ProgramForm::commandLine), 1);
        EXPECT_EQ(out.messages, (std::vector<test::Message>{{"TotalAmountOfLines...", counting},
                                                            {doneTitle, " could not be written!"}}));
        ASSERT_TRUE(out.messages[0].hasProblem);
        EXPECT_EQ(out.messages[0].problem.path, "evil.txt");
        EXPECT_TRUE(out.messages[0].problem.failure.refused);
        EXPECT_EQ(out.messages[0].problem.failure.reason, "outside the document's folder");
        EXPECT_EQ(test::snapshot(layout.dir.path), before);
    }
}

// Where /proc is missing, a file reached beneath the folder is opened again
// by its path and must still be the file that was looked at; one put in its
// place meanwhile is refused and not read, nor written.
TEST_F(SandboxTest, WithoutProcAFileReplacedBeforeItIsOpenedIsRefused) {
    const Layout layout;
    for (const bool byHand : {false, true}) {
        for (const OpenMode mode : {OpenMode::lineRead, OpenMode::pictureRead, OpenMode::outputWrite}) {
            SCOPED_TRACE(std::string(byHand ? "by hand, mode " : "openat2, mode ") +
                         std::to_string(static_cast<int>(mode)));
            resolveAs({byHand, true});
            writeFile((layout.folder / "file.txt").string(), "INSIDE file\r\n");
            writeFile((layout.folder / "other.txt").string(), "SECRET other\r\n");
            test::TestHost testHost;
            test::setUpTestHost(testHost, {});
            Host& host = testHost.host;
            host.enterSandbox(layout.document());
            // Unreplaced, the file opens by its path.
            FileHandle handle;
            ASSERT_TRUE(host.openFile("file.txt", mode, handle));
            EXPECT_TRUE(host.closeFile(handle));
            bool replaced = false;
            test::libcHooks().beforeOpen = [&](const std::string& path, int) {
                if (replaced || path.rfind("/proc/self/fd/", 0) != 0) return;
                replaced = true;
                fs::rename(layout.folder / "other.txt", layout.folder / "file.txt");
            };
            EXPECT_FALSE(host.openFile("file.txt", mode, handle));
            test::libcHooks().beforeOpen = nullptr;
            EXPECT_TRUE(replaced);
            EXPECT_EQ(host.lastFailure().refused, true);
            EXPECT_EQ(host.lastFailure().reason, "replaced while it was being opened");
            EXPECT_EQ(readFile((layout.folder / "file.txt").string()), "SECRET other\r\n");
        }
    }
}

// With nothing after --sandbox the dialog asks, and its answer is confined;
// a document that is not there leaves a sandbox in which nothing opens.
TEST_F(SandboxTest, TheDialogsAnswerIsConfinedAndAMissingDocumentOpensNothing) {
    const Layout layout;
    writeFile(layout.document(), crlfLines({"\\output", "../escaped.rtf", "text"}));
    test::TestHost testHost;
    test::setUpTestHost(testHost, {"--sandbox"});
    testHost.dialogAnswer = "doc/doc.txt";
    EXPECT_EQ(runProgram(testHost.host, ProgramForm::commandLine), 1);
    EXPECT_EQ(testHost.dialogTitles.size(), 1u);
    EXPECT_EQ(refusalsOf(testHost), refusal("../escaped.rtf"));
    EXPECT_FALSE(fs::exists(layout.dir.path / "escaped.rtf"));

    test::TestHost missing;
    test::setUpTestHost(missing, {"--sandbox", "nowhere/doc.txt"});
    EXPECT_EQ(runProgram(missing.host, ProgramForm::commandLine), 1);
    EXPECT_EQ(missing.messages, (std::vector<test::Message>{{"TotalAmountOfLines...", counting},
                                                            {doneTitle, " could not be written!"}}));
    EXPECT_EQ(refusalsOf(missing), "");
}

std::string fileName(int i) { return std::string("f").append(std::to_string(i)).append(".txt"); }

// A subfolder of the document's folder swapped again and again for a link
// to outside while a run reads many files from it: whatever moment a read
// meets, it reads the folder's file or nothing. Some reads must meet the
// link for the race to count.
TEST_F(SandboxTest, AFolderSwappedForALinkDuringTheRunNeverLeadsOutside) {
    const Layout layout;
    constexpr int files = 200;
    for (int i = 0; i < files; ++i) {
        const std::string name = fileName(i);
        writeFile((layout.folder / "sub" / name).string(), "INSIDE\r\n");
        writeFile((layout.outside / name).string(), "SECRET\r\n");
    }
    fs::create_directory_symlink("../outside", layout.folder / "swap");
    const std::string sub = (layout.folder / "sub").string();
    const std::string swap = (layout.folder / "swap").string();
    std::vector<std::string> lines = {"\\output", "result.rtf"};
    for (int i = 0; i < files; ++i) lines.insert(lines.end(), {"\\include", "sub/" + fileName(i)});
    for (const bool byHand : {false, true}) {
        SCOPED_TRACE(byHand ? "by hand" : "openat2");
        test::libcHooks().noOpenat2 = byHand;
        std::atomic<bool> stop = false;
        std::thread swapper([&] {
            while (!stop) ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
        });
        int runs = 0;
        int missed = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
        while (elapsed() < std::chrono::milliseconds(700) || (missed == 0 && elapsed() < std::chrono::seconds(3))) {
            std::string said;
            const test::RunResult result = layout.convertConfined(lines, said);
            ++runs;
            missed += static_cast<int>(result.messages.size()) - 1;
            if (readFile((layout.folder / "result.rtf").string()).find("SECRET") != std::string::npos) {
                ADD_FAILURE() << "run " << runs << " read outside";
                break;
            }
        }
        stop = true;
        swapper.join();
        EXPECT_GT(missed, 0) << "no read in " << runs << " runs met the link";
        if (fs::is_symlink(sub)) ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    }
}

}  // namespace
}  // namespace kap
