#include "app/onboarding/Onboarding.hpp"
#include "app/onboarding/OnboardingScreen.hpp"
#include "app/onboarding/OnboardingShowRule.hpp"
#include "platform/SettingsKeys.hpp"
#include "support/AppWorld.hpp"
#include "support/FakeStatusItem.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Step = Onboarding::Step;
using Permission = MachineState::Permission;
using Where = MachineState::LocationAuthorization;


const std::string chromeID = "com.google.Chrome";
using test::withChrome;

// The world of one flow, with the move and the desktop's settings as function objects of the
// test: the move answers only when the test says, the settings pages open where the test says.
struct OnboardingFlow {
    explicit OnboardingFlow(MachineState state = MachineState::withOwnApp()) : world(std::move(state)) {
        world.adjust = [this](AppModel::Services& services) {
            services.needsMove = [this] { return misplaced; };
            services.moveToApplications = [this](std::function<void(bool)> done) { moves.push_back(std::move(done)); };
            services.openDesktopSettings = [this](SettingsPane pane) {
                opened.push_back(pane);
                return desktopHasPages;
            };
            services.google.clientID = googleClient;
        };
        world.machine.setTrusted(false); // nothing granted until a test grants it
    }

    Onboarding& start() {
        AppModel& model = world.make();
        world.time.settle(); // the start's read of the login item and the default browser
        return model.onboarding();
    }

    void grantAll() {
        world.machine.setTrusted(true);
        world.machine.setPermission("calendar", Permission::granted);
        world.machine.setLocationAuthorization(Where::always);
        world.machine.addLoginItem(test::AppWorld::ownApp);
    }

    test::AppWorld world;
    bool misplaced = false;
    bool desktopHasPages = true;
    std::string googleClient;
    std::vector<std::function<void(bool)>> moves;
    std::vector<SettingsPane> opened;
};

TEST(OnboardingTest, StepsFromNumbersAreTheEightStepsAndNothingElse) {
    EXPECT_EQ(Onboarding::stepOf(-1), std::nullopt);
    EXPECT_EQ(Onboarding::stepOf(0), Step::move);
    EXPECT_EQ(Onboarding::stepOf(4), Step::documents);
    EXPECT_EQ(Onboarding::stepOf(7), Step::done);
    EXPECT_EQ(Onboarding::stepOf(8), std::nullopt);
}

TEST(OnboardingTest, WithEverythingGrantedAFreshFlowGreetsThenIsDone) {
    OnboardingFlow flow;
    flow.grantAll();
    Onboarding& onboarding = flow.start();
    onboarding.refresh();

    EXPECT_EQ(onboarding.step(), Step::welcome);
    EXPECT_TRUE(onboarding.isFinished());
    EXPECT_EQ(onboarding.remaining(), 0);
    onboarding.perform();
    EXPECT_EQ(onboarding.step(), Step::done);
    EXPECT_FALSE(onboarding.waiting());

    // The closing button closes the window and opens Home on its routines.
    int closed = 0;
    onboarding.setWindowActions({{}, [&closed] { ++closed; }});
    flow.world.windows.clear();
    onboarding.perform();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(flow.world.windows.calls(), std::vector<std::string>{"home routines"});
}

TEST(OnboardingTest, SkippedStepsStaySkippedAndCountAsRemainingUntilGranted) {
    OnboardingFlow flow;
    Onboarding& onboarding = flow.start();
    EXPECT_EQ(onboarding.step(), Step::welcome);
    onboarding.perform();
    EXPECT_EQ(onboarding.step(), Step::calendar);
    EXPECT_EQ(onboarding.remaining(), 4); // no default browser: nothing to follow

    onboarding.skip();
    EXPECT_EQ(onboarding.step(), Step::location);
    onboarding.skip();
    EXPECT_EQ(onboarding.step(), Step::documents);
    EXPECT_EQ(onboarding.remaining(), 4); // skipped is not done

    // Location granted in the desktop's settings meanwhile: counted done, never shown again.
    flow.world.machine.setLocationAuthorization(Where::always);
    onboarding.refresh();
    EXPECT_EQ(onboarding.remaining(), 3);
    EXPECT_TRUE(onboarding.isDone(Step::location));
    for (Step expected : {Step::login, Step::done}) {
        onboarding.skip();
        EXPECT_EQ(onboarding.step(), expected);
    }
    EXPECT_EQ(onboarding.skipped(), (std::set<Step>{Step::calendar, Step::location, Step::documents, Step::login}));
    EXPECT_FALSE(onboarding.isFinished());
}

