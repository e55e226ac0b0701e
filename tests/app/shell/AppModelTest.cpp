/*
 * Drives AppModel end to end against a simulated machine, virtual time and a recording window
 * surface, all supplied by test::AppWorld. Each test builds a World, calls make() to create the
 * model, then runs posted main and worker work with settle() or advance() before checking the
 * model's properties, the window calls it made and the properties it notified. Store failures (a
 * blocked path, a damaged file, a full disk) are covered alongside the opened store, and several
 * tests pin down how refresh splits its work: statuses read at once, and a store read on the
 * worker whose results land later on main. A LoginItems wrapper records which executor each status
 * read ran on, so a test can assert that the start reads it on the worker.
 */
#include "app/assistant/NuvoMood.hpp"
#include "app/assistant/NuvoTalk.hpp"
#include "app/onboarding/Onboarding.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/RecordedWindows.hpp"
#include "core/learning/ContextKey.hpp"
#include "core/observations/EventStartPayload.hpp"
#include "core/routines/Cue.hpp"
#include "core/store/Store.hpp"
#include "platform/OperationError.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/ClassHistory.hpp"
#include "support/Items.hpp"
#include "support/LogCapture.hpp"
#include "support/Printers.hpp"
#include "support/RecordingSurface.hpp"
#include "support/SmallDisk.hpp"
#include "support/TempDir.hpp"
#include "support/AppWorld.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Step = Onboarding::Step;
using Property = AppModel::Property;

// The date the model is expected to store under "firstLaunch"; the first test reads it back after
// make() and a settle, so it has to match the instant the world's virtual clock starts at.
constexpr Date firstLaunch = 1'757'916'000; // Mon 15 Sep 2025 06:00 UTC
// The app id the world treats as this application; adding or removing it as a login item is how
// tests flip the launch-at-login step.
const std::string& ownApp = test::AppWorld::ownApp;

using World = test::AppWorld;

// The machine's login items, noting the executor each status read ran on.
class WatchedLoginItems final : public LoginItems {
public:
    // Both references are kept, not copied, so the wrapped items and the runtime must outlive this
    // wrapper.
    WatchedLoginItems(LoginItems& inner, Runtime& runtime) : inner_(inner), runtime_(runtime) {}

    Availability availability() const override { return inner_.availability(); }
    // The worker is checked before main, and a read on neither executor is labelled "test",
    // meaning a direct call from the test body. The label is pushed before the inner read, so
    // every call is recorded in call order.
    LoginItemStatus status() const override {
        reads.push_back(runtime_.worker().isCurrent() ? "worker" : runtime_.main().isCurrent() ? "main" : "test");
        return inner_.status();
    }
    void registerApp() override { inner_.registerApp(); }
    void unregisterApp() override { inner_.unregisterApp(); }

    // Mutable because status() is const but still has to append to it; tests compare the whole
    // vector, so its order matters.
    mutable std::vector<std::string> reads;

private:
    LoginItems& inner_;
    Runtime& runtime_;
};

using test::withChrome;

// Windows watched, the calendar readable, the location always allowed, starting at login.
void everyStepButTheBrowserDone(SimulatedMachine& machine) {
    // Trust covers both the window watching and the documents step; with calendar, location and
    // the login item also set, only the browser step is left open.
    machine.setTrusted(true);
    machine.setPermission("calendar", MachineState::Permission::granted);
    machine.setLocationAuthorization(MachineState::LocationAuthorization::always);
    machine.addLoginItem(ownApp);
}

