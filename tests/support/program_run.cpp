#include "support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/test_host.h"

namespace kap::test {

namespace {

// A child that runs `sh -c command` in `folder`.
pid_t startShell(const std::filesystem::path& folder, const std::string& command) {
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit ends the forked child without running the test program's exit handlers or flushing
        // its buffered output a second time.
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Waits for `child` at most `seconds`, then kills it; its status, or -1.
int waitAtMost(pid_t child, int seconds, bool& killed) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return status;
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() > until) {
            killed = true;
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

ProgramRun runProgramIn(const ProgramCall& call) {
    TempDir logs;
    const std::string out = logs / "out";
    const std::string err = logs / "err";
    std::string program = call.program.empty() ? std::string(KAP_PROGRAM) : call.program;
    std::vector<std::string> arguments = call.arguments;
    std::vector<char*> argv = {program.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
            ::chdir(call.folder.c_str()) != 0)
            ::_exit(76);
        if (call.beforeStart && !call.beforeStart()) ::_exit(77);
        ::execv(argv[0], argv.data());
        ::_exit(78);
    }
    const pid_t during = call.during.empty() ? -1 : startShell(call.folder, call.during);
    bool killed = false;
    const int status = waitAtMost(child, call.seconds, killed);
    // The shell beside the run may wait for the program forever (to open a
    // FIFO the program never opened, when it ended first): it is given a
    // while, then ended, so a test fails instead of hanging.
    if (during > 0) {
        bool duringKilled = false;
        waitAtMost(during, 10, duringKilled);
    }
    ProgramRun run;
    run.exitCode = killed ? 124 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.standardOutput = readFile(out);
    run.standardError = readFile(err);
    return run;
}

ProgramRun runProgramIn(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    ProgramCall call;
    call.folder = folder;
    call.arguments = arguments;
    return runProgramIn(call);
}

std::string shellQuoted(const std::string& text) {
    std::string result = "'";
    // A single quote cannot stand inside single quotes, so each one closes the text, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

}  // namespace kap::test
