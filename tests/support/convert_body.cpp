// The GoogleTest side of the test support (the fuzz target links the rest
// without GoogleTest).
#include <gtest/gtest.h>

#include "support/test_host.h"

namespace kap::test {

// Builds a source whose first two lines name the output, adds `lines`, converts it and returns the
// document after the fixed header. A failed check is recorded and the function still returns, so
// the caller's own comparisons run too.
std::string convertBody(const std::string& sourcePath, const std::string& outputPath,
                        const std::vector<std::string>& lines, std::vector<Message>& messages) {
    std::vector<std::string> all = {"\\output", outputPath};
    all.insert(all.end(), lines.begin(), lines.end());
    writeFile(sourcePath, crlfLines(all));
    RunResult result = convert(sourcePath);
    EXPECT_EQ(result.exitCode, 0);
    messages = result.messages;
    if (messages.empty() || messages.back() != Message{"KAP R2011041210 terminated", outputPath + " processed!"}) {
        ADD_FAILURE() << "no closing message for the output";
    } else {
        // The expected closing message is taken off, so the caller's list holds only what else was
        // reported.
        messages.pop_back();
    }
    std::string document = readFile(outputPath);
    if (document.compare(0, rtfHeader().size(), rtfHeader()) != 0) {
        ADD_FAILURE() << "no header";
        // The whole document goes back here, since substr would throw on one shorter than the
        // header.
        return document;
    }
    return document.substr(rtfHeader().size());
}

// The bytes must themselves name `outputPath` as the output. Messages are not looked at.
std::string convertBytesBody(const std::string& sourcePath, const std::string& outputPath, const std::string& bytes) {
    writeFile(sourcePath, bytes);
    const RunResult result = convert(sourcePath);
    EXPECT_EQ(result.exitCode, 0);
    const std::string document = readFile(outputPath);
    if (document.compare(0, rtfHeader().size(), rtfHeader()) != 0) {
        ADD_FAILURE() << "no header in " << outputPath;
        return document;
    }
    return document.substr(rtfHeader().size());
}

}  // namespace kap::test
