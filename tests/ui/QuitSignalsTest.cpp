/*
 * Checks QuitSignals, which turns SIGINT, SIGTERM and SIGHUP raised in the process into calls of a
 * callback made later on the main loop rather than inside the signal's delivery. Each case builds
 * a reader, raises its signals, and runs the loop until every one has come through. Other tests
 * check that the reader blocks SIGINT and SIGTERM while it lives and puts back the mask it found.
 * They also check that QuitSignals::block() called first reaches threads started afterwards and
 * stays after a reader is destroyed.
 */
#include "ui/QuitSignals.hpp"

#include "support/TestDeadline.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <csignal>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using ::testing::UnorderedElementsAreArray;

// raise() sends to this thread, which QuitSignals blocks the signals in, so another thread of the
// test program never takes them.
TEST(QuitSignals, QuitSignalsReachTheCallbackOnTheMainLoop) {
    struct Case {
        const char* name;
        std::vector<int> raised;
    };
    const Case cases[] = {
        {"interrupt", {SIGINT}},
        {"terminate", {SIGTERM}},
        {"hang-up", {SIGHUP}},
        {"both before the loop runs", {SIGTERM, SIGINT}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<int> received;
        bool onLoop = true;
        // A reader per case, destroyed at the end of the iteration, so each case starts from the
        // mask the one before left.
        QuitSignals quit([&](int signal) {
            received.push_back(signal);
            onLoop = onLoop && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        for (int signal : test.raised) {
            ASSERT_EQ(std::raise(signal), 0);
        }
        EXPECT_TRUE(received.empty()) << "the callback ran inside the signal's delivery";
        // Waits for as many signals as were raised; the order is left free, since two signals both
        // pending before the loop runs may be read either way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= test.raised.size(); },
                                    test::testDeadlineMs(std::chrono::seconds(20))));
        EXPECT_THAT(received, UnorderedElementsAreArray(test.raised));
        EXPECT_TRUE(onLoop);
    }
}

TEST(QuitSignals, DestructionPutsBackTheSignalMask) {
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    // SIGTERM must start unblocked, or finding it unblocked afterwards would prove nothing.
    ASSERT_EQ(sigismember(&before, SIGTERM), 0);
    {
        QuitSignals quit([](int) {});
        sigset_t during;
        ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &during), 0);
        EXPECT_EQ(sigismember(&during, SIGTERM), 1);
        EXPECT_EQ(sigismember(&during, SIGINT), 1);
    }
    sigset_t after;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    EXPECT_EQ(sigismember(&after, SIGTERM), 0);
    EXPECT_EQ(sigismember(&after, SIGINT), 0);
}

TEST(QuitSignals, BlockingFirstCoversTheThreadsStartedAfterAndOutlivesTheReader) {
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    // Blocks in this thread before any thread is started, so the new thread below inherits the
    // mask.
    QuitSignals::block();
    bool threadBlocksBoth = false;
    std::thread([&] {
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        threadBlocksBoth = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
    }).join();
    EXPECT_TRUE(threadBlocksBoth);
    {
        QuitSignals quit([](int) {});
    }
    sigset_t after;
    // Puts back the mask saved before block() and reads the one the reader left, which must still
    // block SIGTERM.
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, &after), 0); // the rest of the tests as before
    EXPECT_EQ(sigismember(&after, SIGTERM), 1) << "the reader unblocked what block() had blocked";
}

} // namespace
} // namespace ostrel::ui