// The blocked URL makes the store fail to open; the rest of the model must still work from machine
// state alone.
TEST(AppModelTest, FailedStoreBuildsNothingButStillRefreshesAndRecordsTheFirstLaunch) {
    World world(withChrome());
    world.machine.setTrusted(true);
    world.machine.setPermission("calendar", MachineState::Permission::granted);
    world.machine.setLocationAuthorization(MachineState::LocationAuthorization::always);
    AppModel& model = world.make(world.blockedURL());
    world.time.settle();
    // A lock and unlock with no store must reach no window: with no store the model does not watch
    // unlocks.
    world.machine.lock();
    world.machine.unlock();
    world.time.settle();

    ASSERT_TRUE(model.storeError().has_value());
    EXPECT_FALSE(model.storeError()->empty());
    EXPECT_EQ(model.store(), nullptr);
    EXPECT_EQ(model.autopilot(), nullptr);
    EXPECT_EQ(model.talk(), nullptr);
    EXPECT_EQ(model.nuvo(), nullptr);
    EXPECT_FALSE(model.watchingUnlocks());
    EXPECT_TRUE(world.windows.calls().empty()); // no onboarding or reminder, at launch or unlock
    // The first launch is recorded in settings even though nothing was stored.
    EXPECT_EQ(world.settings.date("firstLaunch"), firstLaunch);

    EXPECT_EQ(model.observationsToday(), 0);
    EXPECT_EQ(model.calendarSeries(), 0);
    EXPECT_FALSE(model.googleConnected());
    EXPECT_FALSE(model.calendarReadable()); // even with calendar access: no observer reads it
    EXPECT_FALSE(model.nextUp().has_value());
    EXPECT_FALSE(model.locationAuthorized());
    EXPECT_FALSE(model.locationUndetermined());
    EXPECT_TRUE(model.followedBrowsers().empty());
    EXPECT_TRUE(model.unfollowedBrowsers().empty());
    EXPECT_TRUE(model.watchingWindows());
    // calendar, location and browser (a Chromium default with no observer) are open; documents
    // is done (trusted), login not enabled.
    EXPECT_EQ(model.setupRemaining(), 4);
    // Adding the login item and refreshing drops the count from 4 to 3, so refresh reads the login
    // item even with no store.
    world.machine.addLoginItem(ownApp);
    model.refresh();
    EXPECT_EQ(model.setupRemaining(), 3);
}

TEST(AppModelTest, ADamagedStoreIsSetAsideAndTheLogHoldsItsPathAndSQLitesWords) {
    World world;
    const std::filesystem::path folder = world.dir / "data" / "Quev";
    std::filesystem::create_directories(folder);
    // 4096 bytes of 'x' cannot be an SQLite header, so the open fails with SQLite's "file is not a
    // database" message.
    std::ofstream(folder / "quev.sqlite") << std::string(4096, 'x');
    test::LogCapture logs;

    AppModel& model = world.make();

    EXPECT_EQ(model.store(), nullptr);
    // The damaged file is not deleted: it is renamed beside itself with the suffix ".damaged-1",
    // and the problem names that new path.
    EXPECT_EQ(model.storeProblem(), (StoreProblem{StoreProblem::Kind::damaged, folder / "quev.sqlite.damaged-1"}));
    std::vector<std::string> errors;
    for (const LogEntry& entry : logs.entries()) {
        if (entry.level == LogLevel::error) {
            errors.push_back(entry.message);
        }
    }
    // Exactly one error is logged for the damaged file, and it must carry both the original path
    // and SQLite's own words.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find((folder / "quev.sqlite").string()), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("file is not a database"), std::string::npos) << errors[0];

    // The next start begins a new file.
    world.model.reset();
    AppModel& again = world.make();
    EXPECT_NE(again.store(), nullptr);
    EXPECT_EQ(again.storeProblem(), std::nullopt);
}

