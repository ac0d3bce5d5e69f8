// The Windows sandbox's refusals by name, on every platform: which paths a
// document names are refused before kap.exe opens anything.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "host/win32/sandbox_names.h"

namespace kap {
namespace {

TEST(SandboxNames, AbsolutePathsColonsAndDevicesAreRefusedBeforeAnyOpen) {
    struct Case {
        std::string path;
        bool refused;
    };
    const Case cases[] = {
        {"file.txt", false},
        {"sub\\file.txt", false},
        {"sub/../file.txt", false},
        {"..\\outside.txt", false},  // refused by where it lands, after the open
        {"", false},
        {"console.txt", false},
        {"nullable\\com10", false},
        {"LPT", false},
        {"my con.txt", false},
        {"C:\\Windows\\win.ini", true},
        {"C:win.ini", true},
        {"c:", true},
        {"\\Windows\\win.ini", true},
        {"/etc/passwd", true},
        {"\\\\server\\share\\x", true},
        {"\\\\?\\C:\\x", true},
        {"\\\\.\\pipe\\x", true},
        {"file.txt:stream", true},
        {"NUL", true},
        {"nul", true},
        {"CON", true},
        {"con.rtf", true},
        {"Con .txt", true},
        {"NUL.", true},
        {"aux.tar.gz", true},
        {"sub\\PRN", true},
        {"sub/nul/x.txt", true},
        {"COM1", true},
        {"com9.log", true},
        {"LPT0", true},
        {"COM\xC2\xB9", true},
        {"lpt\xC2\xB3.txt", true},
        {"CONIN$", true},
        {"conout$.x", true},
    };
    for (const Case& c : cases) EXPECT_EQ(refusedByName(c.path), c.refused) << "[" << c.path << "]";
}

// The reason is what the box and --check say after the path: each kind of
// name its own, the absolute path before a device in it.
TEST(SandboxNames, EachRefusalByNameSaysWhy) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Windows\\win.ini", "an absolute path"},
        {"c:/x", "an absolute path"},
        {"\\\\server\\share\\x", "an absolute path"},
        {"\\\\.\\COM1", "an absolute path"},
        {"/nul", "an absolute path"},
        {"C:win.ini", "a path on a drive"},
        {"c:", "a path on a drive"},
        {"file.txt:stream", "a stream of a file"},
        {"sub\\nul.txt", "a device"},
        {"COM\xC2\xB9", "a device"},
        {"part.txt", ""},
        {"", ""},
    };
    for (const auto& [path, reason] : cases) EXPECT_EQ(refusalByName(path), reason) << "[" << path << "]";
}

TEST(SandboxNames, TheLastPartFollowsTheLastSeparatorOrTheDrive) {
    const std::pair<std::string, std::string> cases[] = {
        {"out.rtf", "out.rtf"}, {"a\\b/c.rtf", "c.rtf"}, {"a/b\\c", "c"},
        {"C:nul.rtf", "nul.rtf"}, {"sub\\", ""},     {"", ""},
    };
    for (const auto& [path, last] : cases) EXPECT_EQ(lastPart(path), last) << "[" << path << "]";
}

// An output whose name Windows reads as something else is refused with
// what Windows would make of it; a bare device name stays the device.
TEST(SandboxNames, OutputsWindowsWouldRenameOrSendToADevice) {
    const std::string device = "a device name: Windows would send the document to ";
    const std::string dropped = "a name that ends in a dot or a blank, which Windows drops";
    const std::pair<std::string, std::string> cases[] = {
        {"out.rtf", ""},
        {"NUL", ""},
        {"con", ""},
        {"sub\\COM1", ""},
        {"LPT\xC2\xB2", ""},
        {"..\\out.rtf", ""},
        {"./out.rtf", ""},
        {"console.rtf", ""},
        {"aux.rtf", device + "AUX, not to a file"},
        {"com1.rtf", device + "COM1, not to a file"},
        {"nul.rtf", device + "NUL, not to a file"},
        {"sub\\Nul .txt", device + "NUL, not to a file"},
        {"NUL.", device + "NUL, not to a file"},
        {"C:prn.x", device + "PRN, not to a file"},
        {"lpt\xC2\xB3.rtf", device + "LPT\xC2\xB3, not to a file"},
        {"out.rtf.", dropped + ": the document would be written to out.rtf"},
        {"out.rtf ", dropped + ": the document would be written to out.rtf"},
        {"out.rtf. .", dropped + ": the document would be written to out.rtf"},
        {"dir.\\out.rtf", dropped + ": the document would be written to dir\\out.rtf"},
        {"a /b.", dropped + ": the document would be written to a/b"},
        {"...\\out.rtf", dropped},
        {" ", dropped},
    };
    for (const auto& [path, reason] : cases) EXPECT_EQ(renamedOutput(path), reason) << "[" << path << "]";
}

}  // namespace
}  // namespace kap
