// The built program and outputs that a new file would change: another
// user's file, a file of a group, a file in a sticky folder such as /tmp (each
// converted by the user it would be converted by, in a child process), and
// output paths that name a descriptor the program was started with
// (`kap doc.txt >>all.rtf` with /dev/stdout). Each keeps what it is: its
// owner, its group, its inode, what it held before and what the shell
// writes after.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "support/program_run.h"
#include "support/test_host.h"

namespace kap {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::crlfLines;
using test::readFile;
using test::writeFile;

const std::string done = "KAP R2011041210 terminated: ";

using test::ProgramRun;

// Who runs the program: the ids it runs with and, for root, whether it may
// override a sticky folder (CAP_FOWNER).
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    bool mayOverrideStickyFolders = true;
};

// build/kap DOCUMENT in `folder` as `who`; 77: the identity could not be
// taken.
// The program is copied beside `folder`, where `who` can reach it.
ProgramRun runKapAs(const Identity& who, const fs::path& folder, const std::string& document) {
    test::ProgramCall call;
    call.program = (folder.parent_path() / "kap").string();
    fs::copy_file(KAP_PROGRAM, call.program, fs::copy_options::overwrite_existing);
    call.folder = folder;
    call.arguments = {document};
    call.beforeStart = [&who] {
        if (!who.mayOverrideStickyFolders && ::prctl(PR_CAPBSET_DROP, CAP_FOWNER, 0, 0, 0) != 0) return false;
        return ::setgroups(who.groups.size(), who.groups.data()) == 0 && ::setresgid(who.gid, who.gid, who.gid) == 0 &&
               ::setresuid(who.uid, who.uid, who.uid) == 0;
    };
    return test::runProgramIn(call);
}

struct stat statOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// Users and groups by number alone: the kernel needs no names.
constexpr uid_t alice = 12001;
constexpr uid_t bob = 12002;
constexpr gid_t staff = 12100;     // alice's and bob's
constexpr gid_t alices = 12101;    // alice's alone
constexpr gid_t bobs = 12102;      // bob's alone
constexpr gid_t formerly = 12103;  // a group bob has left
constexpr uid_t nobody = 65534;

// An output another user or another group owns is converted by the user it
// would be converted by. Where the new file can take the owner and the group
// it replaces the old one; where it cannot (only root may give a file away,
// and a group only to one it is in) the document is written in place, cut
// to its length; where the folder refuses the rename (sticky, and neither
// file nor folder this user's), the document reaches the file in place all
// the same. The owner, the group and the permission bits stay in every case,
// and nothing is left beside the output.
TEST(OutputInPlace, OwnersAndGroupsAreKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files of other users and run as them";
    const Identity asBob{bob, bobs, {bobs, staff}, true};
    const Identity asRoot{0, 0, {0}, true};
    const Identity asRootWithoutFowner{0, 0, {0}, false};
    struct Case {
        const char* what;
        uid_t fileOwner;
        gid_t fileGroup;
        mode_t fileMode;
        uid_t folderOwner;
        mode_t folderMode;
        Identity who;
        bool replaced;  // a new file (a new inode), else written in place
    };
    const Case cases[] = {
        {"a file of the staff group, by another member", alice, staff, 0664, 0, 0777, asBob, false},
        {"one's own file of a group one is in", bob, staff, 0664, 0, 0777, asBob, true},
        {"one's own file of a group one has left", bob, formerly, 0664, 0, 0777, asBob, false},
        {"another user's file in a sticky folder", alice, alices, 0666, 0, 01777, asBob, false},
        {"another user's file, by root", alice, staff, 0640, 0, 0755, asRoot, true},
        {"a sticky folder that refuses root the rename", alice, staff, 0666, nobody, 01777, asRootWithoutFowner,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path folder = dir.path / "shared";
        fs::create_directory(folder);
        writeFile((folder / "doc.txt").string(), crlfLines({"\\output", "out.rtf", "new text"}));
        writeFile((folder / "out.rtf").string(), std::string(10000, 'o'));
        ASSERT_EQ(::chown((folder / "out.rtf").c_str(), c.fileOwner, c.fileGroup), 0);
        ASSERT_EQ(::chmod((folder / "out.rtf").c_str(), c.fileMode), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner == 0 ? 0 : nobody), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const struct stat before = statOf(folder / "out.rtf");

        const ProgramRun run = runKapAs(c.who, folder, "doc.txt");
        if (run.exitCode == 77) GTEST_SKIP() << "this process cannot take another identity here";
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.standardError, done + "out.rtf processed!\n");
        const struct stat after = statOf(folder / "out.rtf");
        EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
        EXPECT_EQ(after.st_uid, c.fileOwner);
        EXPECT_EQ(after.st_gid, c.fileGroup);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        const std::string written = readFile((folder / "out.rtf").string());
        EXPECT_EQ(written.rfind(test::rtfHeader(), 0), 0u);
        EXPECT_EQ(written.substr(test::rtfHeader().size()),
                  crlfLines({"\\ulnone\\i0\\b0\\f1\\fs20\\cf1\\ql", "new text", "\\par", "}"}))
            << "not cut to the document's length";
        EXPECT_EQ(test::entryNames(folder), (std::set<std::string>{"doc.txt", "out.rtf"}));
    }
}


