/*
 * Tests ProcessCommandRunner, which finds a shortcuts tool through a setting or a PATH lookup and
 * runs it, using fake tools written as shell scripts into a temporary folder. The checks cover the
 * tool's output, its exit status, killing at a time limit, and whether every descendant ends and
 * is reaped. The fixture writes scripts with tool() and builds runners whose environment lookup
 * reads only a given map. Scripts publish pids by writing a .tmp file and renaming it, so pidIn
 * never reads half a number. Some tests go through Shortcuts to check how its names and run calls
 * reach the tool.
 */
#include "platform/ProcessCommandRunner.hpp"

#include "app/autopilot/Shortcuts.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "support/Processes.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::childrenOfThisProcess;
using test::ended;
using test::reaped;
using namespace std::chrono_literals;

// Polls condition until it holds or the (scaled) limit passes; the result says which.
template <class Condition>
bool eventually(Condition condition) {
    return test::waitUntil(condition, 20s);
}

// A missing file gives an empty string, because a failed open leaves nothing to stream; the
// destructor relies on this to skip pid files a test never wrote.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fake shortcuts tools are shell scripts written into a temporary folder; the runner gets the
// folder as its PATH or the script as the setting, never the real home or PATH.
class ProcessCommandRunnerTest : public ::testing::Test {
protected:
    // A fake tool the runner failed to end would run on: stop every process whose pid it wrote,
    // while that pid still runs one of its programs.
    ~ProcessCommandRunnerTest() override {
        // These are all the pid files any helper below writes.
        for (const char* file : {"leader", "first", "second", "session", "orphan", "orphanSession"}) {
            const std::string text = readFile(folder / file);
            if (text.empty()) {
                continue;
            }
            const pid_t pid = static_cast<pid_t>(std::stol(text));
            // The command line is checked because the pid may have been reused since the tool's
            // process ended; only a process running sleep or a script from this folder is killed.
            const std::string command = readFile("/proc/" + std::to_string(pid) + "/cmdline");
            if (!ended(pid) && (command.find("sleep") != std::string::npos ||
                                command.find(folder.path().string()) != std::string::npos)) {
                ::kill(pid, SIGKILL);
            }
        }
    }

