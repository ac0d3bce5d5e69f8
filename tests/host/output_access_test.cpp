// The POSIX host's answer to "could this be the output?", looked up without
// creating, opening or changing anything.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/host.h"
#include "support/test_host.h"

namespace kap {
namespace {

using test::TempDir;

// Checks the platform host's outputAccess against real paths in a temporary folder. One test runs
// a table of paths and compares folder snapshots taken before and after; the other withdraws write
// rights first. Both get their Host from posixHost, where the static name keeps the argv[0] text
// valid after the call, though the argv array itself is gone.
Host posixHost() {
    static char name[] = "kap";
    char* argv[] = {name, nullptr};
    return platformHost(1, argv);
}

struct AccessCase {
    std::string path;  // below the test's folder
    OutputAccess access;
};

TEST(OutputAccess, TellsFoldersMissingFoldersAndWritablePaths) {
    TempDir dir;
    test::writeFile(dir / "file.rtf", "old");
    std::filesystem::create_directory(dir / "sub");
    const auto before = test::snapshot(dir.path);
    const Host host = posixHost();
    // A missing parent gives noFolder, but a parent that is a regular file, as in
    // file.rtf/new.rtf, gives denied.
    const AccessCase cases[] = {
        {"file.rtf", OutputAccess::writable},      {"new.rtf", OutputAccess::writable},
        {"sub/new.rtf", OutputAccess::writable},   {"sub", OutputAccess::folder},
        {"sub/", OutputAccess::folder},            {"none/new.rtf", OutputAccess::noFolder},
        {"file.rtf/new.rtf", OutputAccess::denied},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(host.outputAccess(dir / c.path), c.access);
    }
    EXPECT_EQ(host.outputAccess(""), OutputAccess::denied);
    EXPECT_EQ(test::snapshot(dir.path), before);
}

TEST(OutputAccess, AFolderWithoutWriteRightsIsDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    TempDir dir;
    std::filesystem::create_directory(dir / "locked");
    test::writeFile(dir / "locked/old.rtf", "old");
    // Read-only too, because a writable file can be written in place even where its folder takes
    // no new one.
    std::filesystem::permissions(dir / "locked/old.rtf", std::filesystem::perms::owner_read);
    // The execute bit stays so that names inside can still be looked up.
    std::filesystem::permissions(dir / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const Host host = posixHost();
    EXPECT_EQ(host.outputAccess(dir / "locked/new.rtf"), OutputAccess::denied);
    EXPECT_EQ(host.outputAccess(dir / "locked/old.rtf"), OutputAccess::denied);
    // Deleting old.rtf needs write rights on its folder, so they return before dir goes out of
    // scope; the EXPECT checks above let a failing run get here.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace kap
