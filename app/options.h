// The program's options, read from the command line in one place for both
// programs. Only a lone "--help", "-h", "--version" or (on Linux) "--lsp"
// (and, on Windows, a lone "/?") is an option, and "--check DOCUMENT" exactly
// (on the command line also "--check --format=FORMAT DOCUMENT"); every other
// argument list names a document as it always did, so a file really named
// --help is still reachable as ./--help, and "--help extra" names the file
// "--helpextra". "--sandbox" first confines the run to the document's
// folder; the rest names the document, or, without a rest, the program asks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "convert/check/check_formats.h"
#include "convert/conversion_driver.h"
#include "host/host.h"

namespace kap {

enum class ProgramAction : std::uint8_t { convert, check, help, version, languageServer };

// Which program reads the options: their forms and the help differ.
enum class ProgramForm : std::uint8_t { commandLine, windows };

struct ProgramOptions {
    ProgramAction action = ProgramAction::convert;
    DocumentChoice document;  // for convert; for check its path
    CheckFormat checkFormat = CheckFormat::text;
};

inline constexpr const char* sandboxOption = "--sandbox";
inline constexpr std::string_view checkFormatOption = "--format=";

// Decides from the arguments alone; touches nothing.
ProgramOptions parseOptions(const CommandLine& commandLine, ProgramForm form);

// What --help and --version answer.
std::string usageText(ProgramForm form);
std::string versionText();

// The language server, where the program has one: it takes the process
// over for a lone "--lsp" and returns its exit code.
using LanguageServerEntry = int (*)(Host& host);

// The whole program: the host's initHost, the options, then the one thing
// they ask for. Returns the process's exit code. Without a language server,
// "--lsp" is answered as unsupported, with exit code 2.
int runProgram(Host& host, ProgramForm form, LanguageServerEntry languageServer = nullptr);

}  // namespace kap
