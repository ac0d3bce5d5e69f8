// A host for whole conversions inside the test process: real files (in a
// fresh temporary folder), but the arguments, the dialog's answer and the
// messages are the test's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

namespace kap::test {

struct Message {
    std::string title;
    std::string text;
    bool operator==(const Message&) const = default;
};

struct TestHost {
    Host host;
    std::vector<Message> messages;
    std::vector<std::string> dialogTitles;
    std::string dialogAnswer;  // what the file dialog "chooses"; empty is a cancel
};

// The platform host with the dialogs replaced; `arguments` become the command line.
// The record is not movable once made: the host's functions point into it.
void setUpTestHost(TestHost& testHost, std::vector<std::string> arguments);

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

// A whole conversion of `source` (by its path) with the test host; returns the exit code.
struct RunResult {
    int exitCode = 0;
    std::vector<Message> messages;
};
RunResult convert(const std::string& sourcePath);

// How many descriptors the process has open (to prove none is left behind).
int openDescriptorCount();

// Writes a source of "\output", `outputPath` and `lines` to `sourcePath` and
// converts it. Expects exit code 0 and a closing message that names the
// output as processed; gives what follows the document's header, and in
// `messages` every message but the closing one.
std::string convertBody(const std::string& sourcePath, const std::string& outputPath,
                        const std::vector<std::string>& lines, std::vector<Message>& messages);

}  // namespace kap::test
