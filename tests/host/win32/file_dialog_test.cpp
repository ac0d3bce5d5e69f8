// Where the open-file dialog starts and what filter it gets: text work that
// the Windows host hands to the dialog unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/win32/file_dialog.h"

namespace kap {
namespace {

struct StartCase {
    std::string defaultPath;
    bool hasInitialDirectory;
    std::string initialDirectory;
    std::string fileName;
};

TEST(FileDialog, DefaultPathSplit) {
    // A name past the old 260 stays whole; only one past the longest path
    // the system takes is cut to it.
    const std::string long300(300, 'n');
    const std::string longest(pathBufferSize - 1, 'n');
    const std::string tooLong(pathBufferSize + 10, 'n');
    const std::vector<StartCase> cases = {
        {"C:\\", true, "C:", ""},
        {"*.*", true, "", ""},
        {"", false, "", ""},
        {"C:\\docs\\report.txt", true, "C:\\docs", "report.txt"},
        {"report.txt", true, "", "report.txt"},
        // A backslash at the start is not a split point.
        {"\\report.txt", true, "", ""},
        {"\\\\server\\share", true, "\\\\server", "share"},
        {"C:\\docs\\*.txt", true, "C:\\docs", ""},
        {"C:\\docs\\a:b", true, "C:\\docs", ""},
        {"C:\\docs\\a/b", true, "C:\\docs", ""},
        {"C:\\docs\\a\tb", true, "C:\\docs", ""},
        {"C:\\docs\\\xe9t\xe9.txt", true, "C:\\docs", "\xe9t\xe9.txt"},
        {"C:\\" + long300, true, "C:", long300},
        {long300, true, "", long300},
        {"C:\\" + longest, true, "C:", longest},
        {"C:\\" + tooLong, true, "C:", longest},
        {tooLong, true, "", longest},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE("default path: [" + c.defaultPath + "]");
        DialogStart start = splitDefaultPath(c.defaultPath);
        EXPECT_EQ(start.hasInitialDirectory, c.hasInitialDirectory);
        EXPECT_EQ(start.initialDirectory, c.initialDirectory);
        EXPECT_EQ(start.fileName, c.fileName);
    }
}

TEST(FileDialog, PlainFileNames) {
    for (std::string name : {"a", "x.txt", "my doc.txt", "\xe9t\xe9", "a.b.c", "~$x"})
        EXPECT_TRUE(isPlainFileName(name)) << name;
    std::vector<std::string> bad = {"", std::string(1, '\0'), "a\x1f", "\x7f" "a\x01"};
    for (char c : std::string("\"*/:<>?\\|")) bad.push_back(std::string("a") + c + "b");
    for (const std::string& name : bad) EXPECT_FALSE(isPlainFileName(name)) << name;
}

TEST(FileDialog, FilterPairsEndWithAnEmptyText) {
    EXPECT_EQ(buildFilter("*.*"), std::string("*.*\0\0\0", 6));
    EXPECT_EQ(buildFilter("Text|*.txt|All|*.*"), std::string("Text\0*.txt\0All\0*.*\0\0\0", 21));
    EXPECT_EQ(buildFilter(""), std::string("\0\0\0", 3));
}

}  // namespace
}  // namespace kap
