// The Windows sandbox's refusals by name, on every platform: which paths a
// document names are refused before kap.exe opens anything.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kap
