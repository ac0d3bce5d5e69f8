// `kap --sandbox` and the sandbox's answers to `kap --check`, the built
// program end to end: the folder is the one the document's path names, a
// seccomp filter that answers for openat2 leaves the walk by hand to do the
// work, what a refusal prints cannot act on the terminal, and --check names
// every path the sandbox would refuse without opening any of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "convert/check.h"
#include "support/libc_hooks.h"
#include "support/program_run.h"
#include "support/test_host.h"

namespace kap {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::crlfLines;
using test::readFile;
using test::writeFile;

const std::string counting = "TotalAmountOfLines...: Can not count lines in file... in use?\n";
const std::string done = "KAP R2011041210 terminated: ";


using test::ProgramRun;
using test::shellQuoted;

ProgramRun runIn(const fs::path& folder, const std::vector<std::string>& arguments) {
    return test::runProgramIn(folder, arguments);
}

// The example of a document from someone else that is a link: it chooses
// no folder. Downloads/report/report.txt linked to a document beside the
// folder that would copy a file from there into a document of its own, or
// to one two folders up that would replace the user's todo list: each is
// refused, nothing is read and nothing written, and the run ends as one
// without a document. A link that stays in the folder is followed.
TEST(SandboxProgram, ALinkGivenAsTheDocumentIsOpenedBeneathTheFolderNamed) {
    struct Case {
        std::string linkText;
        std::string target;  // below the test's folder
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"../evil.txt", "Downloads/evil.txt", {"\\output", "stolen.rtf", "\\include", "bank.txt"}},
        {"../../notes.txt", "notes.txt", {"\\output", "todo.txt", "replaced"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linkText);
        TempDir dir;
        fs::create_directories(dir.path / "Downloads/report");
        writeFile(dir / "Downloads/bank.txt", "IBAN SECRET\r\n");
        writeFile(dir / "todo.txt", "my todo list\r\n");
        writeFile(dir / c.target, crlfLines(c.lines));
        fs::create_symlink(c.linkText, dir.path / "Downloads/report/report.txt");
        const auto before = test::snapshot(dir.path);
        const ProgramRun run = runIn(dir.path, {"--sandbox", "Downloads/report/report.txt"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardError, counting + "report.txt: outside the document's folder, refused\n" + done +
                                  " could not be written!\n");
        EXPECT_EQ(test::snapshot(dir.path), before) << "read or written through the link";
    }

    TempDir dir;
    fs::create_directories(dir.path / "report/drafts");
    writeFile(dir / "report/drafts/v2.txt", crlfLines({"\\output", "out.rtf", "\\include", "part.txt"}));
    writeFile(dir / "report/part.txt", "from the folder named\r\n");
    writeFile(dir / "report/drafts/part.txt", "from the link's target's folder\r\n");
    fs::create_symlink("drafts/v2.txt", dir.path / "report/report.txt");
    const ProgramRun run = runIn(dir.path, {"--sandbox", "report/report.txt"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, done + "out.rtf processed!\n");
    EXPECT_NE(readFile(dir / "report/out.rtf").find("from the folder named"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path / "report/drafts/out.rtf"));
}

// Runs build/kap --sandbox doc/doc.txt in `folder` under a seccomp filter
// that answers every openat2 with `error`, as older container profiles do
// (EPERM) and newer ones (ENOSYS). 77: the filter could not be installed.
ProgramRun runWithoutOpenat2(const fs::path& folder, int error) {
    test::ProgramCall call;
    call.folder = folder;
    call.arguments = {"--sandbox", "doc/doc.txt"};
    call.beforeStart = [error] {
#if defined(__x86_64__)
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
            return false;
        // The filter must be what answers.
        open_how how{};
        how.flags = O_PATH;
        return ::syscall(SYS_openat2, AT_FDCWD, ".", &how, sizeof how) == -1 && errno == error;
#else
        return false;
#endif
    };
    return test::runProgramIn(call);
}

TEST(SandboxProgram, UnderAFilterThatAnswersForOpenat2TheWalkByHandTakesOver) {
    for (const int error : {EPERM, ENOSYS}) {
        SCOPED_TRACE(std::strerror(error));
        TempDir dir;
        fs::create_directories(dir.path / "doc/sub");
        writeFile(dir / "doc/doc.txt", crlfLines({"\\output", "out.rtf", "\\include", "sub/../part.txt", "\\include",
                                                  "../secret.txt"}));
        writeFile(dir / "doc/part.txt", "from the folder\r\n");
        writeFile(dir / "secret.txt", "SECRET\r\n");
        const ProgramRun run = runWithoutOpenat2(dir.path, error);
        if (run.exitCode == 77) GTEST_SKIP() << "a seccomp filter cannot be installed here";
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.standardError,
                  counting + "../secret.txt: outside the document's folder, refused\n" + done + "out.rtf processed!\n");
        const std::string written = readFile(dir / "doc/out.rtf");
        EXPECT_NE(written.find("from the folder"), std::string::npos);
        EXPECT_EQ(written.find("SECRET"), std::string::npos);
    }
}

// A path a document names is printed as text: an escape sequence in it that
// would erase the line and move up to forge another is shown, never sent.
TEST(SandboxProgram, ControlCharactersOfARefusedPathAreShownAsText) {
    TempDir dir;
    writeFile(dir / "doc.txt", "\\output\nout.rtf\n\\include\n../\033[2K\033[1Aforged\n");
    const ProgramRun run = runIn(dir.path, {"--sandbox", "doc.txt"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, counting + "../\\033[2K\\033[1Aforged: outside the document's folder, refused\n" + done +
                              "out.rtf processed!\n");
    for (const char c : run.standardError) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

// The lines of a report that name what --sandbox would refuse.
std::vector<std::string> refusalLines(const std::string& report) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < report.size()) {
        std::size_t end = report.find('\n', at);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(at, end - at);
        if (line.find("`--sandbox` would refuse it") != std::string::npos) found.push_back(line);
        at = end + 1;
    }
    return found;
}

bool makeSocketFile(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (fd < 0 || text.size() >= sizeof address.sun_path) return false;
    text.copy(address.sun_path, text.size());
    const bool made = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return made;
}

// --check names every path that --sandbox would refuse, with the reason it
// would give, also where the path cannot be opened at all: a FIFO (whose
// open would wait for a writer), a socket, a folder, a device node (as root),
// a loop of links, a name too long for the system. Nothing is opened but to
// be named: the check ends, and writes nothing.
TEST(SandboxProgram, CheckNamesEveryPathTheSandboxWouldRefuse) {
    TempDir dir;
    fs::create_directory(dir.path / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_TRUE(makeSocketFile(dir.path / "socket"));
    fs::create_symlink("loop", dir.path / "loop");
    const bool device = ::mknod((dir / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const std::string longName(300, 'n');
    std::vector<std::string> lines = {"\\output", "out.rtf"};
    for (const std::string& path : {std::string("fifo"), std::string("socket"), std::string("folder"),
                                    std::string("loop"), longName, std::string("device")})
        lines.insert(lines.end(), {"\\include", path});
    writeFile(dir / "doc.txt", crlfLines(lines));
    const auto before = test::snapshot(dir.path);
    const ProgramRun run = runIn(dir.path, {"--check", "doc.txt"});
    std::vector<std::string> expected = {
        "doc.txt:4: warning: `fifo` is a FIFO: `--sandbox` would refuse it",
        "doc.txt:6: warning: `socket` is a socket: `--sandbox` would refuse it",
        "doc.txt:8: warning: `folder` is a folder: `--sandbox` would refuse it",
        "doc.txt:10: warning: `loop` is a loop of symbolic links (or a link of the kernel's own): `--sandbox` would "
        "refuse it",
        "doc.txt:12: warning: `" + longName.substr(0, 60) + "...` is a path too long to follow: `--sandbox` would "
        "refuse it",
    };
    if (device) expected.push_back("doc.txt:14: warning: `device` is a device: `--sandbox` would refuse it");
    EXPECT_EQ(refusalLines(run.standardError), expected) << run.standardError;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(test::snapshot(dir.path), before);
    if (!device) GTEST_SKIP() << "no device node can be made here (it needs root): the device was left out";
}

// /proc/kmsg looks like a regular file, and reading it takes the kernel's
// messages away from whoever else reads them (readable only by root): --check
// says what it is and that the sandbox would refuse it, and opens it not
// even for a moment.
TEST(SandboxProgram, CheckNeverOpensAKernelFile) {
    if (::access("/proc/kmsg", R_OK) != 0) GTEST_SKIP() << "/proc/kmsg is not readable here (it needs root)";
    TempDir dir;
    writeFile(dir / "doc.txt", crlfLines({"\\output", "out.rtf", "\\include", "/proc/kmsg", "\\minipic", "/proc/kmsg"}));
    const ProgramRun run = runIn(dir.path, {"--check", "doc.txt"});
    EXPECT_EQ(run.standardError,
              "doc.txt:4: warning: `/proc/kmsg` lies outside the document's folder: `--sandbox` would refuse it\n"
              "doc.txt:4: warning: `/proc/kmsg` is a file of the kernel's, so nothing is copied (the check reads "
              "only regular files)\n"
              "doc.txt:6: warning: `/proc/kmsg` lies outside the document's folder: `--sandbox` would refuse it\n"
              "doc.txt:6: warning: `/proc/kmsg` is a file of the kernel's, so the picture stays empty (the check "
              "reads only regular files)\n"
              "doc.txt checked: 4 warnings\n");
    EXPECT_EQ(run.exitCode, 1);

    // In this process, where every descriptor handed out is seen.
    const fs::path start = fs::current_path();
    fs::current_path(dir.path);
    std::vector<std::string> opened;
    test::libcHooks().opened = [&](int fd) { opened.push_back(test::locationOf(fd)); };
    {
        test::TestHost testHost;
        test::setUpTestHost(testHost, {});
        EXPECT_EQ(checkExitCode(checkDocument(testHost.host, "doc.txt")), 1);
    }
    test::resetLibcHooks();
    fs::current_path(start);
    for (const std::string& at : opened) EXPECT_EQ(at.find("kmsg"), std::string::npos) << at;
    EXPECT_FALSE(opened.empty()) << "the document itself was opened unseen";
}

}  // namespace
}  // namespace kap
