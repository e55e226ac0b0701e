#include "platform/ProcessTree.hpp"

#include "platform/OperationError.hpp"
#include "support/Processes.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::reaped;
using namespace std::chrono_literals;

// A shell script's program tree whose members write their pids into a temporary folder; anything
// a failed test left running is killed by those pids.
class ProcessTreeTest : public ::testing::Test {
protected:
    ~ProcessTreeTest() override {
        for (const char* file : {"program", "session"}) {
            if (const pid_t pid = written(file); pid > 0 && !reaped(pid)) {
                ::kill(pid, SIGKILL);
            }
        }
    }

    // Runs body under /bin/sh with "$D" the folder; $1 names a file to write the shell's pid to.
    ProcessTree start(const std::string& body, int output = -1) const {
        return ProcessTree("/bin/sh", {"-c", "D='" + folder.path().string() + "'; " + body}, output);
    }

    // "writes the shell's pid to NAME" in the script's words.
    static std::string writePid(const std::string& name) {
        return "echo $$ > \"$D/" + name + ".tmp\"; mv \"$D/" + name + ".tmp\" \"$D/" + name + "\"";
    }

    // A descendant in a session of its own that would outlive a process group's kill.
    static std::string escapingChild() {
        return "setsid sh -c '" + writePid("session") + "; exec sleep 1000' >/dev/null &";
    }

    // The pid written to file, waiting for it; -1 when it never came.
    pid_t pidIn(const std::string& file) const {
        if (!test::waitUntil([&] { return std::filesystem::exists(folder / file); })) {
            return -1;
        }
        return written(file);
    }

    pid_t written(const std::string& file) const {
        std::ifstream in(folder / file);
        pid_t pid = -1;
        in >> pid;
        return pid;
    }

    test::TempDir folder;
};

TEST_F(ProcessTreeTest, TheProgramsStatusComesWhileWhatItStartedRunsUntilTheTreeEnds) {
    ProcessTree tree = start("export D; " + escapingChild() + "\n" + writePid("program") + "; exit 3");
    const pid_t session = pidIn("session");
    ASSERT_GT(session, 0);
    EXPECT_EQ(tree.waitForProgram(std::chrono::steady_clock::now() + test::testDeadline(20s)), 3);
    EXPECT_FALSE(tree.finished()) << "the escaped descendant still runs";
    EXPECT_FALSE(reaped(session));

    tree.end();
    EXPECT_TRUE(tree.finished());
    EXPECT_TRUE(reaped(session)) << "killed and reaped before end() returns";
    EXPECT_EQ(tree.waitForProgram(std::chrono::steady_clock::now()), 3) << "the status stays";
}

TEST_F(ProcessTreeTest, TheReaperEndsTheTreeBeforeItGoesOnAPoliteSignal) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        std::filesystem::remove(folder / "program");
        std::filesystem::remove(folder / "session");
        ProcessTree tree = start("export D; " + escapingChild() + "\n" + writePid("program") + "; exec sleep 1000");
        const pid_t program = pidIn("program");
        const pid_t session = pidIn("session");
        ASSERT_GT(program, 0);
        ASSERT_GT(session, 0);
        const auto reaper = test::processState(program);
        ASSERT_TRUE(reaper.has_value());
        ASSERT_NE(reaper->parent, ::getpid()) << "the program is the reaper's child, not ours";

        ::kill(reaper->parent, signal);
        EXPECT_TRUE(test::waitUntil([&] { return tree.finished(); }));
        EXPECT_TRUE(reaped(program));
        EXPECT_TRUE(reaped(session));
        EXPECT_EQ(tree.waitForProgram(std::chrono::steady_clock::now()), 128 + SIGKILL);
    }
}

// The reaper is a fork of this process: a descriptor of ours that it or the program kept open
// would keep another child's pipe from ever seeing its end.
TEST_F(ProcessTreeTest, NeitherTheReaperNorTheProgramHoldsThisProcesssDescriptors) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int reading = ends[0];
    ProcessTree tree = start(writePid("program") + "; exec sleep 1000");
    ASSERT_GT(pidIn("program"), 0);

    ::close(ends[1]);
    const bool closed = test::waitUntil([&] {
        pollfd entry{reading, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
    });
    ::close(reading);
    EXPECT_TRUE(closed) << "the pipe's write end is still open somewhere";
}