TEST(OnboardingTest, ReopeningAStepForgetsItsSkipAndADoneOneMovesOn) {
    OnboardingFlow flow;
    Onboarding& onboarding = flow.start();
    onboarding.perform();
    while (onboarding.step() != Step::done) onboarding.skip();
    ASSERT_TRUE(onboarding.skipped().contains(Step::documents));

    // Settings' "Turn on" for windows: back on that step, no longer skipped, and it stays there.
    onboarding.reopen(Step::documents);
    EXPECT_EQ(onboarding.step(), Step::documents);
    EXPECT_FALSE(onboarding.skipped().contains(Step::documents));
    onboarding.refresh();
    EXPECT_EQ(onboarding.step(), Step::documents);

    // A step granted meanwhile is done: reopening it goes on to the first open step instead.
    flow.world.machine.setLocationAuthorization(Where::always);
    onboarding.refresh();
    ASSERT_EQ(onboarding.step(), Step::documents);
    onboarding.reopen(Step::location);
    EXPECT_FALSE(onboarding.skipped().contains(Step::location));
    EXPECT_EQ(onboarding.step(), Step::documents);
}

TEST(OnboardingTest, AWithdrawnPermissionComesBackOnTheNextAdvanceNotBeforeIt) {
    OnboardingFlow flow;
    flow.grantAll();
    flow.world.machine.removeLoginItem(test::AppWorld::ownApp);
    Onboarding& onboarding = flow.start();
    flow.world.time.settle();
    onboarding.refresh();
    onboarding.perform(); // welcome
    ASSERT_EQ(onboarding.step(), Step::login);

    // The window consent is withdrawn while login is on screen: the screen stays.
    flow.world.machine.setTrusted(false);
    onboarding.refresh();
    EXPECT_EQ(onboarding.step(), Step::login);

    // Starting at login moves the flow on, back to the withdrawn step rather than to the end.
    onboarding.perform();
    EXPECT_TRUE(onboarding.isDone(Step::login));
    EXPECT_EQ(onboarding.step(), Step::documents);
}

TEST(OnboardingTest, TheDocumentsStepAsksOnceThenSendsTheUserToTheConsentAndComesForwardWhenGiven) {
    OnboardingFlow flow;
    flow.world.machine.answerTrustRequests(false); // the user does not give it at first
    Onboarding& onboarding = flow.start();
    onboarding.perform(); // welcome
    onboarding.skip();    // calendar
    onboarding.skip();    // location
    ASSERT_EQ(onboarding.step(), Step::documents);
    int raised = 0;
    onboarding.setWindowActions({[&raised] { ++raised; }, {}});

    onboarding.perform();
    EXPECT_TRUE(onboarding.waiting());
    EXPECT_EQ(flow.world.machine.calls("requestTrust"), 1);

    // The second press goes where the consent is turned on: ours, asked again in place, since no
    // desktop lists it.
    onboarding.perform();
    EXPECT_TRUE(onboarding.waiting());
    EXPECT_EQ(flow.world.machine.calls("requestTrust"), 2);
    EXPECT_TRUE(flow.opened.empty());
    EXPECT_EQ(raised, 0);

    flow.world.machine.setTrusted(true);
    onboarding.refresh();
    EXPECT_EQ(onboarding.step(), Step::login);
    EXPECT_FALSE(onboarding.waiting());
    EXPECT_EQ(raised, 1);
}

TEST(OnboardingTest, RefusedLocationIsAskedAgainInPlace) {
    OnboardingFlow flow;
    flow.world.machine.setLocationAuthorization(Where::denied);
    Onboarding& onboarding = flow.start();
    onboarding.perform(); // welcome
    onboarding.skip();    // calendar
    ASSERT_EQ(onboarding.step(), Step::location);
    flow.world.machine.resetCalls();

    onboarding.perform();
    EXPECT_TRUE(onboarding.waiting());
    EXPECT_TRUE(flow.opened.empty());
    EXPECT_EQ(flow.world.machine.calls("requestAuthorization"), 1);
}