// No store could be made on a full disk: once space is back it opens without a restart, and the
// rest of the system starts with it. Until then it is tried again with a growing wait.
TEST(AppModelTest, AStoreThatCouldNotBeMadeOnAFullDiskOpensOnceSpaceIsBack) {
    test::SmallDisk disk;
    World world;
    test::LogCapture logs;
    // The disk is filled before make(), so the very first attempt to create the store fails with
    // diskFull.
    disk.fill();
    AppModel& model = world.make(disk / "Quev" / "quev.sqlite");
    world.time.settle();
    EXPECT_EQ(model.store(), nullptr);
    ASSERT_TRUE(model.storeProblem().has_value());
    EXPECT_EQ(model.storeProblem()->kind, StoreProblem::Kind::diskFull) << model.storeError().value_or("");

    // Tried again after 5 s, 10 s, 20 s: still full, and logged once.
    world.time.advance(AppModel::firstStoreRetry * 7);
    world.time.settle();
    EXPECT_EQ(model.store(), nullptr);
    std::vector<Property> changed;
    // Subscribed only after the failed tries, so changed holds just what the successful open
    // notifies.
    const auto subscription = model.observe([&](Property property) { changed.push_back(property); });

    disk.free();
    // The next try, 40 s after the last.
    world.time.advance(AppModel::firstStoreRetry * 8 - 1);
    world.time.settle();
    EXPECT_EQ(model.store(), nullptr) << "not due yet";
    world.time.advance(1);
    world.time.settle();
    // The open happens on the retry itself, with no restart or refresh, and the writer, autopilot
    // and unlock watching start along with it.
    ASSERT_NE(model.store(), nullptr);
    EXPECT_EQ(model.storeError(), std::nullopt);
    EXPECT_EQ(model.storeProblem(), std::nullopt);
    ASSERT_NE(model.writer(), nullptr);
    EXPECT_NE(model.autopilot(), nullptr);
    EXPECT_TRUE(model.watchingUnlocks());
    EXPECT_NE(std::find(changed.begin(), changed.end(), Property::storeError), changed.end());
    EXPECT_NE(std::find(changed.begin(), changed.end(), Property::store), changed.end());
    // The observer records: its start is in the store.
    EXPECT_GE(model.store()->observationCount(0), 1);

    std::vector<std::string> notOpened;
    for (const LogEntry& entry : logs.entries()) {
        if (entry.message.find("did not open") != std::string::npos) {
            notOpened.push_back(entry.message);
        }
    }
    // However many retries failed, "did not open" is logged only once.
    EXPECT_EQ(notOpened.size(), 1u) << ::testing::PrintToString(notOpened);
}

TEST(AppModelTest, OpenedStoreStartsTheObserverAndShowsOnboardingThenTheReminderAtLaunchAndEachUnlock) {
    World world;
    AppModel& model = world.make();
    ASSERT_NE(model.store(), nullptr);
    ASSERT_NE(model.autopilot(), nullptr);
    ASSERT_NE(model.talk(), nullptr);
    ASSERT_NE(model.nuvo(), nullptr);
    EXPECT_EQ(model.talk()->autopilot(), model.autopilot());
    EXPECT_TRUE(model.watchingUnlocks());
    EXPECT_FALSE(model.storeError().has_value());
    // Deferred to the next turn of the main executor.
    EXPECT_EQ(world.windows.calls(), (std::vector<std::string>{"nuvo"}));
    world.time.settle();
    EXPECT_EQ(world.windows.calls(), (std::vector<std::string>{"nuvo", "onboardingIfNeeded", "scoresReminderIfDue"}));

    world.windows.clear();
    world.machine.lock();
    world.machine.unlock();
    world.time.settle();
    // Each unlock repeats the onboarding and reminder checks, but the mascot is not shown again.
    EXPECT_EQ(world.windows.calls(), (std::vector<std::string>{"onboardingIfNeeded", "scoresReminderIfDue"}));

    world.windows.clear();
    world.windows.openHomeFromNuvo();
    EXPECT_EQ(world.windows.calls(), (std::vector<std::string>{"home routines"}));

    // The writer is flushed so the buffered start observation is in the store before it is
    // counted.
    model.writer()->flush();
    EXPECT_GE(model.store()->observationCount(0), 1); // "quev.start" at least
    const std::int64_t before = model.observationsToday();
    // The store takes milliseconds while the virtual clock gives seconds, hence the multiplication
    // by 1000.
    model.store()->append(
        std::vector{SignalObservation(static_cast<std::int64_t>(world.time.clock().now() * 1000), Signal::wake, "{}")});
    model.refresh();
    // The store is read on the worker: main shows the count once the read is back.
    EXPECT_EQ(model.observationsToday(), before);
    world.time.settle();
    // At least the appended wake is counted, so today's count cannot stay zero once the worker's
    // read is back.
    EXPECT_GE(model.observationsToday(), 1);
    EXPECT_GT(model.observationsToday(), before) << "the observation stored since the last refresh counts";
}

