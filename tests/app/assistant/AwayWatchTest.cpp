// The away watch over the simulated machine in virtual time: when it reads the idle time, when the
// user counts as away, and that only the next input brings them back.

#include "app/assistant/AwayWatch.hpp"

#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// The while in seconds: the user counts as away once the idle time reaches it.
constexpr double after = 60.0;

class AwayWatchTest : public ::testing::Test {
protected:
    // Idle starts at zero, so the watch begins with the user present; the callback records each
    // change as "away" or "back" so tests can compare the exact sequence.
    AwayWatchTest() {
        machine.setIdle(0);
        watch = std::make_unique<AwayWatch>(machine.activity(), main, after, [this](bool away) {
            told.push_back(away ? "away" : "back");
        });
    }

    // Counts the idleSeconds queries on the simulated machine; tests use it to show when the watch
    // polls and when it stops.
    int reads() const { return machine.calls("idleSeconds"); }

    VirtualTime time;
    Executor& main = time.makeExecutor("main");
    SimulatedMachine machine{MachineState{}, &time};
    std::vector<std::string> told;
    std::unique_ptr<AwayWatch> watch;
};

TEST_F(AwayWatchTest, AwayOnceTheIdleTimeReachesTheWhileThenNothingIsReadUntilTheNextInput) {
    watch->start();
    EXPECT_EQ(reads(), 1) << "read as it starts";
    time.advance(after - 1);
    EXPECT_EQ(reads(), 1) << "the while cannot have run out before it ends";
    EXPECT_FALSE(watch->away());

    // An idle time equal to the while is already away; it does not have to be exceeded.
    machine.setIdle(after);
    time.advance(1);
    EXPECT_TRUE(watch->away());
    EXPECT_EQ(told, std::vector<std::string>{"away"});
    const int whenAway = reads();
    EXPECT_EQ(time.pending(), 0u) << "nothing is due while the user is away";

    time.advance(3600);
    EXPECT_EQ(reads(), whenAway) << "an hour away without a single read";
    machine.setIdle(4000); // the idle time only grows: no input
    time.settle();
    EXPECT_TRUE(watch->away());

    machine.setIdle(0); // a key
    time.settle();
    EXPECT_FALSE(watch->away());
    EXPECT_EQ(told, (std::vector<std::string>{"away", "back"}));
    // After the return, the next read is scheduled a whole while later: 59 seconds bring no read
    // and the 60th brings one.
    time.advance(after - 1);
    EXPECT_EQ(reads(), whenAway) << "the next read comes a whole while after the input";
    time.advance(1);
    EXPECT_EQ(reads(), whenAway + 1);
}

TEST_F(AwayWatchTest, AnIdleTimeShortOfTheWhileIsReadAgainWhenTheRestOfTheWhileHasPassed) {
    struct Case {
        const char* name;
        std::optional<double> idle; // at the first read
        double nextReadIn;
    };
    // Each case gives the delay to the second read, which is the rest of the while: idle 20 gives
    // a read 40 seconds later. An unknown idle time counts as just touched, and a remainder of
    // 0.25 seconds still waits 1 second.
    const std::vector<Case> cases = {
        {"just touched", 0.0, after},
        {"twenty seconds", 20.0, after - 20},
        {"a fraction short", after - 0.25, 1.0}, // never a string of reads a moment apart
        {"the system cannot say", std::nullopt, after},
    };
    for (const Case& c : cases) {
        // Each case uses its own watch with no callback, and stop() must leave nothing scheduled
        // so the cases cannot disturb one another.
        AwayWatch subject(machine.activity(), main, after, nullptr);
        machine.setIdle(c.idle);
        const int before = reads();
        subject.start();
        EXPECT_FALSE(subject.away()) << c.name;
        // Stopping 0.01 seconds short of the due time shows the read does not come early; the last
        // 0.01 brings it.
        time.advance(c.nextReadIn - 0.01);
        EXPECT_EQ(reads(), before + 1) << c.name;
        time.advance(0.01);
        EXPECT_EQ(reads(), before + 2) << c.name;
        subject.stop();
        EXPECT_EQ(time.pending(), 0u) << c.name;
    }
}

TEST_F(AwayWatchTest, WithoutAWayToHearTheNextInputTheUserIsNeverAway) {
    // With activity unavailable, even an idle time of ten whiles never makes the user away.
    machine.setAvailability("activity", Availability::no("no idle time here"));
    machine.setIdle(10 * after);
    watch->start();
    time.advance(10 * after);
    EXPECT_FALSE(watch->away());
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(time.pending(), 0u) << "nor does it keep asking";
}

TEST_F(AwayWatchTest, StoppingCountsTheUserAsHereAndDropsTheWatch) {
    // An idle time equal to the while at start makes the very first read report away at once.
    machine.setIdle(after);
    watch->start();
    EXPECT_TRUE(watch->away());
    watch->stop();
    EXPECT_FALSE(watch->away());
    EXPECT_EQ(told, (std::vector<std::string>{"away", "back"}));
    machine.setIdle(0);
    time.advance(10 * after);
    EXPECT_EQ(told, (std::vector<std::string>{"away", "back"})) << "no watch or read is left behind";

    // Started again while the user is away, it says so at once; gone, it tells nothing more.
    machine.setIdle(after);
    watch->start();
    EXPECT_EQ(told.back(), "away");
    // Destroying the watch drops its pending work, so going back to idle 0 brings no fourth
    // report: told keeps away, back and away.
    watch.reset();
    machine.setIdle(0);
    time.settle();
    EXPECT_EQ(told.size(), 3u);
}

} // namespace
} // namespace ostrel