// A desktop without a location service (no GeoClue) has nothing to turn on: the step says so, asks
// our consent in place (it still places classes by their Wi-Fi network, and counts once a service
// comes), and is done once answered. Never the desktop's settings, never a wait without end.
TEST(OnboardingTest, WithoutALocationServiceTheStepSaysSoAndIsDoneOnceTheConsentIsGiven) {
    OnboardingFlow flow;
    flow.world.machine.setAvailability("location", Availability::no("GeoClue is not installed"));
    Onboarding& onboarding = flow.start();
    std::function<void(bool)> answer;
    onboarding.setWindowActions({{}, {}, [&](SettingsPane pane, std::function<void(bool)> reply) {
                                     EXPECT_EQ(pane, SettingsPane::location);
                                     answer = std::move(reply);
                                 }});
    onboarding.perform(); // welcome
    onboarding.skip();    // calendar
    ASSERT_EQ(onboarding.step(), Step::location);
    EXPECT_TRUE(onboarding.locationMissing());
    const OnboardingScreen screen = OnboardingScreen::of(onboarding);
    EXPECT_EQ(screen.text, "This computer has no location service, so Ostrel goes by your Wi-Fi network instead. "
                           "Click the button below, then click Allow.");
    EXPECT_EQ(screen.button, "Continue");
    EXPECT_EQ(onboarding.remaining(), 4);

    onboarding.perform();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(onboarding.waiting());
    answer(true);
    EXPECT_EQ(flow.world.machine.calls("requestAuthorization"), 1);
    EXPECT_TRUE(flow.opened.empty());
    EXPECT_FALSE(onboarding.waiting());
    EXPECT_EQ(onboarding.step(), Step::documents);
    EXPECT_TRUE(onboarding.isDone(Step::location));
    EXPECT_EQ(onboarding.remaining(), 3);
    EXPECT_EQ(flow.world.model->setupRemaining(), 3);

    // A consent refused before, where there is still no service: nothing to ask, nothing left.
    OnboardingFlow refused;
    refused.world.machine.setAvailability("location", Availability::no("GeoClue is not installed"));
    refused.world.machine.setLocationAuthorization(Where::denied);
    Onboarding& other = refused.start();
    EXPECT_TRUE(other.isDone(Step::location));
    other.perform(); // welcome
    other.skip();    // calendar
    EXPECT_EQ(other.step(), Step::documents);
}

TEST(OnboardingTest, OurConsentBoxDecidesWhetherThePermissionIsAskedFor) {
    OnboardingFlow flow;
    Onboarding& onboarding = flow.start();
    std::vector<SettingsPane> asked;
    std::function<void(bool)> answer;
    onboarding.setWindowActions({{}, {}, [&](SettingsPane pane, std::function<void(bool)> reply) {
                                     asked.push_back(pane);
                                     answer = std::move(reply);
                                 }});
    onboarding.perform(); // welcome
    onboarding.skip();    // calendar
    ASSERT_EQ(onboarding.step(), Step::location);
    flow.world.machine.resetCalls();

    onboarding.perform();
    EXPECT_EQ(asked, std::vector<SettingsPane>{SettingsPane::location});
    EXPECT_TRUE(onboarding.waiting());
    EXPECT_EQ(flow.world.machine.calls("requestAuthorization"), 0); // not before the user answers

    answer(false); // "Don't Allow": nothing is asked, the wait ends
    EXPECT_FALSE(onboarding.waiting());
    EXPECT_EQ(flow.world.machine.calls("requestAuthorization"), 0);
    EXPECT_EQ(onboarding.step(), Step::location);

    onboarding.perform();
    answer(true);
    EXPECT_EQ(flow.world.machine.calls("requestAuthorization"), 1);
    flow.world.time.settle();
    onboarding.refresh();
    EXPECT_EQ(onboarding.step(), Step::documents);

    // The documents step on a session that keeps windows private: its button passes it by.
    OnboardingFlow wayland;
    wayland.world.machine.setAvailability("accessibility", Availability::no("a Wayland session"));
    Onboarding& other = wayland.start();
    other.perform(); // welcome
    other.skip();    // calendar
    other.skip();    // location
    ASSERT_EQ(other.step(), Step::documents);
    EXPECT_FALSE(other.windowsPossible());
    EXPECT_EQ(OnboardingScreen::of(other).button, "Continue");
    other.perform();
    EXPECT_EQ(other.step(), Step::login);
    EXPECT_TRUE(other.skipped().contains(Step::documents));
    EXPECT_EQ(wayland.world.machine.calls("requestTrust"), 0);
}

