// Exec values turned into arguments (quoting, field codes, what is refused) and the start of a
// program as a launcher starts it: in a session of its own, in the user's home folder, with none of
// our standard streams, reaped once it ends.

#include "platform/linux/xdg/DesktopExec.hpp"

#include "support/RawDatabase.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <fstream>
#include <map>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// Each case runs argv on an Exec value with the fields at hand. The fields hold the targets, then
// what %i, %c and %k give, in that order, as the expected arguments show.
TEST(DesktopExecTest, ExpandsQuotingAndFieldCodes) {
    const ExecFields fields{{"/home/u/a b.txt", "file:///home/u/c%20d.pdf", "https://example.org/x?y=1"},
                            "app-icon", "My App", "/usr/share/applications/my.desktop"};
    const ExecFields none{{}, "", "Plain", ""};
    struct Case {
        std::string exec;
        const ExecFields* fields;
        Arguments expected;
    };
    // Quoting and escapes are undone without any shell, so ;|& stay literal text. A quoted part
    // joins the letters next to it, so --name="x y"z gives the single argument --name=x yz. A code
    // inside a word expands in place, and %% gives one percent sign.
    const std::vector<Case> cases = {
        {"app", &fields, {"app"}},
        {"  app   --x  ", &fields, {"app", "--x"}},
        {R"("/opt/my app/run" "a \"q\" \` \$ \\ ;|&")", &fields, {"/opt/my app/run", R"(a "q" ` $ \ ;|&)"}},
        {R"(app --name="x y"z)", &fields, {"app", "--name=x yz"}},
        {"app %f", &fields, {"app", "/home/u/a b.txt"}},
        // Local file URLs become paths; a web URL cannot be a file.
        {"app %F", &fields, {"app", "/home/u/a b.txt", "/home/u/c d.pdf"}},
        {"app %u", &fields, {"app", "/home/u/a b.txt"}},
        {"app %U", &fields, {"app", "/home/u/a b.txt", "file:///home/u/c%20d.pdf", "https://example.org/x?y=1"}},
        {"app --open=%u", &fields, {"app", "--open=/home/u/a b.txt"}},
        {"app %i %c %k 100%%", &fields,
         {"app", "--icon", "app-icon", "My App", "/usr/share/applications/my.desktop", "100%"}},
        // Codes with nothing to give vanish rather than leave "" behind; deprecated ones always do.
        {"app %f %U %i %k %d %D %n %N %v %m", &none, {"app"}},
        {"app --file=%f %%", &none, {"app", "--file=", "%"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopExec::argv(c.exec, *c.fields), c.expected) << c.exec;
    }
}

// takesTargets is true when a file or URL code appears, even inside a quoted sh -c string. In
// 100%%f the %% is a literal percent followed by f. A value with an unknown code such as %x counts
// as taking nothing rather than throwing.
TEST(DesktopExecTest, TellsWhetherALaunchPassesFilesOn) {
    const struct {
        std::string exec;
        bool takes;
    } cases[] = {
        {"mousepad %U", true},     {"evince %U", true},         {"app %f", true},
        {"app --open=%u", true},   {"libreoffice --writer %U", true}, {R"(sh -c "run %F")", true},
        {"app", false},            {"app %i %c %k", false},     {"app 100%%f", false},
        {"app %x %f", false},      {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopExec::takesTargets(c.exec), c.takes) << c.exec;
    }
}

TEST(DesktopExecTest, RefusesInvalidExecValues) {
    // Refused values are an empty or blank value, an unclosed quote, a backslash before a letter
    // inside quotes, an unknown code, a trailing lone percent, and a program word that is a field
    // code or an empty quoted string.
    for (const std::string exec : {"", "   ", "app \"open", R"(app "a\b")", "app %x", "app 50%", "%f", "\"\" %f"}) {
        EXPECT_THROW(DesktopExec::argv(exec, ExecFields{}), DesktopExecError) << exec;
    }
}

TEST(DesktopExecTest, FindsProgramsOnlyInAbsolutePathFolders) {
    const test::TempDir dir;
    fs::create_directories(dir / "bin");
    // Only tool gets execute bits; plain keeps the mode that write gave it, and the test expects
    // it to be passed over.
    const std::string tool = dir.write("bin/tool", "#!/bin/sh\n");
    ::chmod(tool.c_str(), 0755);
    dir.write("bin/plain", "not runnable");
    // The search path holds a relative entry and a missing folder before the real one, and both
    // are passed over; a PATH of only a relative folder finds nothing.
    const std::string path = "relative:" + (dir / "missing").string() + ":" + (dir / "bin").string();
    EXPECT_EQ(DesktopExec::findProgram("tool", test::environmentOf({{"PATH", path}})), fs::path(tool));
    EXPECT_EQ(DesktopExec::findProgram("plain", test::environmentOf({{"PATH", path}})), std::nullopt);
    EXPECT_EQ(DesktopExec::findProgram("tool", test::environmentOf({{"PATH", "bin"}})), std::nullopt);
    // A name that is already an absolute path is found with no PATH at all.
    EXPECT_EQ(DesktopExec::findProgram(tool, test::environmentOf({})), fs::path(tool));
}

TEST(DesktopExecTest, StartsTheProgramInItsOwnSessionAtHomeWithNoneOfOurOutputAndReapsIt) {
    const test::TempDir dir;
    fs::create_directories(dir / "home");
    const fs::path report = dir / "report";
    // Session id is field 6 of /proc/PID/stat; sh's name has no blank, so the fields split cleanly.
    // The standard output and error are read before the report takes the output over.
    const std::string script = dir.write("child", "#!/bin/sh\n"
                                                  "out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                                                  "{ echo \"$1\"; cut -d' ' -f6 /proc/$$/stat; readlink /proc/$$/fd/0;\n"
                                                  "  echo \"$out\"; echo \"$err\"; readlink /proc/$$/cwd; } > \"$2.part\"\n"
                                                  "echo 'a warning of the app' >&2\n"
                                                  "mv \"$2.part\" \"$2\"\n");
    ::chmod(script.c_str(), 0755);
    // The argument carries quotes and a semicolon, which must arrive unchanged. The environment
    // holds only HOME, which sets the start folder.
    const pid_t pid = DesktopExec::spawnDetached({script, "a 'b' ;c", report.string()},
                                                 test::environmentOf({{"HOME", (dir / "home").string()}}));
    ASSERT_GT(pid, 0);
    // The script writes to report.part and then renames it, so the report exists only once it is
    // whole.
    ASSERT_TRUE(test::waitUntil([&] { return fs::exists(report); }));
    // A session id equal to the pid means the child leads a new session. All three standard
    // streams are /dev/null, so the script's warning never reaches the test's output. The folder
    // is compared in canonical form because readlink on cwd gives the resolved path.
    EXPECT_EQ(test::readFile(report), "a 'b' ;c\n" + std::to_string(pid) +
                                          "\n/dev/null\n/dev/null\n/dev/null\n" +
                                          fs::canonical(dir / "home").string() + "\n");
    // Once it ends, no zombie is left under our pid.
    EXPECT_TRUE(test::waitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
}

// startFolder takes HOME only when it is absolute and names an existing folder. Otherwise it falls
// back to the account's home from the password database, or to / when that is not a folder, as
// accountHome is computed below.
TEST(DesktopExecTest, AProgramStartsInTheUsersHomeNeverInOurFolder) {
    const test::TempDir dir;
    fs::create_directories(dir / "home");
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const fs::path accountHome = fs::is_directory(account->pw_dir) ? fs::path(account->pw_dir) : fs::path("/");
    const struct {
        const char* what;
        std::map<std::string, std::string> environment;
        fs::path folder;
    } cases[] = {
        {"HOME", {{"HOME", (dir / "home").string()}}, dir / "home"},
        {"no HOME: the account's", {}, accountHome},
        {"an empty HOME", {{"HOME", ""}}, accountHome},
        {"a relative HOME", {{"HOME", "home"}}, accountHome},
        {"a HOME that is not there", {{"HOME", (dir / "gone").string()}}, accountHome},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopExec::startFolder(test::environmentOf(c.environment)), c.folder) << c.what;
    }
}

TEST(DesktopExecTest, ReportsAProgramThatIsNotThere) {
    const test::TempDir dir;
    try {
        // The PATH holds only an empty folder, so the name cannot be found. spawnDetached throws
        // at once, naming the program, and no pid comes back.
        DesktopExec::spawnDetached({"no-such-program-here"},
                                   test::environmentOf({{"PATH", dir.path().string()}}));
        FAIL() << "started a missing program";
    } catch (const DesktopExecError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("no-such-program-here"));
    }
}

} // namespace
} // namespace ostrel
