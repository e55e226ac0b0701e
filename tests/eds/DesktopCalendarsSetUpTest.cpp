// The set-up flow's calendar step over the real Evolution Data Server: a desktop calendar that holds
// classes is the student's at once, while a desktop whose only calendar is empty (as the
// "Personal" calendar of every new GNOME account is) makes the step ask where the classes are.
//
// The second test restarts the source registry; a store made in a process whose own calendar
// client (ScratchCalendar of EdsEventStoreTest) ran before may not see the registry come back, so
// in a single-process run these come first (ctest runs each test in a process of its own).

#include "EdsWorld.hpp"
#include "app/onboarding/Onboarding.hpp"
#include "app/onboarding/OnboardingScreen.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/linux/eds/EdsEventStore.hpp"
#include "support/AppWorld.hpp"
#include "support/TestDeadline.hpp"
#include "support/TimetableFixture.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Step = Onboarding::Step;

// The app model in the timetable's weeks, its calendars EDS's, everything else simulated.
struct DesktopCalendars {
    DesktopCalendars() : world(MachineState::withOwnApp(), test::timetableFrom() + 3 * 86'400) {
        events = std::make_unique<EdsEventStore>(test::timetableZone);
        events->waitForFirstAnswer(test::testDeadline(std::chrono::seconds(10)));
        world.roles.emplace(test::withRoles(world.platform, world.platform.location, *events));
        world.adjust = [](AppModel::Services& services) { services.google.clientID = "client"; };
        world.machine.setTrusted(false);
    }

    void make() {
        world.make();
        world.time.settle();
    }
    ~DesktopCalendars() {
        world.model.reset();
        world.time.settle();
        events.reset();
    }

    // The flow past the greeting once the desktop's calendars were read into the store.
    Onboarding& greeted() {
        world.model->refresh();
        world.time.settle();
        Onboarding& onboarding = world.model->onboarding();
        onboarding.perform(); // welcome
        return onboarding;
    }

    test::AppWorld world;
    std::unique_ptr<EdsEventStore> events;
};

TEST(SetUpWithDesktopCalendars, ACalendarWithClassesIsTheStudentsAtOnce) {
    if (test::EdsWorld::current() == nullptr) {
        GTEST_SKIP() << "Evolution Data Server is not installed";
    }
    DesktopCalendars desktop;
    ASSERT_TRUE(test::EdsWorld::current()->waitUntilOpen(*desktop.events));
    desktop.make();
    Onboarding& onboarding = desktop.greeted();
    EXPECT_TRUE(desktop.world.model->calendarReadable());
    EXPECT_TRUE(desktop.world.model->calendarHoldsClasses());
    EXPECT_TRUE(onboarding.isDone(Step::calendar));
    EXPECT_EQ(onboarding.step(), Step::location) << "nothing to ask: the timetable is there";
}

TEST(SetUpWithDesktopCalendars, OnlyAnEmptyCalendarMakesTheStepAskWhereTheClassesAre) {
    test::EdsWorld* eds = test::EdsWorld::current();
    if (eds == nullptr) {
        GTEST_SKIP() << "Evolution Data Server is not installed";
    }
    // Left: EDS's own empty "Personal" calendar, as a new account has it, and the empty "Scratch".
    // The store is there before, and follows the registry as it goes and comes back.
    DesktopCalendars desktop;
    eds->setTimetableEnabled(false);
    struct SwitchBack {
        test::EdsWorld* eds;
        ~SwitchBack() { eds->setTimetableEnabled(true); }
    } switchBack{eds};
    // The restarted registry open, and EDS's own "Personal" among the calendars once it is connected.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const std::vector<std::string> titles = desktop.events->calendarTitles();
            return desktop.events->availability().available &&
                   std::find(titles.begin(), titles.end(), "Personal") != titles.end() &&
                   std::find(titles.begin(), titles.end(), "Timetable") == titles.end();
        },
        test::testDeadline(std::chrono::seconds(20))))
        << desktop.events->availability().reason;
    const std::vector<std::string> titles = desktop.events->calendarTitles();
    for (const char* absent : {"Timetable", "Birthdays & Anniversaries"}) {
        EXPECT_EQ(std::find(titles.begin(), titles.end(), absent), titles.end())
            << absent << ": switched off, or made from the address book's birthdays";
    }

    desktop.make();
    Onboarding& onboarding = desktop.greeted();
    EXPECT_TRUE(desktop.world.model->calendarReadable()) << "readable, but nothing in it";
    EXPECT_FALSE(desktop.world.model->calendarHoldsClasses());
    EXPECT_FALSE(onboarding.isDone(Step::calendar));
    ASSERT_EQ(onboarding.step(), Step::calendar);
    EXPECT_FALSE(onboarding.waiting());
    const OnboardingScreen screen = OnboardingScreen::of(onboarding);
    EXPECT_EQ(screen.title, "Which calendar has your classes?");
    EXPECT_EQ(screen.text.rfind("Ostrel can read ", 0), 0U) << screen.text;
    EXPECT_NE(screen.text.find("Personal"), std::string::npos) << screen.text;
    EXPECT_NE(screen.text.find(", but there are no classes in "), std::string::npos) << screen.text;
    EXPECT_EQ(screen.button, titles.front());
    ASSERT_TRUE(screen.second.has_value());
    EXPECT_EQ(screen.second->label, "Google Calendar");
    EXPECT_FALSE(screen.returnPresses);

    // The student says the classes go in the first: kept, and the flow moves on.
    onboarding.perform();
    EXPECT_EQ(desktop.world.settings.text(settingsKeys::classCalendar), titles.front());
    EXPECT_TRUE(onboarding.isDone(Step::calendar));
    EXPECT_EQ(onboarding.step(), Step::location);
}

} // namespace
} // namespace ostrel