    // Writes an executable script named name whose body runs under /bin/sh; "$D" is the folder.
    std::string tool(const std::string& body, const std::string& name = "shortcuts") const {
        // Table tests call this again with the same name for each case, expecting the new body to
        // replace the old one.
        const std::string path =
            folder.write(name, "#!/bin/sh\nD='" + folder.path().string() + "'\n" + body + "\n");
        // owner_all gives the owner execute permission, which the runner needs to start the
        // script.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    // A runner reading PATH from this map only.
    std::unique_ptr<ProcessCommandRunner> runner(std::map<std::string, std::string> environment,
                                                 std::size_t cap = ProcessCommandRunner::defaultOutputCap) {
        // The lambda captures the map by value, so the lookup stays valid after this helper
        // returns; any name not in the map, HOME included, comes back empty.
        return std::make_unique<ProcessCommandRunner>(
            settings,
            [environment](const std::string& name) -> std::optional<std::string> {
                const auto found = environment.find(name);
                return found == environment.end() ? std::nullopt : std::optional(found->second);
            },
            cap);
    }

    std::unique_ptr<ProcessCommandRunner>
    runnerOnFolder(std::size_t cap = ProcessCommandRunner::defaultOutputCap) {
        // With PATH set to just the folder, the lookup can find only the script tool() wrote under
        // its default name.
        return runner({{"PATH", folder.path().string()}}, cap);
    }

    // The pid the tool wrote to file in the folder (written whole by a rename).
    pid_t pidIn(const std::string& file) const {
        const auto path = folder / file;
        // The rename means that once the file exists it holds the whole pid.
        if (!eventually([&] { return std::filesystem::exists(path); })) {
            ADD_FAILURE() << "the tool never wrote " << file;
            // The failure is recorded without stopping the test, so the remaining checks still
            // run.
            return -1;
        }
        return static_cast<pid_t>(std::stol(readFile(path)));
    }

    // A tool that never ends: it writes its own pid and those of two children holding its output.
    std::string hungTool() const {
        // Partial is printed first, so a killed run still has output to compare. Both sleeps
        // inherit the tool's standard output, so its output cannot end while they live. The leader
        // file is written last, so once it exists, both child files exist too. wait keeps the
        // shell alive for as long as the children run.
        return tool("echo Partial\n"
                    "sleep 1000 & echo $! > \"$D/first.tmp\"; mv \"$D/first.tmp\" \"$D/first\"\n"
                    "sleep 1000 & echo $! > \"$D/second.tmp\"; mv \"$D/second.tmp\" \"$D/second\"\n"
                    "echo $$ > \"$D/leader.tmp\"; mv \"$D/leader.tmp\" \"$D/leader\"\n"
                    "wait");
    }

    // A tool whose descendants leave its reach in each way there is: one starts a session of its
    // own, one is orphaned by a double fork, one does both. Each writes its pid and leaves the
    // tool's output alone; the tool then hangs or, with exitAtOnce, exits 0 leaving them running.
    std::string escapingTool(bool exitAtOnce) const {
        // exec replaces the inner shell with sleep, so the recorded pid is the sleeping process
        // itself, and redirecting to /dev/null drops its copy of the tool's standard output.
        const auto writePid = [](const std::string& file) {
            return "echo $$ > \"$D/" + file + ".tmp\"; mv \"$D/" + file + ".tmp\" \"$D/" + file +
                   "\"; exec sleep 1000 >/dev/null";
        };
        // export D lets each inner sh -c expand $D. setsid moves a job into a new session. A
        // background job inside parentheses has a subshell parent that exits at once, so the job
        // is orphaned away from the tool.
        return tool("export D\n"
                    "setsid sh -c '" + writePid("session") + "' &\n" +
                    "(sh -c '" + writePid("orphan") + "' &)\n" +
                    "(setsid sh -c '" + writePid("orphanSession") + "' &)\n" +
                    "echo $$ > \"$D/leader.tmp\"; mv \"$D/leader.tmp\" \"$D/leader\"\n" +
                    (exitAtOnce ? "exit 0" : "exec sleep 1000"));
    }

    // The pids of the tool and of its three escaping descendants, once all have written them.
    std::vector<pid_t> escapingPids() const {
        std::vector<pid_t> pids;
        for (const char* file : {"leader", "session", "orphan", "orphanSession"}) {
            pids.push_back(pidIn(file));
        }
        return pids;
    }

    // Only the tool itself is expected to be reaped; the two sleeps only need to have ended.
    void expectHungToolEnded() const {
        const pid_t leader = pidIn("leader");
        EXPECT_TRUE(eventually([&] { return reaped(leader); })) << "the tool itself is reaped";
        for (const char* child : {"first", "second"}) {
            const pid_t pid = pidIn(child);
            EXPECT_TRUE(eventually([&] { return ended(pid); })) << child << " child killed with its group";
        }
    }

    test::TempDir folder;
    // In-memory settings, so setting the tool's path touches no real configuration.
    Settings settings{Settings::inMemory};
};

// Traced values: kill -TERM $$ gives 128 + 15 = 143. Exactly 1000 bytes under a cap of 1000 is
// kept whole and not killed. The endless loop passes the cap, is killed with SIGKILL, and gives
// 137 with the first 1000 bytes, checked by size and prefix.
TEST_F(ProcessCommandRunnerTest, RunCollectsOutputAndExitStatus) {
    struct Case {
        const char* name;
        std::string body;
        std::string output;
        int exitStatus;
        bool killed;
    };
    const std::vector<Case> cases = {
        {"lines", "printf 'B\\nA\\n\\nC\\n'", "B\nA\n\nC\n", 0, false},
        {"exit status; standard error dropped", "echo out; echo err >&2; exit 3", "out\n", 3, false},
        {"ended by a signal", "echo before; kill -TERM $$", "before\n", 128 + SIGTERM, false},
        {"standard input is empty", "cat; echo done", "done\n", 0, false},
        {"output of exactly the cap", "head -c 1000 /dev/zero", std::string(1000, '\0'), 0, false},
        {"output over the cap", "while :; do echo 0123456789; done", std::string(1000, ' '), 128 + SIGKILL,
         true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        tool(item.body);
        // A fresh runner per case, capped at 1000 bytes, with a limit long enough that only the
        // cap can end the looping case.
        const auto result = runnerOnFolder(1000)->run({"list"}, 60);
        ASSERT_TRUE(result.has_value());
        if (item.killed) {
            EXPECT_EQ(result->output.size(), 1000u);
            EXPECT_EQ(result->output.substr(0, 22), "0123456789\n0123456789\n");
        } else {
            EXPECT_EQ(result->output, item.output);
        }
        EXPECT_EQ(result->exitStatus, item.exitStatus);
        EXPECT_EQ(result->killed, item.killed);
    }
}

TEST_F(ProcessCommandRunnerTest, ShortcutsListsTheToolsNamesSorted) {
    // The script answers only "list". Its lines B, A, an empty line and C come back as A, B, C:
    // sorted, with the empty line dropped.
    tool("[ \"$1\" = list ] && printf 'B\\nA\\n\\nC\\n'");
    const auto commands = runnerOnFolder();
    EXPECT_THAT(Shortcuts(*commands).names(), ElementsAre("A", "B", "C"));
}

TEST_F(ProcessCommandRunnerTest, ANameWithSpacesAndQuotesArrivesAsOneArgument) {
    tool("printf '%s\\0' \"$@\" > \"$D/args.tmp\"; mv \"$D/args.tmp\" \"$D/args\"");
    // The name carries quotes, $HOME, a backtick command, a glob, a newline and a UTF-8 letter;
    // any shell parsing on the way would split or change it.
    const std::string name = "Focus \"Mode\" 'now' $HOME; rm -rf x \\ `id` *\nline two \xC3\xA9";
    const auto commands = runnerOnFolder();
    Shortcuts(*commands).run(name);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(folder / "args"); }));
    // The script writes each argument followed by a NUL, so this exact text proves exactly two
    // arguments arrived unchanged.
    EXPECT_EQ(readFile(folder / "args"), std::string("run") + '\0' + name + '\0');
}