TEST(AppModelTest, TheMascotAsksWhileTheBannerPutsAQuestionUp) {
    World world;
    AppModel& model = world.make();
    world.time.settle();
    world.windows.clear();
    // Offering a question banner puts the mascot into the asking state at once, without any
    // settle.
    model.banner()->offer("Set up Calculus?", "Opens Notes", "Set up", "Not now", [] {});
    ASSERT_NE(world.windows.mood(), nullptr);
    EXPECT_EQ(world.windows.mood()->state(), PetState::asking);
    model.banner()->dismiss();
    // Dismissing the banner takes the mascot out of asking; the test only requires that it is some
    // other state.
    EXPECT_NE(world.windows.mood()->state(), PetState::asking);
    // Putting a banner up first takes down whatever was up.
    EXPECT_EQ(world.windows.calls(), (std::vector<std::string>{"nuvoNotAsking", "nuvoAsking", "nuvoNotAsking"}));
}

TEST(AppModelTest, NewTriggersReachTheAutopilotOnMain) {
    World world;
    AppModel& model = world.make();
    std::vector<std::string> planned;
    // The trace gets every autopilot effect; only "planned" effects are kept, by the name of their
    // trigger.
    model.autopilot()->setTrace([&planned](const json::Value& effect) {
        if (effect.at("effect") == "planned") {
            planned.push_back(effect.at("trigger").get<std::string>());
        }
    });
    world.time.settle();
    // The lock lasts 60 s of virtual time, and the final 10 s advance lets the posted unlock
    // trigger reach the autopilot on main.
    world.time.advance(30);
    world.machine.lock();
    world.time.advance(60);
    world.machine.unlock();
    world.time.advance(10);
    // Only the unlock was planned: neither the start's settle nor the lock produced a planned
    // effect.
    EXPECT_EQ(planned, (std::vector<std::string>{"unlock"}));
}

TEST(AppModelTest, DestroyedWithWorkInFlightDeliversNothing) {
    World world;
    world.make();
    world.time.settle();
    const std::vector<std::string> before = world.windows.calls();
    world.machine.lock();
    // Both posts are still queued when the model is destroyed on the next line.
    world.machine.unlock(); // the unlock and its trigger are posted, not yet delivered
    world.model.reset();
    world.time.settle();
    // The queued work runs after the reset but must find the model gone and deliver nothing.
    EXPECT_EQ(world.windows.calls(), before); // no onboarding for a model that is gone
}

