#include "support/test_host.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "convert/conversion_driver.h"

namespace kap::test {

void setUpTestHost(TestHost& testHost, std::vector<std::string> arguments) {
    static char name[] = "kap";
    char* argv[] = {name, nullptr};
    testHost.host = platformHost(1, argv);
    CommandLine commandLine;
    commandLine.count = static_cast<std::int32_t>(arguments.size());
    commandLine.arguments = std::move(arguments);
    testHost.host.commandLineArguments = [commandLine] { return commandLine; };
    TestHost* self = &testHost;
    testHost.host.selectSourceFile = [self](const std::string& title, const std::string&, const std::string&) {
        self->dialogTitles.push_back(title);
        return self->dialogAnswer;
    };
    testHost.host.showMessage = [self](const std::string& title, const std::string& text) {
        self->messages.push_back({title, text});
    };
}

TempDir::TempDir() {
    static std::mt19937_64 random{std::random_device{}()};
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path = base / ("kap-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(path)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string crlfLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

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

RunResult convert(const std::string& sourcePath) {
    TestHost testHost;
    setUpTestHost(testHost, {sourcePath});
    RunResult result;
    result.exitCode = run(testHost.host);
    result.messages = testHost.messages;
    return result;
}

int openDescriptorCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

}  // namespace kap::test
