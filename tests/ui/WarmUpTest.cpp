#include "ui/WarmUp.hpp"

#include "support/TestDeadline.hpp"
#include "ui/MainLoopTurns.hpp"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// Runs a real main loop (one that waits between turns, as the application's does) until the queue
// has run every step; false at the deadline.
bool runUntilDone(WarmUp& queue) {
    QEventLoop loop;
    QObject::connect(&queue, &WarmUp::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(test::testDeadlineMs(10s), &loop, [&] { loop.exit(1); });
    return loop.exec() == 0 && queue.done();
}

// The queue's steps run after the call that queued them, in order, each on a turn of the loop of
// its own: between two steps the loop waits, so no turn holds more than one step.
TEST(WarmUpTest, EachStepRunsOnATurnOfItsOwnInOrder) {
    WarmUp queue;
    QSignalSpy finished(&queue, &WarmUp::finished);
    MainLoopTurns meter;
    std::vector<int> ran;
    std::vector<int> turnOfStep;
    for (int step = 0; step < 4; ++step) {
        queue.add([&, step] {
            ran.push_back(step);
            turnOfStep.push_back(meter.turns());
        });
    }
    EXPECT_TRUE(ran.empty()) << "queuing runs nothing";
    EXPECT_FALSE(queue.done());
    EXPECT_EQ(queue.pending(), 4u);

    ASSERT_TRUE(runUntilDone(queue));
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
    for (std::size_t i = 1; i < turnOfStep.size(); ++i) {
        EXPECT_GT(turnOfStep[i], turnOfStep[i - 1]) << "step " << i << " ran in the turn of the step before";
    }
    EXPECT_EQ(finished.count(), 1);

    // A step queued after the queue ran dry starts it again.
    queue.add([&] { ran.push_back(4); });
    ASSERT_TRUE(runUntilDone(queue));
    EXPECT_EQ(ran.back(), 4);
    EXPECT_EQ(finished.count(), 2);
}

// The application's queue belongs to the application object: the same one for every caller.
TEST(WarmUpTest, TheSharedQueueIsOneForTheApplication) {
    WarmUp& queue = WarmUp::shared();
    EXPECT_EQ(&queue, &WarmUp::shared());
    EXPECT_EQ(queue.parent(), QCoreApplication::instance());
}

} // namespace
} // namespace ostrel::ui