TEST(AppModelTest, AClassRoutineTheAutopilotSetsUpReachesTheMascotsMood) {
    using test::ClassHistory;
    // A browser the maths classes brought up, installed and not running (a run that changes
    // nothing visible is not reported); three classes said yes to, the fourth held.
    const std::string browserID = "org.example.Browser";
    // The browser is installed but not running, so the routine has something to bring up whose
    // start is visible.
    MachineState state = MachineState::withOwnApp();
    MachineState::InstalledApp browser;
    browser.appID = browserID;
    browser.name = "Browser";
    state.installed.push_back(browser);
    World world(state);
    const auto storeURL = world.dir / "data" / "Quev" / "quev.sqlite";
    {
        Store store(storeURL);
        ClassHistory history(store);
        for (int n = 0; n < 3; ++n) {
            history.classHeld(n);
            history.broughtUp(n, {test::app(browserID)});
            // Each of the first three classes gets a yes answer 10'000 ms, that is 10 s, after its
            // start.
            history.answered(ClassHistory::classStart(n) + 10'000, "event:maths", AnswerPayload::Answer::yes);
        }
        // The fourth class is held but has no history yet; it is the one the test runs.
        history.classHeld(3);
    }
    AppModel& model = world.make(storeURL);
    world.time.settle();
    // ClassHistory works in milliseconds; dividing by 1000 gives the Date in seconds the virtual
    // clock uses.
    const Date classStart = static_cast<Date>(ClassHistory::classStart(3)) / 1000;
    // The wall clock jumps to one second into the class, and the settle after it clears the
    // launch's own wake and learning, so they do not show up in told.
    world.time.setWall(classStart + 1);
    world.time.settle(); // the launch's wake and learning are long over
    NuvoMood* mood = world.windows.mood();
    ASSERT_NE(mood, nullptr);
    std::vector<std::pair<double, PetState>> told;
    // Each mood change is recorded with its offset in seconds from the moment the class started
    // being watched.
    const Subscription watching = mood->observe([&](PetState shown) {
        told.emplace_back(world.time.clock().now() - (classStart + 1), shown);
    });

    // The class starts with the student there, and its trigger reaches the autopilot, which runs
    // the routine by itself and tells the model the class's end.
    model.writer()->record(Signal::eventStart,
                           EventStartPayload{"maths", ClassHistory::classStart(3), ClassHistory::classStart(3), 0, false},
                           world.time.clock().now());
    // The trigger is handed to the autopilot directly, as the observer would deliver it.
    model.autopilot()->consider({ClassHistory::classTrigger(3)});
    // 1300 s covers the last expected mood change at 1205 s.
    world.time.advance(1300);

    const Date classEnds = classStart + static_cast<Date>(ClassHistory::classLength) / 1000;
    // The set-up is reported to the windows as "classSetUp" followed by the JSON forms of the
    // set-up time and the class's end.
    EXPECT_NE(std::find(world.windows.calls().begin(), world.windows.calls().end(),
                        "classSetUp " + json::Value(classStart + 1).dump() + " " + json::Value(classEnds).dump()),
              world.windows.calls().end());
    // Learning from the class start, busy with the run, then the lesson's first nudge 20 minutes
    // after the set-up.
    const std::vector<std::pair<double, PetState>> expected{
        {0, PetState::learning}, {0, PetState::working},     {3, PetState::celebrating}, {5.5, PetState::learning},
        {300, PetState::idle},   {1200, PetState::motivating}, {1205, PetState::idle},
    };
    // The list must match in order and timing, so any added or dropped mood change fails the test.
    EXPECT_EQ(told, expected);
}

TEST(AppModelTest, RefreshReadsEachStatusFromTheMachine) {
    // Each case arranges the machine and settings before the model is made, then checks the
    // statuses after a settle and a refresh.
    struct Case {
        const char* name;
        std::function<void(SimulatedMachine&, Settings&)> arrange;
        std::function<void(const AppModel&)> check;
    };
    const std::vector<Case> cases{
        {"location always", [](SimulatedMachine& m, Settings&) { m.setLocationAuthorization(MachineState::LocationAuthorization::always); },
         [](const AppModel& a) {
             EXPECT_TRUE(a.locationAuthorized());
             EXPECT_FALSE(a.locationUndetermined());
         }},
        {"location undecided", [](SimulatedMachine&, Settings&) {},
         [](const AppModel& a) {
             EXPECT_FALSE(a.locationAuthorized());
             EXPECT_TRUE(a.locationUndetermined());
         }},
        {"location denied", [](SimulatedMachine& m, Settings&) { m.setLocationAuthorization(MachineState::LocationAuthorization::denied); },
         [](const AppModel& a) {
             EXPECT_FALSE(a.locationAuthorized());
             EXPECT_FALSE(a.locationUndetermined());
         }},
        {"location not available",
         [](SimulatedMachine& m, Settings&) {
             m.setLocationAuthorization(MachineState::LocationAuthorization::always);
             // Unavailable location overrides an "always" authorization: it counts as neither
             // authorized nor undetermined.
             m.setAvailability("location", Availability::no("none"));
         },
         [](const AppModel& a) {
             EXPECT_FALSE(a.locationAuthorized());
             EXPECT_FALSE(a.locationUndetermined());
         }},
        {"local calendar readable",
         [](SimulatedMachine& m, Settings&) { m.setPermission("calendar", MachineState::Permission::granted); },
         [](const AppModel& a) {
             EXPECT_EQ(a.calendarSource(), CalendarSource::apple);
             EXPECT_EQ(a.calendarStatus(), CalendarAccess::fullAccess);
             EXPECT_TRUE(a.calendarReadable());
         }},
        {"calendar not available counts as not granted",
         [](SimulatedMachine& m, Settings&) {
             m.setPermission("calendar", MachineState::Permission::granted);
             // With the event store unavailable the granted permission is not reported as full
             // access, nor as still undetermined.
             m.setAvailability("eventStore", Availability::no("none"));
         },
         [](const AppModel& a) {
             EXPECT_NE(a.calendarStatus(), CalendarAccess::fullAccess);
             EXPECT_NE(a.calendarStatus(), CalendarAccess::notDetermined);
             EXPECT_FALSE(a.calendarReadable());
         }},
        {"google with a token reads whatever the local access",
         [](SimulatedMachine& m, Settings& s) {
             s.set("calendarSource", "google");
             // A refresh token in the keychain alone makes Google count as connected and the
             // calendar readable.
             m.setKeychainItem({"Ostrel Google Calendar", "refresh-token", "secret"});
         },
         [](const AppModel& a) {
             EXPECT_TRUE(a.googleConnected());
             EXPECT_TRUE(a.calendarReadable());
         }},
        {"google without a token does not read, even with local access",
         [](SimulatedMachine& m, Settings& s) {
             s.set("calendarSource", "google");
             m.setPermission("calendar", MachineState::Permission::granted);
         },
         [](const AppModel& a) {
             EXPECT_FALSE(a.googleConnected());
             EXPECT_FALSE(a.calendarReadable());
         }},
        {"windows not trusted",
         [](SimulatedMachine& m, Settings&) { m.setTrusted(false); },
         [](const AppModel& a) { EXPECT_FALSE(a.watchingWindows()); }},
    };
    // Each case gets a fresh World, and SCOPED_TRACE puts the case's name on any failure inside
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        c.arrange(world.machine, world.settings);
        AppModel& model = world.make();
        world.time.settle();
        model.refresh();
        c.check(model);
    }
}