// On GNOME and KDE under Wayland the window role works only once our helper answers, and the consent
// is what puts the helper in place: the step must offer it, not pass it by. GNOME Shell loads the
// helper only at the next login, so until it answers the step says so and its button moves on.
TEST(OnboardingTest, OnAWaylandDesktopWithOurHelperTheConsentPutsItInPlaceAndTheStepEndsWhenItAnswers) {
    OnboardingFlow flow;
    flow.world.machine.setAvailability("accessibility", Availability::no("the compositor helper does not run"));
    flow.world.machine.setWindowHelperInstallable(true);
    Onboarding& onboarding = flow.start();
    onboarding.perform(); // welcome
    onboarding.skip();    // calendar
    onboarding.skip();    // location
    ASSERT_EQ(onboarding.step(), Step::documents);
    EXPECT_TRUE(onboarding.windowsPossible());
    EXPECT_EQ(OnboardingScreen::of(onboarding).text,
              "Click the button below, then click Allow. Ostrel reads the names of your windows, never what's in them.");

    onboarding.perform(); // the consent, given at once without a box: the helper is put in place
    EXPECT_EQ(flow.world.machine.calls("requestTrust"), 1);
    EXPECT_EQ(onboarding.step(), Step::documents) << "the helper does not answer yet";
    EXPECT_TRUE(onboarding.windowsHelperPending());
    EXPECT_FALSE(onboarding.waiting()) << "nothing is left for the user to answer";
    const OnboardingScreen pending = OnboardingScreen::of(onboarding);
    EXPECT_NE(pending.text.find("log out and back in"), std::string::npos) << pending.text;
    EXPECT_EQ(pending.button, "Continue");

    onboarding.perform(); // nothing more to do here: the step is passed by and stays to do
    EXPECT_EQ(onboarding.step(), Step::login);
    EXPECT_TRUE(onboarding.skipped().contains(Step::documents));
    EXPECT_EQ(flow.world.machine.calls("requestTrust"), 1);

    // The helper answers (KDE at once, GNOME after the next login): the step is done.
    onboarding.reopen(Step::documents);
    flow.world.machine.setAvailability("accessibility", Availability::yes());
    flow.world.machine.setTrusted(true);
    flow.world.time.settle();
    onboarding.refresh();
    EXPECT_EQ(onboarding.step(), Step::login);
    EXPECT_FALSE(onboarding.skipped().contains(Step::documents));
    EXPECT_FALSE(onboarding.windowsHelperPending());

    // Where no helper of ours serves the desktop, the step still passes itself by.
    OnboardingFlow elsewhere;
    elsewhere.world.machine.setAvailability("accessibility", Availability::no("a Wayland session"));
    Onboarding& other = elsewhere.start();
    other.perform();
    while (other.step() != Step::documents) other.skip();
    EXPECT_FALSE(other.windowsPossible());
}

// The helper's fate is the role's, not this process's: a start that put it back (the consent kept
// from an earlier one) tells the step as much as a consent given here. A new login needed moves on;
// a failure says why and tries again; a helper that answers ends the step.
TEST(OnboardingTest, TheWindowStepTellsHowPuttingTheHelperInPlaceWentAlsoAfterANewStart) {
    using State = WindowHelperStatus::State;
    struct Case {
        const char* name;
        WindowHelperStatus helper; // as the start found it
        std::string text;
        std::string button;
        int requests;   // trust requests the button sends
        Step afterPress;
    };
    const std::vector<Case> cases{
        {"a new login needed", {State::nextLogin, {}},
         "Ostrel's window helper is in place, and it works after you log out and back in.", "Continue", 0, Step::login},
        {"being turned on", {State::settingUp, {}}, "Ostrel is turning on its window helper. This takes a moment.",
         "Continue", 0, Step::login},
        {"it could not be turned on", {State::failed, "extensions are turned off in the Extensions app."},
         "Ostrel couldn't turn on its window helper: extensions are turned off in the Extensions app.", "Try again", 1,
         Step::documents},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        OnboardingFlow flow;
        flow.world.machine.setAvailability("accessibility", Availability::no("the compositor helper does not answer"));
        flow.world.machine.setWindowHelperInstallable(true);
        flow.world.machine.setWindowHelperStatus(each.helper);
        Onboarding& onboarding = flow.start();
        onboarding.perform(); // welcome
        onboarding.skip();    // calendar
        onboarding.skip();    // location
        ASSERT_EQ(onboarding.step(), Step::documents);
        const OnboardingScreen screen = OnboardingScreen::of(onboarding);
        EXPECT_EQ(screen.text, each.text);
        EXPECT_EQ(screen.button, each.button);
        onboarding.perform();
        EXPECT_EQ(flow.world.machine.calls("requestTrust"), each.requests);
        EXPECT_EQ(onboarding.step(), each.afterPress);
        if (each.requests > 0) {
            // The second try put it in place; the step tells that at once.
            EXPECT_EQ(onboarding.windowHelper().state, State::nextLogin);
            EXPECT_NE(OnboardingScreen::of(onboarding).text.find("works after you log out and back in"), std::string::npos);
        }
    }

    // Told while the step is on screen: the next refresh shows it.
    OnboardingFlow flow;
    flow.world.machine.setAvailability("accessibility", Availability::no("the compositor helper does not answer"));
    flow.world.machine.setWindowHelperInstallable(true);
    Onboarding& onboarding = flow.start();
    onboarding.perform();
    while (onboarding.step() != Step::documents) onboarding.skip();
    flow.world.machine.setWindowHelperStatus({State::nextLogin, {}});
    flow.world.time.settle();
    onboarding.refresh();
    EXPECT_EQ(OnboardingScreen::of(onboarding).text,
              "Ostrel's window helper is in place, and it works after you log out and back in.");
    // After the new login it answers: the step is done and the flow moves on.
    flow.world.machine.setAvailability("accessibility", Availability::yes());
    flow.world.machine.setTrusted(true);
    flow.world.time.settle();
    onboarding.refresh();
    EXPECT_TRUE(onboarding.isDone(Step::documents));
    EXPECT_EQ(onboarding.step(), Step::login);
}

