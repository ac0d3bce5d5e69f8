// The tour and the readers' documents hold no RTF a reader would drop, but
// for the two lines that show on purpose what a keyword with a blank after it
// or a capital letter becomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "convert/keywords.h"
#include "host/channel.h"
#include "input/line_reader.h"
#include "rtf/rtf_scan.h"
#include "support/test_host.h"

namespace kap {
namespace {

// Every text file under `folder` (and its folders), by name.
std::vector<std::string> textFiles(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".txt") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// "file:line: text" for each problem of the text lines of `path`: not a
// comment, not a keyword, not a keyword's argument.
std::vector<std::string> findings(LineReader& reader, const std::string& path) {
    std::vector<std::string> found;
    const std::int32_t count = countLines(reader, path).value_or(-1);
    EXPECT_GT(count, 0) << path;
    const bool unicode = textEncoding(encodingOf(reader, path).value_or(FileEncoding::ansi)) == TextEncoding::unicode;
    RtfLineScan scan;
    for (std::int32_t n = 1; n <= count; ++n) {
        const std::string line = readLine(reader, path, n);
        if (!line.empty() && line[0] == '#') continue;
        if (const Keyword* keyword = findKeyword(line)) {
            if (takesArgument(keyword->action)) ++n;
            continue;
        }
        scanRtfLine(scan, line, unicode);
        const std::string place = std::filesystem::path(path).filename().string() + ":" + std::to_string(n) + ": ";
        for (const RtfProblem& problem : scan.problems) found.push_back(place + problem.text);
        if (scan.endsInBackslash) found.push_back(place + "ends in a backslash");
    }
    return found;
}

TEST(RtfDocuments, TourAndReaderDocumentsHoldNoUnknownRtf) {
    test::TestHost testHost;
    test::setUpTestHost(testHost, {});
    FileChannels channels = makeFileChannels(testHost.host);
    LineReader reader = makeLineReader(channels);
    const std::filesystem::path top = KAP_SOURCE_DIR;
    std::vector<std::string> files = textFiles(top / "examples" / "tour");
    const std::vector<std::string> documents = textFiles(top / "tests" / "readers" / "documents");
    files.insert(files.end(), documents.begin(), documents.end());
    ASSERT_GE(files.size(), 15u);
    std::vector<std::string> found;
    for (const std::string& file : files) {
        const std::vector<std::string> more = findings(reader, file);
        found.insert(found.end(), more.begin(), more.end());
    }
    EXPECT_EQ(found, (std::vector<std::string>{"styles.txt:22: \\h", "styles.txt:23: \\H"}));
}

}  // namespace
}  // namespace kap
