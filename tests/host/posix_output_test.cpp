// The output on a POSIX disk: a regular file is replaced by a new one that
// takes its permission bits (a symbolic link stays and its target is
// replaced); a hard-linked file, or one in a folder that takes no new file,
// is written in place; a FIFO is written only as the pipe that was looked
// at; and nothing is left beside the output, whether the run kept its
// document or not. (Owners and descriptors: tests/app/output_in_place_test.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <set>

#include "app/options.h"
#include "convert/conversion_driver.h"
#include "support/libc_hooks.h"
#include "support/test_host.h"

namespace kap {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::crlfLines;
using test::readFile;
using test::rtfHeader;
using test::writeFile;

const std::string document = rtfHeader() + crlfLines({"\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql", "new", "\\par", "}"});

struct OutputFixture : ::testing::Test {
    TempDir dir;
    std::string source = dir / "doc.txt";

    void TearDown() override { test::resetLibcHooks(); }

    // Converts a source that writes `document` to `output`; gives the exit code.
    int convertTo(const std::string& output) {
        writeFile(source, crlfLines({"\\output", output, "new"}));
        const test::RunResult result = test::convert(source);
        const std::string ending = result.exitCode == 0 ? " processed!" : " could not be written!";
        EXPECT_EQ(result.messages.back().text, output + ending);
        return result.exitCode;
    }
};

ino_t inode(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

fs::perms permissions(const std::string& path) { return fs::status(path).permissions(); }

TEST_F(OutputFixture, RegularFileIsReplacedAndKeepsItsPermissionBits) {
    const std::string out = dir / "out.rtf";
    writeFile(out, std::string(5000, 'o'));
    for (const fs::perms bits : {fs::perms(0604), fs::perms(0640), fs::perms(0755)}) {
        fs::permissions(out, bits);
        const ino_t before = inode(out);
        ASSERT_EQ(convertTo(out), 0);
        EXPECT_TRUE(readFile(out) == document);
        EXPECT_NE(inode(out), before) << "written in place";
        EXPECT_EQ(permissions(out), bits);
        EXPECT_EQ(test::entryNames(dir.path), (std::set<std::string>{"doc.txt", "out.rtf"}));
    }
    // A new output gets what any new file gets.
    fs::remove(out);
    const mode_t mask = ::umask(027);
    EXPECT_EQ(convertTo(out), 0);
    ::umask(mask);
    EXPECT_EQ(permissions(out), fs::perms(0640));
    EXPECT_TRUE(readFile(out) == document);
}

TEST_F(OutputFixture, SymbolicLinkStaysAndItsTargetIsReplaced) {
    fs::create_directory(dir / "sub");
    struct Case {
        std::vector<std::pair<std::string, std::string>> links;  // name, link text
        std::string target;                                        // where the document lands
        bool targetExists;
    };
    const Case cases[] = {
        {{{"out.rtf", "sub/target.rtf"}}, "sub/target.rtf", true},
        {{{"out.rtf", dir / "sub/target.rtf"}}, "sub/target.rtf", true},
        {{{"out.rtf", "sub/middle.rtf"}, {"sub/middle.rtf", "target.rtf"}}, "sub/target.rtf", true},
        {{{"out.rtf", "sub/missing.rtf"}}, "sub/missing.rtf", false},
    };
    for (const Case& c : cases) {
        for (const auto& entry : fs::directory_iterator(dir / "sub")) fs::remove(entry.path());
        fs::remove(dir / "out.rtf");
        for (const auto& [name, text] : c.links) fs::create_symlink(text, dir / name);
        if (c.targetExists) writeFile(dir / c.target, "previous");
        ASSERT_EQ(convertTo(dir / "out.rtf"), 0) << c.target;
        for (const auto& [name, text] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
            EXPECT_EQ(fs::read_symlink(dir / name).string(), text) << name;
        }
        EXPECT_TRUE(readFile(dir / c.target) == document) << c.target;
        EXPECT_EQ(test::entryNames(dir.path), (std::set<std::string>{"doc.txt", "out.rtf", "sub"})) << c.target;
        EXPECT_EQ(test::entryNames(dir / "sub").size(), c.links.size())
            << c.target << ": a file was left beside the target";
    }
}

TEST_F(OutputFixture, HardLinkedFileIsWrittenInPlace) {
    const std::string out = dir / "out.rtf";
    writeFile(out, std::string(5000, 'o'));
    fs::create_hard_link(out, dir / "other.rtf");
    const ino_t before = inode(out);
    ASSERT_EQ(convertTo(out), 0);
    EXPECT_EQ(inode(out), before);
    EXPECT_TRUE(readFile(out) == document) << "not cut to the new length";
    EXPECT_TRUE(readFile(dir / "other.rtf") == document);
}

// An immutable folder takes no new file, even from root, while the file in it
// stays writable.
TEST_F(OutputFixture, FolderThatTakesNoNewFileIsWrittenInPlace) {
    fs::create_directory(dir / "fixed");
    const std::string out = dir / "fixed/out.rtf";
    writeFile(out, std::string(5000, 'o'));
    const int folder = ::open((dir / "fixed").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    int flags = 0;
    if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(folder);
        GTEST_SKIP() << "this file system has no immutable folders";
    }
    const int immutable = flags | FS_IMMUTABLE_FL;
    if (::ioctl(folder, FS_IOC_SETFLAGS, &immutable) != 0) {
        ::close(folder);
        GTEST_SKIP() << "the folder cannot be made immutable here";
    }
    const ino_t before = inode(out);
    const int exitCode = convertTo(out);
    ::ioctl(folder, FS_IOC_SETFLAGS, &flags);
    ::close(folder);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(inode(out), before);
    EXPECT_TRUE(readFile(out) == document);
}

// The output channel holds the existing file while the new one is written,
// so its identity is the existing file's; closed without a commit, the new
// file is gone and the old one as it was.
TEST_F(OutputFixture, HandleHoldsTheExistingFileUntilCommitted) {
    const std::string out = dir / "out.rtf";
    writeFile(out, "previous");
    test::TestHost testHost;
    test::setUpTestHost(testHost, {});
    Host& host = testHost.host;
    FileHandle existing;
    ASSERT_TRUE(host.openFile(out, OpenMode::pictureRead, existing));
    FileIdentity held;
    ASSERT_TRUE(host.fileIdentity(existing, held));
    host.closeFile(existing);

    for (const bool commit : {false, true}) {
        FileHandle output;
        ASSERT_TRUE(host.openFile(out, OpenMode::outputWrite, output));
        FileIdentity identity;
        ASSERT_TRUE(host.fileIdentity(output, identity));
        EXPECT_TRUE(sameFile(identity, held));
        ASSERT_TRUE(host.writeBlock(output, "new", 3));
        ASSERT_TRUE(host.syncFile(output));
        EXPECT_EQ(readFile(out), "previous");
        if (commit)
            EXPECT_TRUE(host.commitFile(output));
        else
            EXPECT_TRUE(host.closeFile(output));
        EXPECT_EQ(readFile(out), commit ? "new" : "previous");
        EXPECT_EQ(test::entryNames(dir.path), (std::set<std::string>{"out.rtf"}));
    }
}

// Where the file system has no unnamed files, the new file is a hidden one
// beside the output from the start: committed, it is the output; dropped,
// it is removed.
TEST_F(OutputFixture, WithoutUnnamedFilesTheNewFileIsHiddenUntilCommitted) {
    test::libcHooks().noUnnamedFiles = true;
    const std::string out = dir / "out.rtf";
    writeFile(out, "previous");
    fs::permissions(out, fs::perms(0604));
    test::TestHost testHost;
    test::setUpTestHost(testHost, {});
    Host& host = testHost.host;
    for (const bool commit : {false, true}) {
        FileHandle output;
        ASSERT_TRUE(host.openFile(out, OpenMode::outputWrite, output));
        ASSERT_TRUE(host.writeBlock(output, "new", 3));
        const std::set<std::string> during = test::entryNames(dir.path);
        ASSERT_EQ(during.size(), 2u);
        EXPECT_EQ(during.begin()->rfind(".kap-", 0), 0u) << *during.begin();
        if (commit)
            EXPECT_TRUE(host.commitFile(output));
        else
            EXPECT_TRUE(host.closeFile(output));
        EXPECT_EQ(readFile(out), commit ? "new" : "previous");
        EXPECT_EQ(permissions(out), fs::perms(0604));
        EXPECT_EQ(test::entryNames(dir.path), (std::set<std::string>{"out.rtf"}));
    }
}

// SIGINT and SIGTERM remove such a hidden file before the process ends (in
// a child process, which the signal ends as it would without the handler).
TEST_F(OutputFixture, InterruptedRunRemovesItsHiddenFile) {
    const std::string out = dir / "out.rtf";
    writeFile(out, "previous");
    for (const int signal : {SIGINT, SIGTERM}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            test::libcHooks().noUnnamedFiles = true;
            test::TestHost testHost;
            test::setUpTestHost(testHost, {});
            testHost.host.initHost();
            FileHandle output;
            if (!testHost.host.openFile(out, OpenMode::outputWrite, output) ||
                !testHost.host.writeBlock(output, "new", 3) || test::entryNames(dir.path).size() != 2)
                ::_exit(3);
            ::raise(signal);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(test::entryNames(dir.path), (std::set<std::string>{"out.rtf"})) << "signal " << signal;
        EXPECT_EQ(readFile(out), "previous");
    }
}

// A close that reports EINTR may have lost the file's last bytes: no success,
// whether the close comes before the rename or ends a file written in place.
TEST_F(OutputFixture, InterruptedCloseIsAFailure) {
    const std::string out = dir / "out.rtf";
    for (const bool inPlace : {false, true}) {
        fs::remove(dir / "other.rtf");
        writeFile(out, "previous");
        if (inPlace) fs::create_hard_link(out, dir / "other.rtf");
        writeFile(source, crlfLines({"\\output", out, "new"}));
        test::TestHost testHost;
        test::setUpTestHost(testHost, {source});
        const auto openFile = testHost.host.openFile;
        testHost.host.openFile = [openFile](const std::string& path, OpenMode mode, FileHandle& handle) {
            const bool opened = openFile(path, mode, handle);
            if (opened && mode == OpenMode::outputWrite)
                test::libcHooks().interruptedClose = static_cast<int>(handle.value);
            return opened;
        };
        EXPECT_EQ(runProgram(testHost.host, ProgramForm::commandLine), 1) << (inPlace ? "in place" : "replaced");
        EXPECT_EQ(testHost.messages.back().text, out + " could not be written!");
        EXPECT_EQ(test::libcHooks().interruptedClose, -1) << "the output was never closed";
        if (!inPlace) {
            EXPECT_EQ(readFile(out), "previous");
        }
    }
}

// A FIFO is looked at before it is opened, and then opened write-only as the
// very pipe looked at: by its /proc entry, which no rename can change, or,
// without /proc, by its path again, which must still name that pipe. A file
// put in its place meanwhile is never written.
TEST_F(OutputFixture, PipeReplacedBeforeItIsOpenedIsNeverWrittenOver) {
    const std::string out = dir / "out.rtf";
    for (const bool noProc : {false, true}) {
        SCOPED_TRACE(noProc ? "without /proc" : "with /proc");
        fs::remove(out);
        ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
        // A reader, so that the write-only open of the pipe would succeed.
        const int reader = ::open(out.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        writeFile(dir / "regular.rtf", "previous");
        test::libcHooks().noProcFd = noProc;
        bool replaced = false;
        test::libcHooks().beforeOpen = [&](const std::string& path, int flags) {
            if (replaced || (flags & O_ACCMODE) != O_WRONLY || path.rfind("/proc/self/fd/", 0) != 0) return;
            replaced = true;
            fs::rename(dir / "regular.rtf", out);
        };
        // With /proc the pipe that was looked at takes the document.
        EXPECT_EQ(convertTo(out), noProc ? 1 : 0);
        test::resetLibcHooks();
        ASSERT_TRUE(replaced) << "the pipe was not opened again by its /proc entry";
        char received[8];
        EXPECT_EQ(::read(reader, received, sizeof received) > 0, !noProc);
        ::close(reader);
        ASSERT_FALSE(fs::is_fifo(out));
        EXPECT_EQ(readFile(out), "previous");
    }
}

// Modification times far in the future (past 2262, where nanoseconds since
// 1970 no longer fit 64 bits) are told apart like any others.
TEST_F(OutputFixture, FarFutureModificationTimes) {
    const std::string path = dir / "future.txt";
    writeFile(path, "text\n");
    test::TestHost testHost;
    test::setUpTestHost(testHost, {});
    auto identityAt = [&](std::int64_t seconds, long nanoseconds, FileIdentity& identity) {
        const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                          {static_cast<time_t>(seconds), nanoseconds}};
        struct stat info {};
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0 || ::stat(path.c_str(), &info) != 0 ||
            info.st_mtim.tv_sec != seconds || info.st_mtim.tv_nsec != nanoseconds)
            return false;
        FileHandle handle;
        EXPECT_TRUE(testHost.host.openFile(path, OpenMode::lineRead, handle));
        EXPECT_TRUE(testHost.host.fileIdentity(handle, identity));
        testHost.host.closeFile(handle);
        // Setting the time is itself a change of the file, which its change
        // time tells; here only the modification time is compared.
        identity.changed = 0;
        identity.changedFraction = 0;
        return true;
    };
    const std::int64_t year2400 = 13569465600;  // 2400-01-01 00:00:00 UTC
    FileIdentity first;
    ASSERT_TRUE(identityAt(year2400, 5, first)) << "this file system cannot hold the year 2400";
    FileIdentity again;
    ASSERT_TRUE(identityAt(year2400, 5, again));
    EXPECT_TRUE(sameContentStamp(first, again));
    FileIdentity later;
    ASSERT_TRUE(identityAt(year2400, 6, later));
    EXPECT_FALSE(sameContentStamp(first, later));
    // 2^64 nanoseconds later: the same 64-bit count of nanoseconds, had it
    // wrapped around.
    FileIdentity wrapped;
    if (identityAt(year2400 + 18446744073, 5 + 709551616, wrapped)) {
        EXPECT_FALSE(sameContentStamp(first, wrapped));
    }
}

}  // namespace
}  // namespace kap
