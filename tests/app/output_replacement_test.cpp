// The built program and an output it replaces: a disk that fills up, runs
// killed at random moments and runs side by side that write one output.
// Whatever happens, the output path holds the previous document or a whole
// new one, never a mixture, and nothing else is left beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "support/test_host.h"

extern char** environ;

namespace kap {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::crlfLines;
using test::readFile;
using test::writeFile;

// A source of `lines` paragraphs of `width` bytes, marked with `tag`, that
// writes to `output`.
void writeSource(const std::string& path, const std::string& output, int lines, std::size_t width, char tag) {
    std::vector<std::string> source = {"\\output", output};
    for (int i = 0; i < lines; ++i) source.push_back(std::to_string(i) + std::string(width, tag));
    writeFile(path, crlfLines(source));
}

struct Started {
    pid_t pid = -1;
    std::string errors;  // where its standard error goes
};

Started startKap(const std::string& source, const std::string& errors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = KAP_PROGRAM;
    std::string argument = source;
    char* argv[] = {program.data(), argument.data(), nullptr};
    Started started;
    started.errors = errors;
    EXPECT_EQ(posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

struct Ended {
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;
    test::Closing closing;
};

Ended waitFor(const Started& started) {
    int status = 0;
    Ended ended;
    if (waitpid(started.pid, &status, 0) != started.pid) return ended;
    if (WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    std::string errors = readFile(started.errors);
    const std::string start = "KAP R2011041210 terminated: ";
    // The closing message's line; a line naming the file and why may follow.
    const std::size_t at = errors.rfind(start);
    const std::size_t end = at == std::string::npos ? std::string::npos : errors.find('\n', at);
    if (end != std::string::npos) ended.closing = test::parseClosing(errors.substr(at + start.size(), end - at - start.size()));
    return ended;
}

Ended runKap(const std::string& source, const std::string& errors) { return waitFor(startKap(source, errors)); }

// A small file system of its own, so that the disk really fills up.
struct SmallDisk {
    std::string path;
    int error = 0;
    explicit SmallDisk(std::string at) : path(std::move(at)) {
        fs::create_directory(path);
        if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0755") != 0) error = errno;
    }
    ~SmallDisk() {
        if (error == 0) umount2(path.c_str(), MNT_DETACH);
    }
};

TEST(OutputReplacement, FullDiskKeepsThePreviousDocument) {
    TempDir dir;
    SmallDisk disk(dir / "disk");
    if (disk.error != 0)
        GTEST_SKIP() << "a 2 MB tmpfs cannot be mounted here (" << std::strerror(disk.error)
                     << "); the full-disk case needs root with CAP_SYS_ADMIN";
    const std::string out = disk.path + "/out.rtf";
    // A good document of about 1.1 MB.
    writeSource(dir / "good.txt", out, 1060, 1000, 'g');
    ASSERT_EQ(runKap(dir / "good.txt", dir / "errors").exitCode, 0);
    const std::string previous = readFile(out);
    ASSERT_GT(previous.size(), 1'000'000u);

    // A longer one does not fit beside it.
    writeSource(dir / "long.txt", out, 1500, 1000, 'l');
    const Ended full = runKap(dir / "long.txt", dir / "errors");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_TRUE(full.closing.valid && !full.closing.processed);
    EXPECT_TRUE(readFile(out) == previous) << "the previous document was changed";
    EXPECT_EQ(test::entryNames(disk.path), (std::set<std::string>{"out.rtf"}));

    // The failed run's new file gave its room back: one that fits beside
    // the previous document replaces it.
    writeSource(dir / "short.txt", out, 700, 1000, 's');
    EXPECT_EQ(runKap(dir / "short.txt", dir / "errors").exitCode, 0);
    EXPECT_NE(readFile(out).find(std::string(1000, 's')), std::string::npos);
    EXPECT_EQ(test::entryNames(disk.path), (std::set<std::string>{"out.rtf"}));
}

// Killed with SIGKILL at random moments of a large conversion (and with
// SIGTERM and SIGINT, which the program catches to clean up), the output is
// the previous document or the whole new one.
TEST(OutputReplacement, KilledRunsLeaveTheOldOrTheWholeNewDocument) {
    TempDir dir;
    fs::create_directory(dir / "out");
    const std::string out = dir / "out/out.rtf";
    writeSource(dir / "old.txt", out, 10, 100, 'o');
    ASSERT_EQ(runKap(dir / "old.txt", dir / "errors").exitCode, 0);
    const std::string previous = readFile(out);
    writeSource(dir / "new.txt", out, 300000, 100, 'n');
    // The least of three runs: the moments fall within a run however busy
    // the machine was for one of them.
    auto took = std::chrono::steady_clock::duration::max();
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(runKap(dir / "new.txt", dir / "errors").exitCode, 0);
        took = std::min(took, std::chrono::steady_clock::now() - start);
    }
    const std::string complete = readFile(out);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    const long long longest = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    std::uniform_int_distribution<long long> moment(0, longest);
    std::vector<int> signals(20, SIGKILL);
    signals.insert(signals.end(), {SIGTERM, SIGTERM, SIGTERM, SIGINT, SIGINT, SIGINT});
    int killed = 0;
    for (const int signal : signals) {
        writeFile(out, previous);
        const Started started = startKap(dir / "new.txt", dir / "errors");
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(started.pid, signal);
        const Ended ended = waitFor(started);
        if (ended.signal == signal) ++killed;
        const std::string now = readFile(out);
        EXPECT_TRUE(now == previous || now == complete)
            << "signal " << signal << " left " << now.size() << " bytes (seed " << seed << ")";
        if (ended.exitCode == 0) {
            EXPECT_TRUE(now == complete) << "seed " << seed;
        }
        std::set<std::string> names = test::entryNames(dir / "out");
        // A run killed outright between the new file's name and its rename
        // leaves that hidden name, as README says (nothing can close those
        // two steps into one); it is that run's own, and only for SIGKILL.
        const std::string own = ".kap-" + std::to_string(started.pid) + "-";
        for (auto it = names.begin(); it != names.end();) {
            if (signal == SIGKILL && ended.signal == SIGKILL && it->rfind(own, 0) == 0) {
                fs::remove(fs::path(dir / "out") / *it);
                it = names.erase(it);
            } else {
                ++it;
            }
        }
        EXPECT_EQ(names, (std::set<std::string>{"out.rtf"})) << "signal " << signal << ", seed " << seed;
    }
    EXPECT_GE(killed, 10) << "most runs should have been killed on their way";
}

// Eight runs of different sources write one output at once, again and
// again: it holds exactly one of their whole documents, written by a run
// that said so, and every run's exit code matches what it said.
TEST(OutputReplacement, ConcurrentRunsLeaveOneWholeDocument) {
    TempDir dir;
    fs::create_directory(dir / "out");
    const std::string out = dir / "out/out.rtf";
    std::vector<std::string> documents;
    for (int i = 0; i < 8; ++i) {
        writeSource(dir / ("doc" + std::to_string(i) + ".txt"), out, 2000 * (i + 1), 200, static_cast<char>('a' + i));
        ASSERT_EQ(runKap(dir / ("doc" + std::to_string(i) + ".txt"), dir / "errors").exitCode, 0);
        documents.push_back(readFile(out));
    }
    for (int round = 0; round < 6; ++round) {
        std::vector<Started> runs;
        for (int i = 0; i < 8; ++i)
            runs.push_back(startKap(dir / ("doc" + std::to_string(i) + ".txt"), dir / ("errors" + std::to_string(i))));
        std::vector<Ended> ended;
        for (const Started& started : runs) ended.push_back(waitFor(started));
        int processed = 0;
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(ended[i].closing.valid) << "run " << i << " said nothing";
            EXPECT_EQ(ended[i].closing.outputPath, out);
            EXPECT_EQ(ended[i].exitCode, ended[i].closing.processed ? 0 : 1) << "run " << i;
            if (ended[i].closing.processed) ++processed;
        }
        EXPECT_GE(processed, 1);
        const std::string now = readFile(out);
        int which = -1;
        for (int i = 0; i < 8; ++i)
            if (now == documents[i]) which = i;
        ASSERT_GE(which, 0) << "round " << round << ": the output is none of the documents";
        EXPECT_EQ(ended[which].exitCode, 0) << "round " << round << ": written by a run that said it failed";
        EXPECT_EQ(test::entryNames(dir / "out"), (std::set<std::string>{"out.rtf"})) << "round " << round;
    }
}

}  // namespace
}  // namespace kap