// Reads fd until it holds want or the (scaled) limit passes; what it read.
std::string readUntil(int fd, const std::string& want) {
    std::string text;
    test::waitUntil([&] {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 0) == 1) {
            char buffer[256];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count > 0) {
                text.append(buffer, static_cast<std::size_t>(count));
            }
        }
        return text.find(want) != std::string::npos;
    });
    return text;
}

TEST_F(ProcessTreeTest, TheProgramGetsItsStreamsAndEnvironmentAndSignalsReachItsGroup) {
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    // A child in the program's group that does not catch SIGTERM; the program catches it.
    ProcessTree tree("/bin/sh",
                     {"-c", "read line; echo \"got $line $MARK ${HOME:-no home}\"; echo error >&2; "
                            "sleep 1000 & echo $! > '" + (folder / "child").string() + "'; "
                            "trap 'echo terminated; exit 4' TERM; echo waiting; wait"},
                     ProcessTree::Streams{input[0], output[1], output[1]},
                     std::vector<std::string>{"MARK=ours", "PATH=/usr/bin:/bin"});
    ::close(input[0]);
    ::close(output[1]);
    ASSERT_EQ(::write(input[1], "hello\n", 6), 6);
    ::close(input[1]);
    EXPECT_EQ(readUntil(output[0], "waiting\n"), "got hello ours no home\nerror\nwaiting\n");

    tree.signal(SIGTERM);
    EXPECT_EQ(readUntil(output[0], "terminated\n"), "terminated\n");
    EXPECT_EQ(tree.waitForProgram(std::chrono::steady_clock::now() + test::testDeadline(20s)), 4);
    ASSERT_TRUE(tree.waitStatus().has_value());
    EXPECT_TRUE(WIFEXITED(*tree.waitStatus()));
    EXPECT_TRUE(test::waitUntil([&] { return test::ended(written("child")); })) << "the group had it too";
    tree.signal(SIGKILL); // reaped: nothing to signal any more, and nothing breaks
    tree.end();
    ::close(output[0]);
}

TEST_F(ProcessTreeTest, AProgramEndedByASignalHasItInItsRawStatus) {
    ProcessTree tree = start(writePid("program") + "; exec sleep 1000");
    ASSERT_GT(pidIn("program"), 0);
    tree.signal(SIGKILL);
    EXPECT_EQ(tree.waitForProgram(std::chrono::steady_clock::now() + test::testDeadline(20s)), 128 + SIGKILL);
    ASSERT_TRUE(tree.waitStatus().has_value());
    EXPECT_TRUE(WIFSIGNALED(*tree.waitStatus()));
    EXPECT_EQ(WTERMSIG(*tree.waitStatus()), SIGKILL);
}

TEST_F(ProcessTreeTest, AProgramThatCannotBeExecutedThrowsAndLeavesNoReaper) {
    const std::string script = folder.write("broken", "#!/nonexistent/interpreter\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const auto before = test::childrenOfThisProcess();
    EXPECT_THROW(ProcessTree(script, {}, -1), OperationError);
    EXPECT_THROW(ProcessTree((folder / "missing").string(), {}, -1), OperationError);
    EXPECT_EQ(test::childrenOfThisProcess(), before);
}

// The reaper is a copy of this process made while other threads run; threads starting and ending
// meanwhile hold locks that the copy never sees released, and nothing the reaper does may need
// one. Under the sanitizers a reaper that did stalled about one start in a hundred.
TEST_F(ProcessTreeTest, StartsWhileOtherThreadsComeAndGoAllGetGoing) {
    std::atomic<bool> stopping = false;
    std::vector<std::thread> churn;
    for (int i = 0; i < 3; ++i) {
        churn.emplace_back([&stopping] {
            while (!stopping) {
                std::thread([] {}).join();
            }
        });
    }
    int started = 0;
    std::string failure;
    for (int i = 0; i < 200 && failure.empty(); ++i) {
        try {
            ProcessTree tree("/bin/true", {}, -1);
            EXPECT_EQ(tree.waitForProgram(std::chrono::steady_clock::now() + test::testDeadline(20s)), 0);
            ++started;
        } catch (const OperationError& error) {
            failure = error.what();
        }
    }
    stopping = true;
    for (std::thread& thread : churn) {
        thread.join();
    }
    EXPECT_EQ(started, 200) << failure;
}

} // namespace
} // namespace ostrel
