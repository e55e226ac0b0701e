#include "ui/MainLoopTurns.hpp"

#include "support/TestDeadline.hpp"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// Runs the main loop until work has run and the loop waited once more; false at the deadline.
bool runTurns(const std::function<void()>& work) {
    QEventLoop loop;
    bool done = false;
    QTimer::singleShot(0, [&] {
        work();
        // A second turn, after the loop has waited, ends the first for certain.
        QTimer::singleShot(20, [&] {
            done = true;
            loop.quit();
        });
    });
    QTimer::singleShot(test::testDeadlineMs(10s), &loop, &QEventLoop::quit);
    loop.exec();
    return done;
}

TEST(MainLoopTurnsTest, TheLongestTurnIsTheWorkThatHeldTheLoop) {
    MainLoopTurns meter;
    ASSERT_TRUE(runTurns([] { std::this_thread::sleep_for(40ms); }));
    EXPECT_GE(meter.longest(), 0.040);
    EXPECT_GE(meter.turns(), 1);

    // Short turns after a reset: the old long one is forgotten.
    meter.reset();
    ASSERT_TRUE(runTurns([] {}));
    EXPECT_LT(meter.longest(), 0.040);
    EXPECT_GE(meter.turns(), 1);
}

// Work cut into slices, each queued for the loop's next iteration: the loop never waits, yet it
// looks for input between slices, so each slice is a turn of its own.
TEST(MainLoopTurnsTest, WorkSlicedOverIterationsIsManyShortTurns) {
    MainLoopTurns meter;
    QEventLoop loop;
    int left = 5;
    std::function<void()> slice = [&] {
        std::this_thread::sleep_for(15ms);
        if (--left > 0) {
            QTimer::singleShot(0, slice);
        } else {
            // The loop waits once more, which ends the last slice's turn.
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
        }
    };
    QTimer::singleShot(0, slice);
    QTimer::singleShot(test::testDeadlineMs(10s), &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(left, 0);
    EXPECT_GE(meter.turns(), 5);
    EXPECT_LT(meter.longest(), 0.045);
}

TEST(MainLoopTurnsTest, TheLogNamesEachLongTurnOnTheSharedClock) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.filePath("turns.log").toStdString();
    ASSERT_EQ(setenv("OSTREL_TURN_LOG", path.c_str(), 1), 0);
    MainLoopTurns::logFromEnvironment();
    unsetenv("OSTREL_TURN_LOG");
    const double before = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(runTurns([] { std::this_thread::sleep_for(30ms); }));

    std::ifstream log(path);
    double ended = 0;
    double length = 0;
    std::vector<double> longOnes;
    while (log >> ended >> length) {
        EXPECT_GE(ended, before);
        EXPECT_GE(length, 1.0);
        if (length >= 30) longOnes.push_back(length);
    }
    EXPECT_EQ(longOnes.size(), 1u);
}

} // namespace
} // namespace ostrel::ui
