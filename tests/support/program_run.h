// The kap program run as a user runs it: in a folder, with arguments,
// standard input empty, standard output and error caught in files of their
// own (so the folder holds only what the program left there), killed when
// it takes too long. One runner for every test of the whole program.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kap::test {

struct ProgramRun {
    int exitCode = -1;  // 124 when it was killed for taking too long, -1 when a signal ended it
    std::string standardOutput;
    std::string standardError;
};

struct ProgramCall {
    // The program to run, when not the one built (a copy that another user
    // can reach: a checkout may lie in a folder only its owner may enter).
    std::string program;
    std::filesystem::path folder;  // the current directory of the run
    std::vector<std::string> arguments;
    // A shell command run in `folder` while the program works (another
    // program changing its files), waited for afterwards.
    std::string during;
    int seconds = 20;
    // Runs in the program's process just before it starts (who it runs as);
    // false makes the run end with exit code 77.
    std::function<bool()> beforeStart;
};

ProgramRun runProgramIn(const ProgramCall& call);

// The same with only a folder and arguments.
ProgramRun runProgramIn(const std::filesystem::path& folder, const std::vector<std::string>& arguments);

// A text as the shell reads it back unchanged, in single quotes.
std::string shellQuoted(const std::string& text);

}  // namespace kap::test