// An output path that names a descriptor the program holds is written
// through it, where the descriptor stands: appended with >>, between what a
// command group writes before and after, together with the program's own
// messages on standard error. What decides is what the path leads to, not
// how it is spelt: doubled slashes, `.`, a relative path, the thread's and
// the process id's own folders of descriptors and a link of one's own all
// lead to the same descriptor. The file stays the same file. With --sandbox
// every such path is refused like any absolute one.
TEST(OutputInPlace, APathNamingAnOpenDescriptorIsWrittenThroughIt) {
    TempDir dir;
    std::vector<std::string> lines = {"\\output", "ref.rtf"};
    for (int i = 0; i < 20000; ++i) lines.push_back("line " + std::to_string(i) + " of a document many blocks long");
    // UTF-8 until its last byte, which is not: a run that cannot take back
    // what it wrote through a descriptor decides first, while the one
    // written beside makes the document again as ANSI; both the same bytes.
    lines.insert(lines.begin() + 2, "Gr\xC3\xBC\xC3\x9F" "e");
    lines.push_back("Fu\xDF");
    writeFile(dir / "ref.txt", crlfLines(lines));
    const std::string kap = KAP_PROGRAM;
    ASSERT_EQ(std::system(("cd " + test::shellQuoted(dir.path.string()) + " && " + kap + " ref.txt 2>/dev/null").c_str()), 0);
    const std::string document = readFile(dir / "ref.rtf");
    ASSERT_GT(document.size(), 500000u);
    ASSERT_NE(document.find("Gr\xC3\xBC\xC3\x9F" "e"), std::string::npos);
    // From the folder up to the root, for a relative path to /dev.
    std::string up;
    for (auto part = ++dir.path.begin(); part != dir.path.end(); ++part) up += "../";

    struct Case {
        std::string output;  // UP/ is the way up to the root; PID the program's process id
        std::string shell;   // KAP is the program, ARGS its arguments; EXEC the program in place of `sh -c`
        std::string expected;
        int exitCode;
    };
    const std::string keep = "KEEP\n";
    const std::string group = "BEFORE\n" + document + "AFTER\n";
    // The shell's process becomes the program, so its $$ is the program's id.
    const std::string asPid = "sh -c 'echo $$ >pid && sed s/PID/$$/g so.txt >so.pid && EXEC so.pid'";
    const std::string link = "ln -s /dev/stdout fdlink && ";
    const Case cases[] = {
        {"/dev/stdout", "KAP ARGS >>app.rtf 2>err", keep + document, 0},
        {"/dev/fd/1", "KAP ARGS >>app.rtf 2>err", keep + document, 0},
        {"/proc/self/fd/1", "KAP ARGS >>app.rtf 2>err", keep + document, 0},
        {"/dev/fd/3", "KAP ARGS 3>>app.rtf 2>err", keep + document, 0},
        {"/dev/stdout", "{ echo BEFORE; KAP ARGS 2>err; echo AFTER; } >app.rtf", group, 0},
        {"/dev/stderr", "KAP ARGS 2>>app.rtf", keep + document + done + "/dev/stderr processed!\n", 0},
        // Other spellings of the same.
        {"//dev/stdout", "KAP ARGS >>app.rtf 2>err", keep + document, 0},
        {"/dev//stdout", "KAP ARGS >>app.rtf 2>err", keep + document, 0},
        {"/dev/./stdout", "KAP ARGS >>app.rtf 2>err", keep + document, 0},
        {"/dev/fd//1", "KAP ARGS >>app.rtf 2>err", keep + document, 0},
        {"/proc/self/fd/./1", "KAP ARGS >>app.rtf 2>err", keep + document, 0},
        {"/proc/self/../self/fd/1", "KAP ARGS >>app.rtf 2>err", keep + document, 0},
        {"/proc/thread-self/fd/1", "KAP ARGS >>app.rtf 2>err", keep + document, 0},
        {"/proc/thread-self/fd/1", "{ echo BEFORE; KAP ARGS 2>err; echo AFTER; } >app.rtf", group, 0},
        {"UP/dev/stdout", "KAP ARGS >>app.rtf 2>err", keep + document, 0},
        {"UP/proc/self/fd/3", "KAP ARGS 3>>app.rtf 2>err", keep + document, 0},
        {"/proc/PID/fd/1", asPid + " >>app.rtf 2>err", keep + document, 0},
        {"/proc/PID/task/PID/fd/1", "{ echo BEFORE; " + asPid + " 2>err; echo AFTER; } >app.rtf", group, 0},
        {"fdlink", link + "KAP ARGS >>app.rtf 2>err", keep + document, 0},
        // Confined, each is refused.
        {"/dev/stdout", "KAP --sandbox ARGS >>app.rtf 2>err", keep, 1},
        {"//dev/stdout", "KAP --sandbox ARGS >>app.rtf 2>err", keep, 1},
        {"/proc/thread-self/fd/1", "KAP --sandbox ARGS >>app.rtf 2>err", keep, 1},
        {"UP/proc/self/fd/1", "KAP --sandbox ARGS >>app.rtf 2>err", keep, 1},
        {"fdlink", link + "KAP --sandbox ARGS >>app.rtf 2>err", keep, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + ": " + c.shell);
        std::string output = c.output;
        if (output.rfind("UP/", 0) == 0) output.replace(0, 3, up);
        lines[1] = output;
        writeFile(dir / "so.txt", crlfLines(lines));
        writeFile(dir / "app.rtf", keep);
        writeFile(dir / "err", "");
        const ino_t before = statOf(dir.path / "app.rtf").st_ino;
        std::string shell = c.shell;
        if (const std::size_t at = shell.find("EXEC"); at != std::string::npos) shell.replace(at, 4, "exec " + kap);
        if (const std::size_t at = shell.find("KAP"); at != std::string::npos) shell.replace(at, 3, "timeout 20 " + kap);
        if (const std::size_t at = shell.find("ARGS"); at != std::string::npos) shell.replace(at, 4, "so.txt");
        const std::string command = "cd " + test::shellQuoted(dir.path.string()) + " && " + shell +
                                    "; echo $? >status; rm -f fdlink so.pid";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(readFile(dir / "status"), std::to_string(c.exitCode) + "\n");
        EXPECT_TRUE(readFile(dir / "app.rtf") == c.expected) << readFile(dir / "app.rtf").size() << " bytes";
        EXPECT_EQ(statOf(dir.path / "app.rtf").st_ino, before) << "not the same file";
        if (fs::exists(dir / "pid")) {
            std::string pid = readFile(dir / "pid");
            pid.pop_back();
            for (std::size_t at; (at = output.find("PID")) != std::string::npos;) output.replace(at, 3, pid);
            fs::remove(dir / "pid");
        }
        const std::string said = c.exitCode == 0 ? done + output + " processed!\n"
                                                 : done + output + " could not be written!\n" + output +
                                                       ": outside the document's folder, refused\n";
        if (c.output != "/dev/stderr") {
            EXPECT_EQ(readFile(dir / "err"), said);
        }
        EXPECT_EQ(test::entryNames(dir.path),
                  (std::set<std::string>{"ref.txt", "ref.rtf", "so.txt", "app.rtf", "err", "status"}));
    }
}

}  // namespace
}  // namespace kap
