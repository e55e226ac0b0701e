/*
 * Runs real /bin/sh scripts through ChildProcess and checks the result that wait returns. The
 * cases cover the kept head and tail of the output with a count of bytes dropped between them,
 * output handed on chunk by chunk, input the child never reads, ending the process group at the
 * run limit, and a program that cannot be started.
 */
#include "platform/ChildProcess.hpp"

#include "platform/OperationError.hpp"
#include "support/TestDeadline.hpp"

#include <chrono>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// Builds options that run the script under /bin/sh -c, bounding each run by
// testDeadlineSeconds(20s).
ChildProcess::Options shell(const std::string& script) {
    ChildProcess::Options options;
    options.program = "/bin/sh";
    options.arguments = {"-c", script};
    options.limits.run = test::testDeadlineSeconds(20s);
    return options;
}

TEST(ChildProcessTest, TheOutputKeepsItsHeadAndTailWhileEveryChunkIsHandedOn) {
    struct Case {
        std::string printed;
        std::size_t head;
        std::size_t tail;
        std::string kept;
        std::size_t dropped;
    };
    // With ten bytes printed and four kept at each end, bytes 4 and 5 are dropped: the output is
    // 0123 plus 6789 and dropped is 2. When head plus tail covers everything, nothing is dropped;
    // a zero head or tail keeps only the other end.
    const Case cases[] = {
        {"0123456789", 4, 4, "01236789", 2},
        {"01234567", 4, 4, "01234567", 0},
        {"012", 4, 4, "012", 0},
        {"0123456789", 0, 3, "789", 7},
        {"0123456789", 3, 0, "012", 7},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.printed + " " + std::to_string(item.head) + "+" + std::to_string(item.tail));
        ChildProcess::Options options = shell("printf '" + item.printed + "'");
        options.keepHead = item.head;
        options.keepTail = item.tail;
        std::string handed;
        // onOutput sees every byte in order, whatever the head and tail keep.
        options.onOutput = [&](std::string_view chunk) { handed.append(chunk); };
        const auto result = ChildProcess(std::move(options)).wait();
        EXPECT_EQ(result.output, item.kept);
        EXPECT_EQ(result.dropped, item.dropped);
        EXPECT_EQ(handed, item.printed);
        EXPECT_EQ(result.status(), 0);
    }

    // Megabytes through a small buffer, and both streams in one pipe.
    ChildProcess::Options options = shell("echo first; head -c 3000000 /dev/zero | tr '\\0' x; echo last >&2");
    options.keepHead = 6;
    options.keepTail = 5;
    const auto result = ChildProcess(std::move(options)).wait();
    EXPECT_EQ(result.output, "first\nlast\n");
    EXPECT_EQ(result.dropped, 3000000u);
}

TEST(ChildProcessTest, InputThatIsNotReadIsDroppedQuietly) {
    // 4 MiB is far more than a pipe holds: the writer meets EPIPE, never SIGPIPE.
    ChildProcess::Options options = shell("head -c 5; echo; exit 3");
    // The script reads five bytes and exits 3 while most of the input is still unwritten; the
    // result still carries that exit status and no timeout.
    options.input = std::string(4 << 20, 'i');
    const auto result = ChildProcess(std::move(options)).wait();
    EXPECT_EQ(result.output, "iiiii\n");
    EXPECT_EQ(result.status(), 3);
    EXPECT_FALSE(result.timedOut);
}

TEST(ChildProcessTest, AtTheLimitTheGroupIsAskedToEndThenKilled) {
    struct Case {
        const char* name;
        std::string script;
        int signal;
    };
    const Case cases[] = {
        {"ends on SIGTERM", "echo started; exec sleep 1000", SIGTERM},
        {"ignores SIGTERM", "trap '' TERM; echo started; while :; do sleep 1; done", SIGKILL},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ChildProcess::Options options = shell(item.script);
        // Time enough to start and set its trap, however loaded the machine.
        options.limits = {test::testDeadlineSeconds(1s), 0.3, 2};
        const auto result = ChildProcess(std::move(options)).wait();
        EXPECT_TRUE(result.timedOut);
        EXPECT_FALSE(result.stopped);
        EXPECT_EQ(result.signal(), item.signal);
        EXPECT_EQ(result.output, "started\n");
    }
}

TEST(ChildProcessTest, AProgramThatCannotStartThrows) {
    ChildProcess::Options options;
    options.program = "/nonexistent/program";
    // Failure to start surfaces from the constructor itself, before any wait.
    EXPECT_THROW(ChildProcess{std::move(options)}, OperationError);
}

} // namespace
} // namespace ostrel