TEST_F(ProcessCommandRunnerTest, AHungToolIsKilledWithItsChildrenAtTheLimit) {
    hungTool();
    // The tool never ends, so the limit alone stops it: killed, 128 + 9 = 137, and only what it
    // printed before.
    const auto result = runnerOnFolder()->run({"list"}, test::testDeadlineSeconds(2s));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->killed);
    EXPECT_EQ(result->output, "Partial\n");
    EXPECT_EQ(result->exitStatus, 128 + SIGKILL);
    expectHungToolEnded();
}

TEST_F(ProcessCommandRunnerTest, ShortcutsListsNothingFromAToolKilledAtTheLimit) {
    tool("echo A; exec sleep 1000");
    const auto commands = runnerOnFolder();
    // The tool prints A and then sleeps past the short list limit, so the run is killed and even
    // the A it did print is not listed.
    EXPECT_THAT(Shortcuts(*commands, {.list = 0.3}).names(), IsEmpty());
}

TEST_F(ProcessCommandRunnerTest, AStartedToolIsReapedAndKilledWithItsChildrenAtTheLimit) {
    hungTool();
    const auto commands = runnerOnFolder();
    // start does not wait for the tool; expectHungToolEnded polls until the limit has ended it and
    // its children.
    commands->start({"run", "Hang"}, test::testDeadlineSeconds(2s));
    expectHungToolEnded();
}

TEST_F(ProcessCommandRunnerTest, AStartedToolThatEndsIsReaped) {
    tool("echo $$ > \"$D/leader.tmp\"; mv \"$D/leader.tmp\" \"$D/leader\"");
    const auto commands = runnerOnFolder();
    // The limit is far off, so the reaping seen here must follow the tool's own exit.
    commands->start({"run", "Quick"}, 300);
    const pid_t leader = pidIn("leader");
    EXPECT_TRUE(eventually([&] { return reaped(leader); }));
}

TEST_F(ProcessCommandRunnerTest, DestroyingTheRunnerEndsTheToolsItStarted) {
    hungTool();
    auto commands = runnerOnFolder();
    commands->start({"run", "Hang"}, 1000);
    const pid_t leader = pidIn("leader");
    const pid_t first = pidIn("first");
    // Destroying the runner must end the tool it started; the leader is checked without waiting,
    // so the destructor itself must have reaped it.
    commands.reset();
    EXPECT_TRUE(reaped(leader)) << "reaped before the destructor returns";
    EXPECT_TRUE(eventually([&] { return ended(first); }));
}

