// The conversion driver: one run of the converter. It takes the document
// the program was given (or asks for one), walks it (convert/walk.h: the
// reading it shares with --check), has the header written, writes every
// line's block through the RTF writer, and ends with the closing message.
#pragma once

#include <cstdint>
#include <string>

#include "convert/walk.h"
#include "host/host.h"
#include "rtf/rtf_writer.h"

namespace kap {

inline constexpr const char* releaseTag = "R2011041210";

// How the run went, decided in one place and told in the closing message and
// the exit code.
struct RunOutcome {
    bool sourceChosen = false;    // false when the dialog was cancelled
    bool outputComplete = false;  // the whole document reached its file
    bool readFailed = false;      // a file that had opened could not be read to its end
};

// Which document to convert: the path the program was given, or none (the
// dialog asks), and whether the run is confined to the document's folder.
struct DocumentChoice {
    bool given = false;
    std::string path;
    bool sandbox = false;
};

// The whole conversion of one document, after the host's initHost. Returns
// the process's exit code: 0, or 1 when the output could not be written
// completely. In the sandbox the run is confined to the document's folder
// before the document is opened.
int convertDocument(Host& host, const DocumentChoice& choice);

}  // namespace kap
