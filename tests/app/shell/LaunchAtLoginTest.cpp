// The launch-at-login mirror over the simulated machine's login items: every set() acts and re-reads,
// the failure's sentence stays until the next success, and observers hear only of real changes.

#include "app/shell/LaunchAtLogin.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using LoginProperty = LaunchAtLogin::Property;
// This app's own login item, looked for in the simulated machine's list.
const std::string ownID = "org.ostrel.Ostrel";

// Each test gets a fresh simulated machine. The heard vector records, in order, every property the
// mirror reports to its observers.
class LaunchAtLoginTest : public ::testing::Test {
protected:
    SimulatedMachine machine;
    std::vector<LoginProperty> heard;

    // Tests keep the returned subscription in a local for the whole of each check.
    Subscription listen(LaunchAtLogin& launch) {
        return launch.observe([this](LoginProperty property) { heard.push_back(property); });
    }
};

TEST_F(LaunchAtLoginTest, EverySetCallsTheRoleAndReReadsButOnlyAChangeIsHeard) {
    struct Case {
        const char* name;
        bool listed;
        bool on;
        LoginItemStatus status;
        std::vector<LoginProperty> heard;
    };
    const std::vector<Case> cases = {
        {"on when on", true, true, LoginItemStatus::enabled, {}},
        {"off when off", false, false, LoginItemStatus::notRegistered, {}},
        {"on when off", false, true, LoginItemStatus::enabled, {LoginProperty::status}},
        {"off when on", true, false, LoginItemStatus::notRegistered, {LoginProperty::status}},
    };
    // Each case first removes the item and adds it back only when it should be listed, so the
    // previous case leaves nothing behind. Call counts and heard changes are then reset so they
    // belong to this case alone.
    for (const Case& c : cases) {
        machine.removeLoginItem(ownID);
        if (c.listed) {
            machine.addLoginItem(ownID);
        }
        machine.resetCalls();
        heard.clear();
        // A new mirror per case reads the status once on construction. That read is the first of
        // the two status reads counted below.
        LaunchAtLogin launch(machine.loginItems());
        const auto subscription = listen(launch);

        launch.set(c.on);

        EXPECT_EQ(launch.status(), c.status) << c.name;
        EXPECT_EQ(launch.lastError(), std::nullopt) << c.name;
        EXPECT_EQ(heard, c.heard) << c.name;
        // Register or unregister is called exactly once even when the item is already in the
        // wanted state, as in "on when on".
        EXPECT_EQ(machine.calls(c.on ? "registerLoginItem" : "unregisterLoginItem"), 1) << c.name;
        EXPECT_EQ(machine.calls(c.on ? "unregisterLoginItem" : "registerLoginItem"), 0) << c.name;
        EXPECT_EQ(machine.calls("loginItemStatus"), 2) << c.name << ": read when made and after the call";
        const auto& listed = machine.state().loginItems;
        EXPECT_EQ(std::ranges::count(listed, ownID), c.on ? 1 : 0) << c.name;
    }
}

TEST_F(LaunchAtLoginTest, TheReReadShowsAChangeMadeElsewhere) {
    LaunchAtLogin launch(machine.loginItems());
    const auto subscription = listen(launch);
    machine.addLoginItem(ownID); // the user's settings tool, behind the mirror's back
    machine.failCalls("unregisterLoginItem", 1);

    // The unregister fails, and the re-read after it finds the item that was added behind the
    // mirror's back. So the error is recorded and heard first, then the status change from
    // notRegistered to enabled.
    launch.set(false);

    EXPECT_EQ(launch.status(), LoginItemStatus::enabled) << "the failed removal left it listed";
    EXPECT_TRUE(launch.lastError().has_value());
    EXPECT_EQ(heard, (std::vector<LoginProperty>{LoginProperty::lastError, LoginProperty::status}));
}

TEST_F(LaunchAtLoginTest, ASuccessAfterAFailureClearsTheError) {
    LaunchAtLogin launch(machine.loginItems());
    const auto subscription = listen(launch);
    machine.failCalls("registerLoginItem", 1);

    launch.set(true);
    // The failed register leaves the status unchanged, so only lastError is heard.
    EXPECT_EQ(launch.status(), LoginItemStatus::notRegistered);
    ASSERT_TRUE(launch.lastError().has_value());
    EXPECT_FALSE(launch.lastError()->empty());
    EXPECT_EQ(heard, std::vector<LoginProperty>{LoginProperty::lastError});

    heard.clear();
    // The success both clears the error and changes the status, and they are heard in the same
    // order as after a failure: lastError, then status.
    launch.set(true);
    EXPECT_EQ(launch.status(), LoginItemStatus::enabled);
    EXPECT_EQ(launch.lastError(), std::nullopt);
    EXPECT_EQ(heard, (std::vector<LoginProperty>{LoginProperty::lastError, LoginProperty::status}));

    heard.clear();
    launch.set(true);
    EXPECT_TRUE(heard.empty()) << "the same result again is no change";
}

TEST_F(LaunchAtLoginTest, AFailedStatusReadMirrorsNotRegistered) {
    machine.addLoginItem(ownID);
    LaunchAtLogin launch(machine.loginItems());
    ASSERT_EQ(launch.status(), LoginItemStatus::enabled);
    machine.failCalls("loginItemStatus", 1);

    // The register succeeds but the re-read fails. status() then shows notRegistered while
    // current() still answers enabled, and no error is recorded.
    launch.set(true);

    EXPECT_EQ(launch.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(launch.lastError(), std::nullopt) << "the registration itself went through";
    EXPECT_EQ(launch.current(), LoginItemStatus::enabled);
}

TEST_F(LaunchAtLoginTest, WithoutTheRoleItIsNotFoundAndSetOnlyReportsWhy) {
    machine.addLoginItem(ownID);
    // With the role unavailable, the status is notFound from construction even though the item is
    // listed. set() then reports a fixed sentence, calls neither register nor unregister, and
    // leaves the list as it was.
    machine.setAvailability("loginItems", Availability::no("no autostart on this desktop"));
    LaunchAtLogin launch(machine.loginItems());
    EXPECT_EQ(launch.status(), LoginItemStatus::notFound);

    for (const bool on : {true, false}) {
        launch.set(on);
        EXPECT_EQ(launch.status(), LoginItemStatus::notFound);
        EXPECT_EQ(launch.lastError(), "Starting at login isn't available on this desktop.");
    }
    EXPECT_EQ(machine.calls("registerLoginItem") + machine.calls("unregisterLoginItem"), 0);
    EXPECT_EQ(machine.state().loginItems, std::vector<std::string>{ownID});

    // Once the role is available again, set(false) acts: it unregisters, the status becomes
    // notRegistered and the error is cleared.
    machine.setAvailability("loginItems", Availability::yes());
    launch.set(false);
    EXPECT_EQ(launch.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(launch.lastError(), std::nullopt);
}

TEST_F(LaunchAtLoginTest, AMachineWithoutItsOwnAppHasNothingToRegister) {
    // Only the login item is put into this machine's state. The mirror reports notFound from the
    // start, and set(true) records an error while the status stays notFound.
    MachineState state;
    state.loginItems = {ownID};
    SimulatedMachine bare(state);
    LaunchAtLogin launch(bare.loginItems());
    EXPECT_EQ(launch.status(), LoginItemStatus::notFound);

    launch.set(true);
    EXPECT_EQ(launch.status(), LoginItemStatus::notFound);
    EXPECT_TRUE(launch.lastError().has_value());
}

} // namespace
} // namespace ostrel