TEST(OnboardingTest, ScreensShowTheirStepsTextsAndButtons) {
    struct Case {
        const char* name;
        std::function<void(OnboardingFlow&, Onboarding&)> arrange;
        std::string title;
        std::string text;   // empty: not checked
        std::string button;
        bool skippable;
        bool returnPresses;
        std::optional<std::string> second;
        std::optional<std::string> alternative;
    };
    const auto reach = [](Step step) {
        return [step](OnboardingFlow&, Onboarding& onboarding) {
            onboarding.perform(); // welcome
            while (onboarding.step() != step && onboarding.step() != Step::done) onboarding.skip();
        };
    };
    const Case cases[] = {
        {"welcome", [](OnboardingFlow&, Onboarding&) {}, "Hi! Ostrel learns your routine",
         "It notices what you open for each class, then gets it ready when you open your computer. Nothing leaves "
         "your computer. Setting it up takes 2 minutes.",
         "Start", false, true, std::nullopt, std::nullopt},
        {"calendar without a Google client: the desktop's at once, no link", reach(Step::calendar),
         "Let Ostrel see your class times", "Click the button below, then click Allow on the box that pops up.",
         "Continue", true, true, std::nullopt, std::nullopt},
        {"calendar with a Google client: the choice, Return does nothing",
         [reach](OnboardingFlow& flow, Onboarding& onboarding) {
             flow.world.model.reset();
             flow.googleClient = "client";
             Onboarding& fresh = flow.start();
             reach(Step::calendar)(flow, fresh);
             (void)onboarding;
         },
         "Which calendar has your classes?", "", "Desktop Calendar", true, false, "Google Calendar", std::nullopt},
        {"documents", reach(Step::documents), "Let Ostrel see which files you open", "", "Continue", true, true,
         std::nullopt, std::nullopt},
        {"login", reach(Step::login), "Keep Ostrel running after a restart",
         "One click, and you never have to open Ostrel again.", "Turn On", true, true, std::nullopt, std::nullopt},
        {"done with four open, no tray", reach(Step::done), "Almost done",
         "4 steps were skipped. Ostrel will ask again tomorrow, or open Ostrel from your applications list.",
         "Open Ostrel", false, true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingFlow flow;
        Onboarding& onboarding = flow.start();
        c.arrange(flow, onboarding);
        const OnboardingScreen screen = OnboardingScreen::of(flow.world.model->onboarding());
        EXPECT_EQ(screen.title, c.title);
        if (!c.text.empty()) {
            EXPECT_EQ(screen.text, c.text);
        }
        EXPECT_EQ(screen.button, c.button);
        EXPECT_EQ(screen.skippable, c.skippable);
        EXPECT_EQ(screen.returnPresses, c.returnPresses);
        EXPECT_EQ(screen.second ? std::optional(screen.second->label) : std::nullopt, c.second);
        EXPECT_EQ(screen.alternative ? std::optional(screen.alternative->label) : std::nullopt, c.alternative);
    }

    // The closing screen counts what is left, and greets when nothing is.
    EXPECT_EQ(OnboardingScreen::closingText(1, true),
              "1 step was skipped. Ostrel will ask again tomorrow, or click the cloud in your tray.");
    OnboardingFlow finished;
    finished.grantAll();
    Onboarding& all = finished.start();
    all.perform();
    ASSERT_EQ(all.step(), Step::done);
    EXPECT_EQ(OnboardingScreen::of(all).title, "You're all set!");
}

// The closing screen speaks of a tray, and shows one, only where the desktop shows our tray icon
// (GNOME without an AppIndicator extension has none): elsewhere Ostrel is opened from the
// applications list.
TEST(OnboardingTest, TheClosingScreenNamesTheTrayOnlyWhereThereIsOne) {
    struct NoTray final : StatusItem {
        Availability availability() const override { return Availability::no("no StatusNotifierItem host"); }
        void setIcon(const std::string&) override {}
        void setToolTip(const std::string&) override {}
        void setAccessibleName(const std::string&) override {}
        void setOnClick(OnClick) override {}
        void setMenu(std::vector<MenuEntry>) override {}
        std::optional<Rect> frame() const override { return std::nullopt; }
        void show() override {}
    };
    test::FakeStatusItem tray;
    NoTray none;
    struct Case {
        const char* name;
        const StatusItem* item;
        bool finished;
        OnboardingScreen::Picture::Kind picture;
        std::string text;
    };
    using Kind = OnboardingScreen::Picture::Kind;
    const Case cases[] = {
        {"a tray, all set", &tray, true, Kind::tray,
         "You can forget about Ostrel now. It lives up here in your tray. Click the cloud any time to see what's next. "
         "In 3 weeks it'll ask you to send your scores."},
        {"no tray, all set", &none, true, Kind::launcher,
         "You can forget about Ostrel now. To see what's next, open Ostrel from your applications list any time. In 3 "
         "weeks it'll ask you to send your scores."},
        {"a tray, one left", &tray, false, Kind::tray,
         "1 step was skipped. Ostrel will ask again tomorrow, or click the cloud in your tray."},
        {"no tray, one left", &none, false, Kind::launcher,
         "1 step was skipped. Ostrel will ask again tomorrow, or open Ostrel from your applications list."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingFlow flow;
        flow.grantAll();
        if (!c.finished) flow.world.machine.setTrusted(false);
        Onboarding& onboarding = flow.start();
        flow.world.model->setStatusItem(c.item);
        onboarding.perform(); // welcome
        while (onboarding.step() != Step::done) onboarding.skip();
        const OnboardingScreen screen = OnboardingScreen::of(onboarding);
        EXPECT_EQ(screen.picture.kind, c.picture);
        EXPECT_EQ(screen.text, c.text);
        flow.world.model->setStatusItem(nullptr);
    }
}

// A window step that was allowed and waits for the next login (GNOME Shell loads a new extension
// only then) is passed by but not skipped: the closing screen counts only what the student skipped,
// and says when the windows follow.
TEST(OnboardingTest, TheClosingScreenCountsAnAllowedWindowStepThatWaitsForTheNextLoginApart) {
    using State = WindowHelperStatus::State;
    struct Case {
        const char* name;
        bool grantOthers;
        std::string title;
        std::string text;
    };
    const Case cases[] = {
        {"three skipped besides it", false, "Almost done",
         "Ostrel sees your windows after you log out and back in. 3 steps were skipped. Ostrel will ask again "
         "tomorrow, or click the cloud in your tray."},
        {"nothing else open", true, "You're all set!",
         "Ostrel sees your windows after you log out and back in. It lives up here in your tray. Click the cloud any "
         "time to see what's next. In 3 weeks it'll ask you to send your scores."},
    };
    test::FakeStatusItem tray;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingFlow flow;
        if (c.grantOthers) flow.grantAll();
        flow.world.machine.setTrusted(false);
        flow.world.machine.setAvailability("accessibility", Availability::no("the compositor helper does not answer"));
        flow.world.machine.setWindowHelperInstallable(true);
        Onboarding& onboarding = flow.start();
        flow.world.model->setStatusItem(&tray);
        onboarding.perform(); // welcome
        while (onboarding.step() != Step::documents) onboarding.skip();
        onboarding.perform(); // allowed: the helper is put in place and waits for the next login
        flow.world.machine.setWindowHelperStatus({State::nextLogin, {}});
        onboarding.refresh();
        ASSERT_TRUE(onboarding.windowsHelperPending());
        onboarding.perform(); // nothing left to do here: passed by
        while (onboarding.step() != Step::done) onboarding.skip();
        const OnboardingScreen screen = OnboardingScreen::of(onboarding);
        EXPECT_EQ(screen.title, c.title);
        EXPECT_EQ(screen.text, c.text);
        flow.world.model->setStatusItem(nullptr);
    }
}

TEST(OnboardingTest, TheStepDotsShowOnTheNumberedStepsAndTheEnd) {
    const std::tuple<Step, bool, std::string> cases[] = {
        {Step::move, false, " "},         {Step::welcome, false, " "},      {Step::calendar, true, "Step 1 of 5"},
        {Step::documents, true, "Step 3 of 5"}, {Step::login, true, "Step 5 of 5"}, {Step::done, true, " "},
    };
    for (const auto& [step, shown, label] : cases) {
        SCOPED_TRACE(std::string(toString(step)));
        EXPECT_EQ(OnboardingScreen::progressShown(step), shown);
        EXPECT_EQ(OnboardingScreen::progressLabel(step), label);
    }
}

TEST(OnboardingTest, CalendarTextsFollowThePickTheAccessAndTheSignIn) {
    struct Case {
        const char* name;
        std::optional<CalendarSource> pick;
        Permission access;
        bool connecting;
        std::optional<std::string> error;
        std::string text;
    };
    const Case cases[] = {
        {"desktop, not asked", std::nullopt, Permission::notDetermined, false, std::nullopt,
         "Click the button below, then click Allow on the box that pops up."},
        {"desktop, refused", CalendarSource::apple, Permission::denied, false, std::nullopt,
         "It looks like this was turned off. Click the button, then turn on Ostrel."},
        {"google, signing in", CalendarSource::google, Permission::denied, true, std::nullopt,
         "Sign in to Google in your browser, then click Allow. Ostrel only reads your calendar."},
        {"google, failed", CalendarSource::google, Permission::notDetermined, false, "The sign-in was cancelled.",
         "The sign-in was cancelled. Click the button to try again."},
        {"google, not yet", CalendarSource::google, Permission::granted, false, std::nullopt,
         "Click the button, then sign in to Google in your browser."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingFlow flow;
        flow.googleClient = "client";
        flow.world.machine.setPermission("calendar", c.access);
        Onboarding& onboarding = flow.start();
        AppModel& app = *flow.world.model;
        if (c.pick) {
            onboarding.pickCalendar(*c.pick);
            flow.world.time.settle();
        }
        app.setGoogleConnecting(c.connecting);
        app.setGoogleError(c.error);
        app.refresh();
        EXPECT_EQ(onboarding.calendarText(), c.text);
        // The link to the other calendar, never while a sign-in runs.
        const std::optional<Onboarding::CalendarLink> other = onboarding.otherCalendar();
        if (c.connecting) {
            EXPECT_FALSE(other.has_value());
        } else {
            ASSERT_TRUE(other.has_value());
            EXPECT_EQ(other->label, c.pick == CalendarSource::google ? "Use the desktop calendar instead"
                                                                      : "Use Google Calendar instead");
        }
    }

    // A desktop without a calendar service cannot be asked: the text says so, and without a Google
    // client there is no other calendar to offer.
    OnboardingFlow bare;
    bare.world.machine.setAvailability("eventStore", Availability::no("no calendar service"));
    Onboarding& onboarding = bare.start();
    EXPECT_TRUE(onboarding.calendarDenied());
    EXPECT_EQ(onboarding.calendarText(),
              "This computer has no desktop calendar Ostrel can read, so there's nothing to turn on here.");
    EXPECT_FALSE(onboarding.otherCalendar().has_value());
}

TEST(OnboardingTest, CalendarDeniedIsEverythingButUndecidedAndFullAccess) {
    OnboardingFlow flow;
    Onboarding& onboarding = flow.start();
    const std::pair<Permission, bool> cases[] = {
        {Permission::notDetermined, false}, {Permission::granted, false}, {Permission::denied, true}};
    for (const auto& [permission, denied] : cases) {
        flow.world.machine.setPermission("calendar", permission);
        flow.world.model->refresh();
        EXPECT_EQ(onboarding.calendarDenied(), denied);
    }
}

TEST(OnboardingTest, TheMoveRunsOnceAtATimeAndAFailureKeepsTheStep) {
    OnboardingFlow flow;
    flow.misplaced = true;
    Onboarding& onboarding = flow.start();
    ASSERT_EQ(onboarding.step(), Step::move);
    EXPECT_EQ(flow.world.model->setupRemaining(), 5); // four open numbered steps and the move

    onboarding.perform();
    onboarding.perform(); // pressed again while it runs: nothing more starts
    ASSERT_EQ(flow.moves.size(), 1U);
    EXPECT_TRUE(onboarding.moving());

    flow.moves.front()(false);
    EXPECT_FALSE(onboarding.moving());
    EXPECT_TRUE(onboarding.moveFailed());
    EXPECT_EQ(onboarding.step(), Step::move);

    onboarding.perform();
    ASSERT_EQ(flow.moves.size(), 2U);
    EXPECT_FALSE(onboarding.moveFailed()); // a new try clears the last failure
    flow.misplaced = false;
    flow.moves.back()(true);
    EXPECT_EQ(onboarding.step(), Step::welcome);
}

TEST(OnboardingTest, ARefusedBrowserIsAskedAgainAndAnOutsideBrowserNeedsNothing) {
    OnboardingFlow flow(withChrome());
    flow.world.machine.setAutomation(chromeID, {Permission::notDetermined, Permission::denied});
    Onboarding& onboarding = flow.start();
    onboarding.perform();                                    // welcome
    for (int i = 0; i < 3; ++i) onboarding.skip();           // calendar, location, documents
    ASSERT_EQ(onboarding.step(), Step::browser);
    EXPECT_EQ(onboarding.browserName(), "Google Chrome");

    onboarding.perform();
    EXPECT_TRUE(onboarding.waiting());
    flow.world.time.settle();
    EXPECT_TRUE(onboarding.browserDenied());
    EXPECT_FALSE(onboarding.waiting());
    EXPECT_EQ(onboarding.step(), Step::browser);

    // Asked again, the user allows it: the step is done and the flow moves on.
    flow.world.machine.setAutomation(chromeID, {Permission::notDetermined, Permission::granted});
    onboarding.perform();
    flow.world.time.settle();
    EXPECT_TRUE(onboarding.isDone(Step::browser));
    EXPECT_EQ(onboarding.step(), Step::login);

    // A default browser of neither family has nothing to follow.
    OnboardingFlow other(withChrome());
    other.world.machine.setDefaultHandler("https", "org.example.Other");
    EXPECT_TRUE(other.start().isDone(Step::browser));
}

TEST(OnboardingTest, TheWindowOpensByItselfTheFirstTimeThenAfterTwentyHoursAtMostFiveTimes) {
    constexpr Date now = 1'757'916'000;
    struct Case {
        const char* name;
        std::optional<double> count;
        std::optional<Date> last;
        bool shows;
    };
    const Case cases[] = {
        {"never shown, whatever the date", 0, now, true},
        {"nothing stored", std::nullopt, std::nullopt, true},
        {"4 shows, exactly 72,000 s ago", 4, now - 72'000, false},
        {"4 shows, a second more", 4, now - 72'001, true},
        {"4 shows, no date", 4, std::nullopt, true},
        {"5 shows, long ago", 5, now - 1e7, false},
        {"a count that is no whole number", 2.5, now, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings(Settings::inMemory);
        if (c.count) settings.set(settingsKeys::onboardingShownCount, *c.count);
        if (c.last) settings.set(settingsKeys::onboardingLastShown, SettingsDate{*c.last});
        EXPECT_EQ(OnboardingShowRule::take(settings, now), c.shows);
        if (c.shows) {
            const double before = c.count && *c.count == static_cast<int>(*c.count) ? *c.count : 0;
            EXPECT_EQ(settings.number(settingsKeys::onboardingShownCount), before + 1);
            EXPECT_EQ(settings.date(settingsKeys::onboardingLastShown), now);
            // Shown just now: not again within the gap.
            EXPECT_FALSE(OnboardingShowRule::take(settings, now + 60));
        } else {
            EXPECT_EQ(settings.number(settingsKeys::onboardingShownCount), c.count);
        }
    }

    // The moved copy's first start shows it whatever the counts say, once, without counting it.
    for (const double count : {1.0, 5.0}) {
        Settings settings(Settings::inMemory);
        settings.set(settingsKeys::onboardingShownCount, count);
        settings.set(settingsKeys::onboardingLastShown, SettingsDate{now - 10});
        OnboardingShowRule::markMove(settings, true);
        EXPECT_TRUE(OnboardingShowRule::afterMove(settings));
        EXPECT_TRUE(OnboardingShowRule::take(settings, now));
        EXPECT_EQ(settings.number(settingsKeys::onboardingShownCount), count);
        EXPECT_FALSE(OnboardingShowRule::afterMove(settings));
        EXPECT_FALSE(OnboardingShowRule::take(settings, now));
    }
}

} // namespace
} // namespace ostrel
