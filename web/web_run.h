// One conversion of the page's document: the same run and the same --check
// as the command-line program's, on the memory host, with the document and
// the files the page holds. Plain C++, so the native tests run it too; the
// browser reaches it through kap_web.cpp.
#pragma once

#include <string>
#include <vector>

#include "convert/check.h"
#include "host/memory/memory_host.h"

namespace kap {

// A file the page holds: its name with folders ("examples/tour/x.png"), as
// the document's paths reach it.
struct WebFile {
    std::string path;
    std::string bytes;
};

struct WebDocument {
    std::string path;  // the document's own name, with folders
    std::string bytes;
    std::vector<WebFile> files;
    std::vector<std::string> folders;  // folders that exist though no file lies in them
};

struct WebConversion {
    // --check of the document, before the run.
    std::vector<Finding> findings;
    std::string checkSummary;  // "PATH checked: 2 warnings", as --check ends its report
    int checkExitCode = 0;
    // The run.
    int exitCode = 0;
    std::vector<MemoryMessage> messages;  // in turn; the closing message is the last
    std::vector<std::string> refusals;    // paths the run named that lead out of the files
    std::vector<std::string> rejected;    // names of files or folders that could not be placed
    std::string outputPath;  // the name of the document the run wrote; empty when it wrote none
    std::string rtf;         // its bytes
};

// Places the files, then the document (over a file of the same name), in a
// memory host of their own, checks the document and converts it.
WebConversion convertWebDocument(const WebDocument& document);

// A message as the command-line program prints it: "TITLE: TEXT".
std::string messageLine(const MemoryMessage& message);

}  // namespace kap