// A tool's descendants end with it however they left its process group or became orphans, and
// each of them is reaped, not left a zombie of init's.
TEST_F(ProcessCommandRunnerTest, EveryDescendantOfAToolEndsAtTheLimitHoweverItEscaped) {
    // The four ways the runner can end a tool, each checked against the same three escaping
    // descendants.
    enum class Way {
        runKilledAtTheLimit,
        runOfAToolThatExits,
        startKilledAtTheLimit,
        startEndedWithTheRunner,
    };
    struct Case {
        const char* name;
        Way way;
    };
    const std::vector<Case> cases = {
        {"run past its limit", Way::runKilledAtTheLimit},
        {"run of a tool that exits at once, leaving them", Way::runOfAToolThatExits},
        {"started past its limit", Way::startKilledAtTheLimit},
        {"started, when the runner goes", Way::startEndedWithTheRunner},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // Stale pid files from the previous case are removed, so pidIn waits for this case's
        // writes.
        for (const char* file : {"leader", "session", "orphan", "orphanSession"}) {
            std::filesystem::remove(folder / file);
        }
        // Only the exiting case has the tool exit 0 at once; the others leave it sleeping.
        escapingTool(item.way == Way::runOfAToolThatExits);
        auto commands = runnerOnFolder();
        std::vector<pid_t> pids;
        switch (item.way) {
        case Way::runKilledAtTheLimit: {
            const auto result = commands->run({"list"}, test::testDeadlineSeconds(2s));
            ASSERT_TRUE(result.has_value());
            EXPECT_TRUE(result->killed);
            EXPECT_EQ(result->exitStatus, 128 + SIGKILL);
            pids = escapingPids();
            for (const pid_t pid : pids) {
                // Checked without waiting: run() itself must have reaped every descendant before
                // it returned.
                EXPECT_TRUE(reaped(pid)) << pid << " reaped before run() returns";
            }
            break;
        }
        case Way::runOfAToolThatExits: {
            // The tool's own status, at once; what it left behind still ends at the limit.
            const auto result = commands->run({"list"}, test::testDeadlineSeconds(2s));
            ASSERT_TRUE(result.has_value());
            EXPECT_FALSE(result->killed);
            EXPECT_EQ(result->exitStatus, 0);
            // Nothing is checked right away here; the loop below waits for the limit to end what
            // the tool left behind.
            pids = escapingPids();
            break;
        }
        case Way::startKilledAtTheLimit:
            commands->start({"run", "Hang"}, test::testDeadlineSeconds(2s));
            pids = escapingPids();
            break;
        case Way::startEndedWithTheRunner:
            commands->start({"run", "Hang"}, 1000);
            pids = escapingPids();
            commands.reset();
            for (const pid_t pid : pids) {
                EXPECT_TRUE(reaped(pid)) << pid << " reaped before the destructor returns";
            }
            break;
        }
        for (const pid_t pid : pids) {
            // In every way, each descendant must end and be reaped, not merely be killed.
            EXPECT_TRUE(eventually([&] { return reaped(pid); })) << pid << " ended and reaped";
        }
    }
}