TEST(AppModelTest, SetupRemainingCountsTheOpenNumberedSteps) {
    // Everything done but the browser, whose default is a followed family's browser.
    World world(withChrome());
    everyStepButTheBrowserDone(world.machine);
    AppModel& model = world.make();
    world.time.settle();
    model.refresh();
    // The one open step is the browser: the captured default belongs to a followed family and is
    // not yet followed.
    EXPECT_EQ(model.setupRemaining(), 1);
    EXPECT_FALSE(model.onboarding().isDone(Step::browser));
    ASSERT_TRUE(model.onboarding().defaultBrowser().has_value());
    EXPECT_EQ(model.onboarding().defaultBrowser()->appID, "com.google.Chrome");

    // The default browser was captured once: a later change of default does not count.
    world.machine.setDefaultHandler("https", "org.example.Other");
    model.refresh();
    EXPECT_EQ(model.setupRemaining(), 1);

    // A default browser of no followed family never counts.
    World other;
    other.machine.setDefaultHandler("https", "org.example.Other");
    everyStepButTheBrowserDone(other.machine);
    AppModel& done = other.make();
    other.time.settle();
    done.refresh();
    EXPECT_EQ(done.setupRemaining(), 0);
}

TEST(AppModelTest, TheStartReadsTheLoginItemAndTheDefaultBrowserOnTheWorkerAndTheMainExecutorTakesThem) {
    // Everything done but the browser, whose default is a followed family's browser.
    World world(withChrome());
    everyStepButTheBrowserDone(world.machine);
    // The wrapper has to be in place before make(), so the model reads the login item through it.
    WatchedLoginItems items(world.machine.loginItems(), world.runtime);
    world.loginItems = &items;
    AppModel& model = world.make();
    std::vector<Property> told;
    const Subscription subscription = model.observe([&told](Property property) { told.push_back(property); });

    // Made without reading either: what it shows meanwhile is the quiet default.
    EXPECT_TRUE(items.reads.empty());
    EXPECT_EQ(world.machine.calls("defaultHandler"), 0);
    EXPECT_EQ(model.launchAtLogin().status(), LoginItemStatus::notRegistered);
    // Until the reads land, the login item shows as not registered and no step is counted open.
    EXPECT_EQ(model.setupRemaining(), 0);

    world.time.settle();

    // The start reads the login item exactly once, on the worker, and asks for the default handler
    // once.
    EXPECT_EQ(items.reads, std::vector<std::string>{"worker"});
    EXPECT_EQ(world.machine.calls("defaultHandler"), 1);
    EXPECT_EQ(model.launchAtLogin().status(), LoginItemStatus::enabled);
    ASSERT_TRUE(model.onboarding().defaultBrowser().has_value());
    EXPECT_EQ(model.onboarding().defaultBrowser()->appID, "com.google.Chrome");
    EXPECT_EQ(model.setupRemaining(), 1);
    // setupRemaining is notified once, when the worker's results are taken on main.
    EXPECT_EQ(std::count(told.begin(), told.end(), Property::setupRemaining), 1);

    // Once the start has read them, a refresh reads the login item where it is called, as before.
    world.machine.removeLoginItem(ownApp);
    model.refresh();
    // This read is recorded as "test" because refresh was called straight from the test body.
    EXPECT_EQ(items.reads, (std::vector<std::string>{"worker", "test"}));
    // Two steps are now open: the browser and the removed login item.
    EXPECT_EQ(model.setupRemaining(), 2);

    // A model gone before its start's read ran reads nothing.
    World other(withChrome());
    WatchedLoginItems later(other.machine.loginItems(), other.runtime);
    other.loginItems = &later;
    other.make();
    // The model is destroyed before the start's posted read runs, so the settle reads nothing.
    other.model.reset();
    other.time.settle();
    EXPECT_TRUE(later.reads.empty());
    EXPECT_EQ(other.machine.calls("defaultHandler"), 0);
}

