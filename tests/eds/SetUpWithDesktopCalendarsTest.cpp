// The set-up flow's calendar step over the real Evolution Data Server: a desktop calendar that holds
// classes is the student's at once, while a desktop whose only calendar is empty (as the
// "Personal" calendar of every new GNOME account is) makes the step ask where the classes are.

#include "EdsWorld.hpp"
#include "app/onboarding/Onboarding.hpp"
#include "app/onboarding/OnboardingScreen.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/linux/EdsEventStore.hpp"
#include "support/AppWorld.hpp"
#include "support/TestDeadline.hpp"
#include "support/TimetableFixture.hpp"

#include <gtest/gtest.h>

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
    eds->setTimetableEnabled(false);
    struct SwitchBack {
        test::EdsWorld* eds;
        ~SwitchBack() { eds->setTimetableEnabled(true); }
    } switchBack{eds};
    DesktopCalendars desktop;
    ASSERT_EQ(desktop.events->calendarTitles(), (std::vector<std::string>{"Personal", "Scratch"}))
        << "the birthdays made from the address book are no choice";

    Onboarding& onboarding = desktop.greeted();
    EXPECT_TRUE(desktop.world.model->calendarReadable()) << "readable, but nothing in it";
    EXPECT_FALSE(desktop.world.model->calendarHoldsClasses());
    EXPECT_FALSE(onboarding.isDone(Step::calendar));
    ASSERT_EQ(onboarding.step(), Step::calendar);
    EXPECT_FALSE(onboarding.waiting());
    const OnboardingScreen screen = OnboardingScreen::of(onboarding);
    EXPECT_EQ(screen.title, "Which calendar has your classes?");
    EXPECT_EQ(screen.text, "Ostrel can read Personal and Scratch, but there are no classes in them yet. Pick the "
                           "calendar your classes are in, or use Google Calendar.");
    EXPECT_EQ(screen.button, "Personal");
    ASSERT_TRUE(screen.second.has_value());
    EXPECT_EQ(screen.second->label, "Google Calendar");
    ASSERT_TRUE(screen.alternative.has_value());
    EXPECT_EQ(screen.alternative->label, "My classes are in Scratch");
    EXPECT_FALSE(screen.returnPresses);

    // The student says the classes go in Scratch: kept, and the flow moves on.
    screen.alternative->action();
    EXPECT_EQ(desktop.world.settings.text(settingsKeys::classCalendar), "Scratch");
    EXPECT_TRUE(onboarding.isDone(Step::calendar));
    EXPECT_EQ(onboarding.step(), Step::location);
}

} // namespace
} // namespace ostrel