// The runner waits for its own reaper processes only: a child this process started otherwise is
// neither reaped nor killed by it, and this process does not become anyone's reaper.
TEST_F(ProcessCommandRunnerTest, OtherChildrenOfTheProcessAreLeftAlone) {
    const auto spawnShell = [](const char* script) {
        pid_t pid = -1;
        const char* argv[] = {"/bin/sh", "-c", script, nullptr};
        // posix_spawn makes these direct children of the test process, started apart from the
        // runner.
        EXPECT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), nullptr), 0);
        return pid;
    };
    const pid_t exited = spawnShell("exit 7");
    const pid_t running = spawnShell("exec sleep 1000");
    struct Stop {
        pid_t pid;
        ~Stop() {
            // A return of 0 from waitpid with WNOHANG means the child still runs, so only then is
            // it killed and waited for.
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } stopRunning{running};
    // A zombie of ours exists before the runner starts, so a runner waiting for any child would
    // take its status.
    ASSERT_TRUE(eventually([&] { return ended(exited); })) << "a zombie of ours before the runner starts";

    escapingTool(false);
    auto commands = runnerOnFolder();
    const auto result = commands->run({"list"}, test::testDeadlineSeconds(1s));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->killed);
    commands->start({"run", "Hang"}, 1000);
    commands.reset();

    // No reaper or tool left, zombie or not: only the two children of the test's own.
    EXPECT_EQ(childrenOfThisProcess(), (std::set<pid_t>{exited, running}));
    int subreaper = -1;
    // A value of 0 means this process was never made a child subreaper.
    ASSERT_EQ(::prctl(PR_GET_CHILD_SUBREAPER, &subreaper), 0);
    EXPECT_EQ(subreaper, 0);
    int status = 0;
    // A status of 7 still here shows the runner never collected it.
    ASSERT_EQ(::waitpid(exited, &status, 0), exited) << "its status is still ours to read";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);
    EXPECT_EQ(::waitpid(running, &status, WNOHANG), 0) << "still running";
}

TEST_F(ProcessCommandRunnerTest, TheToolIsTheSettingElseShortcutsOnThePath) {
    // Folders that would shadow the real tool: bin holds a folder named shortcuts and plain holds
    // a file that is not executable; an empty PATH entry sits between plain and home.
    std::filesystem::create_directories(folder / "bin" / "shortcuts"); // a folder, not a tool
    std::filesystem::create_directories(folder / "plain");
    folder.write("plain/shortcuts", "#!/bin/sh\n"); // not executable
    std::filesystem::create_directories(folder / "empty");
    const std::string onPath = tool("exit 0");
    const std::string configured = tool("exit 0", "my-tool");
    const std::string bin = (folder / "bin").string();
    const std::string plain = (folder / "plain").string();
    const std::string home = folder.path().string();

    struct Case {
        const char* name;
        std::optional<std::string> setting;
        std::optional<std::string> path;
        std::string tool; // empty: not available
    };
    const std::vector<Case> cases = {
        {"found on the PATH, skipping what is no tool", std::nullopt, bin + ":" + plain + "::" + home,
         onPath},
        {"the setting wins over the PATH", configured, home, configured},
        {"an empty setting counts as none", "", home, onPath},
        {"nothing on the PATH", std::nullopt, (folder / "empty").string(), ""},
        {"no PATH", std::nullopt, std::nullopt, ""},
        {"a setting naming no file does not fall back", home + "/missing", home, ""},
        {"a setting naming a folder", bin, home, ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        if (item.setting) {
            settings.set(settingsKeys::shortcutsTool, *item.setting);
        } else {
            settings.remove(settingsKeys::shortcutsTool);
        }
        std::map<std::string, std::string> environment;
        if (item.path) {
            environment["PATH"] = *item.path;
        }
        auto commands = runner(environment);
        EXPECT_EQ(commands->tool().path, item.tool);
        const Availability availability = commands->availability();
        EXPECT_EQ(availability.available, !item.tool.empty());
        // A reason is given exactly when the tool is unavailable.
        EXPECT_EQ(availability.reason.empty(), availability.available);
        if (item.tool.empty()) {
            // With no tool, run gives nullopt and start has nothing to launch.
            EXPECT_EQ(commands->run({"list"}, 10), std::nullopt);
            commands->start({"run", "Anything"}, 10); // nothing to start, nothing to wait for
        }
    }
}

TEST_F(ProcessCommandRunnerTest, AToolThatCannotBeExecutedGivesNothing) {
    const std::string path = folder.write("broken", "#!/nonexistent/interpreter\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    settings.set(settingsKeys::shortcutsTool, path);
    const auto commands = runner({});
    // The file exists and is executable, so the tool counts as available; the failure shows only
    // when it runs.
    EXPECT_TRUE(commands->availability().available);
    // The missing interpreter makes the exec fail, and run reports that as no result instead of a
    // status.
    EXPECT_EQ(commands->run({"list"}, 10), std::nullopt);
    EXPECT_THAT(Shortcuts(*commands).names(), IsEmpty());
}

} // namespace
} // namespace ostrel