// Three minutes before a routine's time cue the menu's next-up names it, calendar or not (it said
// "Nothing else today"); the model's name for the routine is the one it shows.
TEST(AppModelTest, NextUpIsARoutinesTimeCueLaterTodayWhetherOrNotACalendarIsRead) {
    World world; // Monday 06:00 UTC, no calendar readable
    AppModel& model = world.make();
    world.time.settle();
    ASSERT_NE(model.store(), nullptr);
    ASSERT_FALSE(model.calendarReadable());
    RoutineEdits edits;
    // The cue's minute is 6 * 60 + 3 = 363 minutes after midnight, three minutes past the world's
    // start.
    edits.cues = {Cue{Cue::Time{{2}, 6 * 60 + 3}}}; // Mondays at 06:03
    // The routine's id comes from a ContextKey, and the smart names map that id to the title
    // next-up shows.
    const std::string id = ContextKey::made("morning").id();
    model.store()->save(edits, id, world.time.clock().now());
    world.settings.set(settingsKeys::smartNames, SettingsDictionary{{id, SettingsValue(std::string("Morning start"))}});

    model.refresh();
    // Next-up is worked out from the store on the worker, so it only appears after the settle.
    world.time.settle();
    ASSERT_TRUE(model.nextUp().has_value()) << "nothing next up three minutes before the cue";
    EXPECT_EQ(model.nextUp()->routine, id);
    EXPECT_EQ(model.nextUp()->event.title, "Morning start");
    // The time is formatted with a narrow no-break space (U+202F) before "AM".
    EXPECT_EQ(model.nextUp()->when, "Today 6:03\u202FAM");

    // Once its minute is over, nothing else comes today.
    world.time.advance(4 * 60);
    model.refresh();
    world.time.settle();
    EXPECT_FALSE(model.nextUp().has_value());
}

TEST(AppModelTest, UnchangedRefreshNotifiesOnlyNextUp) {
    World world;
    AppModel& model = world.make();
    world.time.settle();
    // A first refresh and settle bring everything up to date, so the refreshes after subscribing
    // change nothing.
    model.refresh();
    world.time.settle();
    std::vector<Property> told;
    const Subscription subscription = model.observe([&told](Property property) { told.push_back(property); });
    model.refresh();
    model.refresh();
    world.time.settle();
    // Next-up is notified on every refresh even when unchanged, once per refresh.
    EXPECT_EQ(told, (std::vector<Property>{Property::nextUp, Property::nextUp}));

    // What needs no store is told at once; the next event follows when the worker's read is back.
    told.clear();
    world.machine.setLocationAuthorization(MachineState::LocationAuthorization::always);
    model.refresh();
    // These three are notified synchronously inside refresh, before any settle.
    EXPECT_EQ(told, (std::vector<Property>{Property::locationAuthorized, Property::locationUndetermined,
                                           Property::setupRemaining}));
    world.time.settle();
    // Then the store's share: the next event, after today's count when the change was recorded.
    ASSERT_GT(told.size(), 3U);
    EXPECT_EQ(told.back(), Property::nextUp);
    // Everything between the first three and the final nextUp must be observationsToday: for six
    // entries, the two at positions 3 and 4 both have to be observationsToday, so the count equals
    // size minus 4.
    EXPECT_EQ(std::count(told.begin() + 3, told.end() - 1, Property::observationsToday),
              static_cast<std::ptrdiff_t>(told.size()) - 4)
        << "nothing else of the store's share changed";
}

