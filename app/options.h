// The command-line program's own options. Only a lone "--help", "-h" or
// "--version" is an option; every other argument list is a document path as
// before, so a file really named --help is still reachable as ./--help, and
// "--help extra" names the file "--helpextra". "--sandbox" before the
// document is the run's own (both programs take it): see run().
#pragma once

#include <string>

namespace kap {

struct OptionAnswer {
    bool answered = false;  // false: the arguments name a document, convert it
    std::string text;       // what goes to standard output; the exit code is 0
};

// Decides from main's arguments alone; touches nothing.
OptionAnswer answerOption(int argc, const char* const* argv);

// Writes the answer to standard output: 0, or 1 when it could not be written.
int writeAnswer(const OptionAnswer& answer);

}  // namespace kap