TEST(AppModelTest, ConnectingTwiceDoesNotRestartTheSignIn) {
    World world;
    // Connecting starts the sign-in at once; it only runs, and fails, on a later settle.
    AppModel& model = world.make(); // no Google client id: the sign-in fails when it runs
    world.time.settle();
    model.connectGoogle();
    EXPECT_TRUE(model.googleConnecting());
    EXPECT_FALSE(model.googleError().has_value());
    model.setGoogleError("shown earlier");
    // A second connect while one is in flight leaves the error set just before it untouched, so
    // the sign-in was not restarted.
    model.connectGoogle();
    EXPECT_EQ(model.googleError(), "shown earlier");

    world.time.settle();
    EXPECT_FALSE(model.googleConnecting());
    ASSERT_TRUE(model.googleError().has_value());
    // Once the sign-in fails it replaces the earlier error with its own.
    EXPECT_NE(*model.googleError(), "shown earlier");
}

TEST(AppModelTest, UseGoogleWithoutATokenOnlyStartsTheSignIn) {
    World world;
    AppModel& model = world.make();
    world.time.settle();
    const auto before = world.settings.text("calendarSource");
    // Without a token, choosing Google only starts the sign-in and leaves the calendar source
    // setting as it was.
    model.useGoogleCalendar();
    EXPECT_TRUE(model.googleConnecting());
    EXPECT_EQ(world.settings.text("calendarSource"), before);
    // The settle lets the started sign-in finish before the world is torn down.
    world.time.settle();
}

TEST(AppModelTest, UseAppleAsksForCalendarAccessOnlyWhileUndecided) {
    // Calendar access is asked for once only while undecided, never after a denial or a grant; in
    // every case the source becomes apple.
    for (const auto& [permission, questions] :
         std::vector<std::pair<MachineState::Permission, int>>{{MachineState::Permission::notDetermined, 1},
                                                                {MachineState::Permission::denied, 0},
                                                                {MachineState::Permission::granted, 0}}) {
        World world;
        world.settings.set("calendarSource", "google");
        world.machine.setPermission("calendar", permission);
        AppModel& model = world.make();
        world.time.settle();
        model.useAppleCalendar();
        world.time.settle();
        EXPECT_EQ(world.machine.calendarQuestions(), questions);
        EXPECT_EQ(world.settings.text("calendarSource"), "apple");
        EXPECT_EQ(model.calendarSource(), CalendarSource::apple);
    }
}

TEST(AppModelTest, DisconnectGoogleForgetsTheTokenAndReadsTheLocalCalendar) {
    World world;
    world.settings.set("calendarSource", "google");
    world.machine.setKeychainItem({"Ostrel Google Calendar", "refresh-token", "secret"});
    AppModel& model = world.make();
    world.time.settle();
    EXPECT_TRUE(model.googleConnected());
    // Disconnecting removes the token; the settle and refresh then read the source back as apple.
    model.disconnectGoogle();
    world.time.settle();
    model.refresh();
    EXPECT_FALSE(model.googleConnected());
    EXPECT_EQ(model.calendarSource(), CalendarSource::apple);
    EXPECT_EQ(world.settings.text("calendarSource"), "apple");
}

TEST(AppModelTest, SignalsReportBrowsersOnlyWhenOneIsFollowed) {
    World world;
    AppModel& model = world.make();
    world.time.settle();
    const auto signals = model.signals();
    // Exactly four signals are reported; the browser one is false because the default world
    // follows no browser.
    EXPECT_EQ(signals.size(), 4u);
    EXPECT_FALSE(signals.at("browser"));
    // The accessibility signal mirrors window watching rather than being read separately.
    EXPECT_EQ(signals.at("accessibility"), model.watchingWindows());
}

TEST(AppModelTest, CheckForUpdatesRunsWhatTheApplicationSet) {
    World world;
    AppModel& model = world.make();
    // Before a callback is set this call must do nothing and not fail.
    model.checkForUpdates(); // does nothing until set
    int checks = 0;
    model.setCheckForUpdates([&checks] { ++checks; });
    model.checkForUpdates();
    // Each call runs the set callback once.
    EXPECT_EQ(checks, 1);
}

} // namespace
} // namespace ostrel
