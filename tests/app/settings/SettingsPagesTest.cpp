// The Settings pages without a window: the sections by title, the rules behind each switch and
// line, and what each control does to the app model over a simulated machine in virtual time.

#include "app/assistant/NuvoTalk.hpp"
#include "app/settings/RecordedSettingsEffects.hpp"
#include "app/onboarding/Onboarding.hpp"
#include "app/settings/SettingsPages.hpp"
#include "app/settings/SettingsRules.hpp"
#include "app/settings/SettingsSection.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/RecordedWindows.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/Berlin.hpp"
#include "support/RecordingSurface.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/SettleUntil.hpp"
#include "support/TempDir.hpp"
#include "platform/LocalLanguageModel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using ItemKind = SettingsItem::Kind;
using ItemControl = SettingsItem::Control;

constexpr Date noonInSeptember = 1'757'930'400; // Mon 15 Sep 2025 10:00 UTC, 12:00 in Berlin

// The app model over a simulated machine in Berlin, with a store, a Google client and the pages.
struct SettingsWorld {
    // The simulated machine gets the address of `time`, and `time` is declared before `machine`,
    // so the clock is built first; moving `time` below `machine` would hand the machine an unbuilt
    // clock.
    explicit SettingsWorld(MachineState state = MachineState::withOwnApp()) : machine(std::move(state), &time) {
        // Each time virtual time flushes, the model's writer flushes too, so pending writes land
        // before a test reads state back. The guard lets the flusher run before `make()` has built
        // a model and after the destructor has dropped it.
        time.addFlusher([this] {
            if (model && model->writer()) {
                model->writer()->flush();
            }
        });
    }
    // Teardown order matters: the pages were built over `*model`, so they go first. The model
    // follows. A final settle then runs any work the two queued while being destroyed, before the
    // clock and machine members go.
    ~SettingsWorld() {
        pages.reset();
        model.reset();
        time.settle();
    }

    // Builds the app model and the pages over this world's fakes; call it once, after setting up
    // machine, settings and `codex`. Passing `googleConfigured` false leaves the Google client ID
    // unset, which is what hides the Google calendar choice in the later tests. A null
    // `languageModel` gives a model without an on-device model.
    SettingsPages& make(bool googleConfigured = true, LanguageModel* languageModel = nullptr) {
        AppModel::Services services{runtime,  platform, machine.loginItems(), machine.commands(),
                                    settings, random,   surface,              windows,
                                    calendar, "en_US",  dir / "data" / "Quev" / "quev.sqlite", "1.2.3"};
        if (googleConfigured) {
            services.google.clientID = "client";
        }
        services.model = languageModel;
        services.installKind = installKind;
        // Only when a test supplied a setup is the default replaced; otherwise the agent runs with
        // the process's own environment.
        if (codex) services.codex = *codex;
        model = std::make_unique<AppModel>(std::move(services));
        // Settling lets the model's start-up work finish before `refresh()` reads machine state.
        // `refresh()` then runs before the pages exist, so the first `items()` call already sees
        // current state.
        time.settle();
        model->refresh();
        pages = std::make_unique<SettingsPages>(*model, effects);
        return *pages;
    }

    std::vector<SettingsItem> items(SettingsSection section) { return pages->items(section); }
    InstallKind installKind = InstallKind::debianPackage;
    // Settles virtual time until condition holds, while the agent's children run (scaled bound).
    bool settleUntil(const std::function<bool()>& condition) {
        // Fails after 30 seconds of virtual time rather than hanging when the condition never
        // becomes true.
        return test::settleUntil(time, condition, std::chrono::seconds(30));
    }
    // Matches an item by title or label, so buttons such as "Install Codex" are found by their
    // label. The returned pointer aims into a per-thread vector that the next call refills; read
    // it before calling `find` or `items` again. Returns null when nothing matches.
    const SettingsItem* find(SettingsSection section, std::string_view name) {
        static thread_local std::vector<SettingsItem> last;
        last = items(section);
        const auto found = std::find_if(last.begin(), last.end(), [&](const SettingsItem& item) {
            return item.title == name || item.label == name;
        });
        return found == last.end() ? nullptr : &*found;
    }

    test::TempDir dir;
    // Virtual time starts at noon in Berlin on 15 September, so day-based results such as the
    // pause end are fixed.
    VirtualTime time{noonInSeptember};
    VirtualRuntime runtime{time};
    SimulatedMachine machine;
    Platform platform{machine.platform()};
    Settings settings{Settings::inMemory};
    // A fixed seed keeps the random values the model draws the same on every run.
    SecureRandom random{5};
    std::vector<std::string> bannerLog;
    test::RecordingSurface surface{bannerLog};
    RecordedWindows windows{runtime};
    Calendar calendar{"Europe/Berlin", "en_US"};
    RecordedSettingsEffects effects;
    std::optional<Codex::Setup> codex; // none: the process's own environment
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SettingsPages> pages;
};

// Turns items into comparable strings. Buttons and links are shown by their label in brackets, and
// every other kind by its title; a button labelled "Install Codex" becomes "[Install Codex]". This
// lets one vector compare both what a row is and what it says.
std::vector<std::string> kindsAndNames(const std::vector<SettingsItem>& items) {
    std::vector<std::string> out;
    for (const SettingsItem& item : items) {
        // Only these two kinds carry their visible text in `label`; for switches, choices and
        // notes the title is what shows.
        const bool labelled = item.kind == ItemKind::button || item.kind == ItemKind::link;
        out.push_back(labelled ? "[" + item.label + "]" : item.title);
    }
    return out;
}

// Parsing is exact: case, a trailing space or newline, a prefix or an empty string all give no
// section.
TEST(SettingsSectionTest, TitlesNameTheSectionsExactlyAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<SettingsSection> section;
    };
    const Case cases[] = {
        {"General", SettingsSection::general},   {"Calendar", SettingsSection::calendar},
        {"Permissions", SettingsSection::permissions}, {"Your data", SettingsSection::data},
        {"About", SettingsSection::about},       {"data", std::nullopt},
        {"general", std::nullopt},               {"your data", std::nullopt},
        {"Your data ", std::nullopt},            {"Your", std::nullopt},
        {"", std::nullopt},                      {"About\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Checks each case in both directions: known titles map to their section, near misses to
        // `nullopt`.
        EXPECT_EQ(fromString<SettingsSection>(c.text), c.section);
    }
    // Every title reads back as its own section, in the rail's order.
    for (const SettingsSection section : allSettingsSections) {
        // Round trip for every section, so a title changed in `toString` but not in the parser
        // fails here.
        EXPECT_EQ(fromString<SettingsSection>(toString(section)), section);
    }
    // The rail starts at General and ends at About.
    EXPECT_EQ(allSettingsSections.front(), SettingsSection::general);
    EXPECT_EQ(allSettingsSections.back(), SettingsSection::about);
}

TEST(SettingsRulesTest, SwitchesAndTheAssistantsLinesFollowTheirState) {
    // A login item that still waits for approval counts as on, like an enabled one. "Not
    // registered" and "not found" both read as off.
    const std::pair<LoginItemStatus, bool> logins[] = {{LoginItemStatus::notRegistered, false},
                                                       {LoginItemStatus::enabled, true},
                                                       {LoginItemStatus::requiresApproval, true},
                                                       {LoginItemStatus::notFound, false}};
    for (const auto& [status, on] : logins) {
        SCOPED_TRACE(toString(status));
        EXPECT_EQ(SettingsRules::loginSwitchOn(status), on);
    }
    // Nuvo shows only while the first argument is true and the second is not true. An absent
    // second value acts like false.
    EXPECT_TRUE(SettingsRules::nuvoShowing(true, std::nullopt));
    EXPECT_TRUE(SettingsRules::nuvoShowing(true, false));
    EXPECT_FALSE(SettingsRules::nuvoShowing(true, true));
    EXPECT_FALSE(SettingsRules::nuvoShowing(false, false));

    // Opening the chat asks the agent for suggestions with the same context: both moments are named.
    const std::string base = "Click Nuvo to ask anything. It answers through Codex with your own ChatGPT account, and "
                             "sees your screen, open apps and windows, browser page, classes and routines each time "
                             "you open the chat and each time you send a message. Nothing is kept.";
    using Button = SettingsRules::TalkButton;
    struct Case {
        std::optional<Codex::Status> codex;
        bool installing;
        bool signingIn;
        std::string detail;
        std::optional<Button> button;
    };
    // Without a status from the agent there is no button and no added sentence, even while
    // installing or signing in. A signed-out agent offers sign-in, and a missing one offers the
    // install. Each button turns into a disabled waiting label only for its own activity: signing
    // in changes the signed-out row, and installing changes the missing row. The other flag is
    // ignored.
    const Case cases[] = {
        {std::nullopt, false, false, base, std::nullopt},
        {std::nullopt, true, true, base, std::nullopt}, // nothing shows until the agent reports
        {Codex::Status::ready, false, false, base, std::nullopt},
        {Codex::Status::signedOut, false, false, base + " Codex is signed out.", Button{"Sign in to ChatGPT", true}},
        {Codex::Status::signedOut, false, true, base + " Codex is signed out.",
         Button{"Waiting for the browser…", false}},
        {Codex::Status::signedOut, true, false, base + " Codex is signed out.", Button{"Sign in to ChatGPT", true}},
        {Codex::Status::missing, false, false, base + " Codex isn't on this computer yet.", Button{"Install Codex", true}},
        {Codex::Status::missing, true, false, base + " Codex isn't on this computer yet.", Button{"Installing…", false}},
        {Codex::Status::missing, false, true, base + " Codex isn't on this computer yet.", Button{"Install Codex", true}},
    };
    for (const Case& c : cases) {
        // Trace text is only the added sentence plus the flags, for example " Codex is signed out.
        // signing in". That keeps the long shared text out of failure messages.
        SCOPED_TRACE(c.detail.substr(base.size()) + (c.installing ? " installing" : "") + (c.signingIn ? " signing in" : ""));
        EXPECT_EQ(SettingsRules::talkDetail(c.codex), c.detail);
        EXPECT_EQ(SettingsRules::talkButton(c.codex, c.installing, c.signingIn), c.button);
    }
    // Where the desktop gives no picture of the screen (Wayland), the line does not claim Nuvo sees it.
    const std::string blind = "Click Nuvo to ask anything. It answers through Codex with your own ChatGPT account, and "
                              "sees open apps and windows, browser page, classes and routines each time you open the "
                              "chat and each time you send a message. This desktop doesn't let Ostrel see your screen, so it never sends a picture of it. "
                              "Nothing is kept.";
    // With the second argument false, the wording drops the screen and adds the sentence that no
    // picture is sent. A status sentence is still appended after it.
    EXPECT_EQ(SettingsRules::talkDetail(Codex::Status::ready, false), blind);
    EXPECT_EQ(SettingsRules::talkDetail(Codex::Status::signedOut, false), blind + " Codex is signed out.");
}

// Nothing updates Ostrel by itself: the row says what updates this copy, by how it was installed.
TEST(SettingsRulesTest, TheUpdatesRowSaysHowThisCopyIsUpdated) {
    struct Case {
        InstallKind kind;
        const char* version;
        const char* detail;
    };
    // Each install kind gets its own instruction ending in the version. An empty version reads as
    // "dev", as the source build shows.
    const Case cases[] = {
        {InstallKind::debianPackage, "1.2.3",
         "To update, install a newer Ostrel package, or let your package manager do it if you added a repository "
         "that has Ostrel. You're on 1.2.3."},
        {InstallKind::portable, "1.2.3",
         "To update, download the newest portable Ostrel from ostrel.org. You're on 1.2.3."},
        {InstallKind::fromSource, "", "Built from source: build a newer version to update. You're on dev."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(toString(c.kind)));
        EXPECT_EQ(SettingsRules::updatesDetail(c.version, c.kind), c.detail);
    }
}

TEST(SettingsRulesTest, ThePauseEndsAtTheNextCalendarDaysStartAlsoAcrossBerlinsClockChanges) {
    // `test::berlin()` supplies the same Europe/Berlin calendar as the world uses, without
    // building a world.
    const Calendar& berlin = test::berlin();
    struct Case {
        const char* name;
        Date now;
        Date end;
    };
    // The pause always ends at the next local midnight and is never a fixed 24 hours. The spring
    // and autumn cases show that adding 86,400 seconds would miss midnight by one hour either way.
    const Case cases[] = {
        // 23:59 pauses for one minute, 00:01 for almost a whole day.
        {"23:59", berlin.date(2025, 9, 15, 23, 59), berlin.date(2025, 9, 16)},
        {"00:01", berlin.date(2025, 9, 15, 0, 1), berlin.date(2025, 9, 16)},
        // Spring: the 30 March 2025 has 23 hours; its start plus 86,400 s would be 01:00 on the 31st.
        {"spring", berlin.date(2025, 3, 30, 12), 1'743'372'000}, // 31 Mar 00:00 CEST = 30 Mar 22:00 UTC
        // Autumn: the 26 October 2025 has 25 hours; its start plus 86,400 s would be 23:00 that day.
        {"autumn", berlin.date(2025, 10, 26, 12), 1'761'519'600}, // 27 Oct 00:00 CET = 26 Oct 23:00 UTC
        {"autumn, in the repeated hour", berlin.date(2025, 10, 26, 2, 30) + 3600, 1'761'519'600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsRules::pauseEnd(c.now, berlin), c.end);
        // Whatever the case, the end read back in Berlin is exactly 00:00:00.
        const auto at = berlin.components(c.end);
        EXPECT_EQ(std::vector({at.hour, at.minute, at.second}), std::vector({0, 0, 0}));
    }
    // Worked example: pausing at 23:59 lasts 60 seconds, not a day.
    EXPECT_EQ(SettingsRules::pauseEnd(berlin.date(2025, 9, 15, 23, 59), berlin) - berlin.date(2025, 9, 15, 23, 59), 60);
}

TEST(SettingsRulesTest, CalendarLinesAndTheGoogleErrorRule) {
    // Only full access and "not determined" get their own lines. Every refusing status shares one
    // text.
    const std::pair<CalendarAccess, const char*> access[] = {
        {CalendarAccess::fullAccess, "The calendars in your computer's calendar app"},
        {CalendarAccess::notDetermined, "Asks for access when you pick it"},
        {CalendarAccess::denied, "Calendars access is turned off"},
        {CalendarAccess::restricted, "Calendars access is turned off"},
        {CalendarAccess::writeOnly, "Calendars access is turned off"},
    };
    for (const auto& [status, detail] : access) {
        SCOPED_TRACE(detail);
        EXPECT_EQ(SettingsRules::desktopCalendarDetail(status), detail);
        // The access button is for the desktop calendar only, and only when access was refused.
        // "Not determined" still asks on pick, so it needs no button.
        const bool refused = status != CalendarAccess::fullAccess && status != CalendarAccess::notDetermined;
        EXPECT_EQ(SettingsRules::accessButtonShown(CalendarSource::apple, status), refused);
        EXPECT_FALSE(SettingsRules::accessButtonShown(CalendarSource::google, status));
    }
    // The class calendar's name is added only when access is full; with access off, the refusal
    // line stands alone.
    EXPECT_EQ(SettingsRules::desktopCalendarDetail(CalendarAccess::fullAccess, "Timetable"),
              "The calendars in your computer's calendar app. Your classes are in \u201cTimetable\u201d");
    EXPECT_EQ(SettingsRules::desktopCalendarDetail(CalendarAccess::denied, "Timetable"),
              "Calendars access is turned off");
    // While signing in, the first argument's text wins over the connected state.
    EXPECT_EQ(SettingsRules::googleDetail(true, true), "Signing in, in your browser…");
    EXPECT_EQ(SettingsRules::googleDetail(false, true), "Signed in. Read-only.");
    EXPECT_EQ(SettingsRules::googleDetail(false, false), "Sign in with Google when you pick it");

    const std::optional<std::string> error = "The sign-in was cancelled.";
    struct Case {
        std::optional<std::string> error;
        CalendarSource source;
        bool connected;
        bool shown;
    };
    // An error shows in every case except the desktop source with Google still connected, where it
    // is an old failure. No error means nothing to show.
    const Case cases[] = {
        {error, CalendarSource::google, false, true},
        {error, CalendarSource::google, true, true},
        {error, CalendarSource::apple, false, true},
        {error, CalendarSource::apple, true, false}, // an old failure while Google still works
        {std::nullopt, CalendarSource::google, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(toString(c.source)) + (c.connected ? " connected" : "") + (c.error ? " error" : ""));
        EXPECT_EQ(SettingsRules::googleErrorShown(c.error, c.source, c.connected), c.shown);
    }
}

TEST(SettingsRulesTest, TheScoresDayStaysWithinOneAndTwentyOne) {
    // The day is clamped to 1 through 21. Negative and zero days read as day 1, and 400 reads as
    // 21.
    const std::pair<std::int64_t, std::int64_t> days[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {20, 20}, {21, 21}, {22, 21}, {400, 21}};
    for (const auto& [day, shown] : days) {
        SCOPED_TRACE(day);
        EXPECT_EQ(SettingsRules::scoresDay(day), shown);
        // The first 14 characters check both the number and the spacing after it. "Day 2 of 21."
        // is 12 characters, so " H" fills to 14, while "Day 20 of 21." is 13 and takes one space.
        EXPECT_EQ(SettingsRules::scoresDetail(day).substr(0, 14), "Day " + std::to_string(shown) + " of 21." +
                                                                      std::string(shown < 10 ? " H" : " "));
    }
}

TEST(SettingsPagesTest, GeneralSwitchesWriteTheLoginEntryTheMascotsPreferenceAndThePause) {
    SettingsWorld world;
    SettingsPages& pages = world.make();
    // The General page lists its rows in this order when talking is off. The depth and on-device
    // model rows are absent until their conditions hold.
    EXPECT_EQ(kindsAndNames(world.items(SettingsSection::general)),
              (std::vector<std::string>{"Open at login", "Show Nuvo", "Talk to Nuvo with ChatGPT",
                                        "Pause setups for today", "Updates"}));
    EXPECT_EQ(world.find(SettingsSection::general, "Updates")->detail,
              SettingsRules::updatesDetail("1.2.3", InstallKind::debianPackage));
    // The updates row is text only: no control to press.
    EXPECT_EQ(world.find(SettingsSection::general, "Updates")->control, ItemControl::none) << "no updater to ask";

    // Open at login: the switch follows the entry the desktop now has.
    EXPECT_FALSE(world.find(SettingsSection::general, "Open at login")->on);
    // `toggle` returns true only for a switch with that title on that page. The row is then read
    // again from the page, so `on` reflects the desktop's login entry rather than the value passed
    // in.
    ASSERT_TRUE(pages.toggle(SettingsSection::general, "Open at login", true));
    EXPECT_EQ(world.machine.loginItems().status(), LoginItemStatus::enabled);
    EXPECT_TRUE(world.find(SettingsSection::general, "Open at login")->on);
    ASSERT_TRUE(pages.toggle(SettingsSection::general, "Open at login", false));
    EXPECT_EQ(world.machine.loginItems().status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(world.find(SettingsSection::general, "Open at login")->on);

    // Show Nuvo: "nuvoHidden" round trip, the mascot told each time.
    world.settings.set(settingsKeys::nuvoHidden, true);
    EXPECT_FALSE(world.find(SettingsSection::general, "Show Nuvo")->on);
    ASSERT_TRUE(pages.toggle(SettingsSection::general, "Show Nuvo", true));
    EXPECT_EQ(world.settings.boolean(settingsKeys::nuvoHidden), false);
    EXPECT_TRUE(world.find(SettingsSection::general, "Show Nuvo")->on);
    ASSERT_TRUE(pages.toggle(SettingsSection::general, "Show Nuvo", false));
    EXPECT_EQ(world.settings.boolean(settingsKeys::nuvoHidden), true);
    EXPECT_FALSE(world.find(SettingsSection::general, "Show Nuvo")->on);
    // Each of the two Show Nuvo toggles asked the windows once, so the mascot hears about both
    // changes. The earlier setting write, done directly in settings, is not counted.
    EXPECT_EQ(std::count(world.windows.calls().begin(), world.windows.calls().end(), "nuvoShowOrHide"), 2);

    // The pause: until the next midnight in Berlin, off again once that has passed.
    ASSERT_TRUE(pages.toggle(SettingsSection::general, "Pause setups for today", true));
    // Toggled at noon on 15 September, the pause ends at the next Berlin midnight.
    EXPECT_EQ(world.model->autopilot()->pausedUntil(), world.calendar.date(2025, 9, 16));
    EXPECT_TRUE(world.find(SettingsSection::general, "Pause setups for today")->on);
    // Advances to one second past that midnight: twelve hours plus one second from the noon start.
    // A stored end in the past then reads as off.
    world.time.advance(world.calendar.date(2025, 9, 16) - noonInSeptember + 1);
    EXPECT_FALSE(world.find(SettingsSection::general, "Pause setups for today")->on) << "a past pause reads as none";
    // Turning it on again sets a new end. Turning it off clears `pausedUntil` entirely, not only
    // the switch.
    ASSERT_TRUE(pages.toggle(SettingsSection::general, "Pause setups for today", true));
    ASSERT_TRUE(pages.toggle(SettingsSection::general, "Pause setups for today", false));
    EXPECT_EQ(world.model->autopilot()->pausedUntil(), std::nullopt);

    // A title that names a row that is no switch, or a switch on another page, is refused with
    // false and changes nothing.
    EXPECT_FALSE(pages.toggle(SettingsSection::general, "Updates", true)) << "no switch by that title";
    EXPECT_FALSE(pages.toggle(SettingsSection::about, "Open at login", true)) << "not on that page";
}

TEST(SettingsPagesTest, TheAssistantRowShowsTheDepthOnlyWhileTalkingIsOnAndTheSliderStoresItsStop) {
    SettingsWorld world;
    SettingsPages& pages = world.make();
    NuvoTalk* talk = world.model->talk();
    ASSERT_NE(talk, nullptr);
    // Turning talking on writes the enabled key and makes the depth row appear under it.
    ASSERT_TRUE(pages.toggle(SettingsSection::general, "Talk to Nuvo with ChatGPT", true));
    EXPECT_EQ(world.settings.boolean(settingsKeys::nuvoTalkEnabled), true);
    const SettingsItem* depth = world.find(SettingsSection::general, "How hard Nuvo thinks");
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->control, ItemControl::depth);
    // Before any choice the slider sits on the middle stop.
    EXPECT_EQ(depth->value, 1) << "balanced until chosen";

    // Each slider value maps to a stored depth: 0.4 lands on quick and 1.6 on deep. The cases run
    // in sequence on one world, so -7 reading balanced follows a case that already left balanced.
    const std::pair<double, Codex::Depth> stops[] = {{2, Codex::Depth::deep},     {0.4, Codex::Depth::quick},
                                                     {1.6, Codex::Depth::deep},   {1, Codex::Depth::balanced},
                                                     {-7, Codex::Depth::balanced}, {0, Codex::Depth::quick}};
    for (const auto& [value, stored] : stops) {
        SCOPED_TRACE(value);
        pages.setDepth(value);
        EXPECT_EQ(talk->depth(), stored);
        // The row's value is the stored depth as an integer, so the slider redraws on the stop
        // that was kept.
        EXPECT_EQ(world.find(SettingsSection::general, "How hard Nuvo thinks")->value, static_cast<int>(stored));
    }
    ASSERT_TRUE(pages.toggle(SettingsSection::general, "Talk to Nuvo with ChatGPT", false));
    // With talking off again, the depth row disappears instead of being disabled.
    EXPECT_EQ(world.find(SettingsSection::general, "How hard Nuvo thinks"), nullptr);
}

TEST(SettingsPagesTest, TheOnDeviceModelRowSaysHowTheServerStandsAndOffersItsModels) {
    // Each case gets a fresh world and a fresh fake server, so no answer carries over between
    // cases.
    struct Case {
        const char* name;
        // Without a reply, the fake server is stopped before its address is stored. The endpoint
        // then points at a port where nothing answers.
        std::optional<test::FakeReply> tags; // the server's list; none: no server there
        std::optional<std::string> chosen;   // the model name set
        std::string detail;                  // AT stands for where the server is
        std::vector<std::string> options;
        std::string label;                   // the choice the pop-up shows
    };
    // Two listed models serve the cases that have a server with models. A set name of "tiny"
    // resolves to the listed "tiny:latest".
    const auto list = test::FakeReply::json(200, R"({"models": [{"name": "llama3.2:1b"}, {"name": "tiny:latest"}]})");
    const Case cases[] = {
        {"the model set is listed", list, "tiny", "Ostrel uses tiny on the model server at AT.",
         {"llama3.2:1b", "tiny:latest"}, "tiny:latest"},
        {"no model set", list, std::nullopt, "The model server at AT is running. Pick the model Ostrel uses.",
         {"llama3.2:1b", "tiny:latest"}, ""},
        {"the model set is gone", list, "mistral", "The model server at AT doesn't have mistral. Pick one it has.",
         {"llama3.2:1b", "tiny:latest"}, "mistral"},
        {"no models yet", test::FakeReply::json(200, R"({"models": []})"), "tiny",
         "The model server at AT has no models yet. Download one with it, then pick it here.", {}, "tiny"},
        {"not a model server", test::FakeReply::text(500, "oops"), "tiny",
         "Something answers at AT, but not as a model server.", {}, "tiny"},
        {"no server there", std::nullopt, "tiny", "No model server answers at AT. Start one, and its models show here.",
         {}, "tiny"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        SettingsWorld world;
        test::FakeHttpServer server;
        if (each.tags) {
            server.always("GET", "/api/tags", *each.tags);
        } else {
            // A stopped server still has a base URL, so the endpoint setting below is valid in
            // every case.
            server.stop();
        }
        world.settings.set(settingsKeys::languageModelEndpoint, server.baseUrl());
        if (each.chosen) world.settings.set(settingsKeys::languageModelName, *each.chosen);
        // The model reads endpoint and name from the world's settings, so both must be set before
        // this line.
        LocalLanguageModel model(world.settings, world.runtime.main(), world.runtime.queue("Ostrel.model"));
        SettingsPages& pages = world.make(true, &model);
        int changes = 0;
        // Counts change notices, so the test can check that one look-up leads to exactly one
        // redraw.
        pages.setOnChange([&] { ++changes; });

        const SettingsItem* row = world.find(SettingsSection::general, "On-device model");
        ASSERT_NE(row, nullptr);
        // Before the page is shown, no request has gone out. The row waits and cannot be used.
        EXPECT_EQ(row->detail, "Looking for the model server on this computer…");
        EXPECT_FALSE(row->enabled) << "nothing to pick from yet";

        // Showing the General page starts the look-up. Settling lets the request and its answer
        // run in virtual time.
        pages.shown(SettingsSection::general);
        world.time.settle();
        EXPECT_EQ(changes, 1);
        row = world.find(SettingsSection::general, "On-device model");
        ASSERT_NE(row, nullptr);
        std::string detail = each.detail;
        detail.replace(detail.find("AT"), 2, server.baseUrl().substr(std::string("http://").size()));
        EXPECT_EQ(row->detail, detail);
        EXPECT_EQ(row->control, ItemControl::menu);
        EXPECT_EQ(row->options, each.options);
        EXPECT_EQ(row->enabled, !each.options.empty()) << "an unreachable server leaves nothing to pick";
        // The pop-up shows the set name even when the server lacks it. With nothing set, the label
        // is empty.
        EXPECT_EQ(row->label, each.label);
        if (each.options.empty()) {
            // With no options, every pick is refused and the stored name stays as it was,
            // including staying absent.
            EXPECT_FALSE(pages.choose(SettingsSection::general, "On-device model", "tiny:latest"));
            EXPECT_EQ(world.settings.text(settingsKeys::languageModelName), each.chosen);
            continue;
        }

        // Only what the server lists can be picked; the pick is the model the features use.
        EXPECT_FALSE(pages.choose(SettingsSection::general, "On-device model", "gpt-oss"));
        EXPECT_FALSE(pages.choose(SettingsSection::general, "Show Nuvo", "tiny:latest")) << "not a pop-up";
        ASSERT_TRUE(pages.choose(SettingsSection::general, "On-device model", "tiny:latest"));
        EXPECT_EQ(world.settings.text(settingsKeys::languageModelName), "tiny:latest");
        // After settling, the model reports available with the newly picked name.
        world.time.settle();
        EXPECT_EQ(model.availability(), ModelAvailability::available);
        EXPECT_EQ(world.find(SettingsSection::general, "On-device model")->label, "tiny:latest");
    }
}

TEST(SettingsPagesTest, AFailedInstallSaysWhyUnderTheInstallButton) {
    struct Case {
        const char* name;
        std::optional<std::string> npm; // the npm of the test's own: its body; none: no npm
        std::vector<std::string> after; // the items under the assistant's row once it ended
        std::optional<std::string> note;
    };
    // The fake npm script's body decides each outcome. In the last case it writes a `codex` script
    // that reports not being logged in, so the row moves on to sign-in with no note.
    const Case cases[] = {
        {"no npm", std::nullopt, {"[Install Codex]", ""},
         "Install Node.js and npm (on Debian: sudo apt install npm), then try again. Codex comes through npm."},
        {"npm fails", "echo 'npm error network' >&2; exit 1", {"[Install Codex]", ""},
         "Codex didn't install. Check your connection, or install it from https://developers.openai.com/codex/cli."},
        {"npm installs it",
         "mkdir -p \"$HOME/.local/bin\" && printf '#!/bin/sh\\necho Not logged in\\n' > \"$HOME/.local/bin/codex\" && "
         "chmod +x \"$HOME/.local/bin/codex\"",
         {"[Sign in to ChatGPT]"}, std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        SettingsWorld world;
        test::TempDir home;
        // A temporary home holds the fake npm, so nothing is installed into the real home.
        const auto bin = home.path() / ".local/bin";
        std::filesystem::create_directories(bin);
        if (each.npm) {
            // The stream is a temporary, so the script is written and closed before its
            // permissions are set on the next line.
            std::ofstream(bin / "npm") << "#!/bin/sh\n" << *each.npm << "\n";
            std::filesystem::permissions(bin / "npm", std::filesystem::perms::owner_all);
        }
        Codex::Setup setup;
        // A narrow PATH and this home keep the agent's children from finding tools outside the
        // test.
        setup.environment = {{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
        // Only in the no-npm case is the npm search pointed at the empty folder. Otherwise an npm
        // on this computer could be found and the case would not be "no npm".
        if (!each.npm) setup.npmFolders = {bin}; // this computer's own npm stays out of reach
        world.codex = setup;
        SettingsPages& pages = world.make();
        NuvoTalk* talk = world.model->talk();
        ASSERT_NE(talk, nullptr);
        // The status must read missing before the install button exists. The check runs in child
        // processes, so the test waits on virtual time for it.
        talk->refreshCodex();
        ASSERT_TRUE(world.settleUntil([&] { return talk->codex() == Codex::Status::missing; }));

        // Pressing install at once swaps the row's button for a disabled "Installing…" label.
        ASSERT_TRUE(pages.press(SettingsSection::general, "Install Codex"));
        EXPECT_NE(world.find(SettingsSection::general, "Installing…"), nullptr);
        EXPECT_FALSE(world.find(SettingsSection::general, "Installing…")->enabled);
        ASSERT_TRUE(world.settleUntil([&] { return !talk->installing(); }));

        const auto items = world.items(SettingsSection::general);
        const auto talkRow = std::find_if(items.begin(), items.end(),
                                          [](const SettingsItem& item) { return item.title == "Talk to Nuvo with ChatGPT"; });
        ASSERT_NE(talkRow, items.end());
        // Takes as many items after the talk row as the case expects. A failed install leaves the
        // button and one note, and a successful one leaves a single sign-in button.
        std::vector<SettingsItem> under(talkRow + 1, talkRow + 1 + static_cast<long>(each.after.size()));
        std::vector<std::string> names = kindsAndNames(under);
        if (each.note) {
            ASSERT_EQ(under.back().kind, ItemKind::note);
            EXPECT_EQ(under.back().title, *each.note);
            // The note's text is checked apart, then blanked so that the kinds and order compare
            // against the "" placeholder.
            names.back() = "";
        }
        EXPECT_EQ(names, each.after);
    }
}

TEST(SettingsPagesTest, CalendarChoicesButtonsAndSignOutThatOnlyTheAnswerSignOutCarriesOut) {
    SettingsWorld world;
    // A stored Google source and a refresh token in the keychain make the model start connected.
    // Refused desktop access is set now so it shows after sign-out.
    world.settings.set("calendarSource", "google");
    world.machine.setKeychainItem({"Ostrel Google Calendar", "refresh-token", "secret"});
    world.machine.setPermission("calendar", MachineState::Permission::denied);
    SettingsPages& pages = world.make();
    ASSERT_TRUE(world.model->googleConnected());
    EXPECT_EQ(kindsAndNames(world.items(SettingsSection::calendar)),
              (std::vector<std::string>{world.items(SettingsSection::calendar)[0].title, "The desktop calendar",
                                        "Google Calendar", "[Sign out of Google]"}));
    EXPECT_TRUE(world.find(SettingsSection::calendar, "Google Calendar")->on);
    EXPECT_EQ(world.find(SettingsSection::calendar, "Google Calendar")->detail, "Signed in. Read-only.");

    // Cancel changes nothing.
    world.effects.answer(false);
    ASSERT_TRUE(pages.press(SettingsSection::calendar, "Sign out of Google"));
    world.time.settle();
    world.model->refresh();
    EXPECT_TRUE(world.model->googleConnected());
    EXPECT_EQ(world.model->calendarSource(), CalendarSource::google);
    EXPECT_EQ(world.settings.text("calendarSource"), "google");
    EXPECT_EQ(world.machine.keychain().read("Ostrel Google Calendar", "refresh-token"), "secret");

    world.effects.answer(true);
    // With the answer yes, the token and connection go and the source falls back to the desktop
    // calendar. The effects record both questions in order.
    ASSERT_TRUE(pages.press(SettingsSection::calendar, "Sign out of Google"));
    world.time.settle();
    world.model->refresh();
    EXPECT_FALSE(world.model->googleConnected());
    EXPECT_EQ(world.model->calendarSource(), CalendarSource::apple);
    EXPECT_EQ(world.effects.calls(), (std::vector<std::string>{"confirmSignOut no", "confirmSignOut yes"}));
    // Desktop calendar chosen with access refused: the access button, and no sign-out any more.
    EXPECT_EQ(kindsAndNames(world.items(SettingsSection::calendar)),
              (std::vector<std::string>{world.items(SettingsSection::calendar)[0].title, "The desktop calendar",
                                        "Google Calendar", "[Turn on Calendars access]"}));
    // Refused access on the now-chosen desktop calendar brings the access button, as the rule test
    // above predicts.
    EXPECT_EQ(world.find(SettingsSection::calendar, "The desktop calendar")->detail, "Calendars access is turned off");
    // The sign-out button is gone, so pressing it reports false.
    EXPECT_FALSE(pages.press(SettingsSection::calendar, "Sign out of Google")) << "gone with the token";
}

TEST(SettingsPagesTest, WithoutAGoogleClientOnlyTheDesktopCalendarIsOffered) {
    SettingsWorld world;
    world.make(false);
    const auto items = world.items(SettingsSection::calendar);
    // Without a client ID exactly one choice is offered: the desktop calendar. There is also no
    // access button, since access is not yet refused.
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const SettingsItem& item) { return item.kind == ItemKind::choice; }), 1);
    EXPECT_EQ(world.find(SettingsSection::calendar, "Google Calendar"), nullptr);
    EXPECT_EQ(world.find(SettingsSection::calendar, "The desktop calendar")->detail, "Asks for access when you pick it");
    EXPECT_EQ(world.find(SettingsSection::calendar, "Turn on Calendars access"), nullptr);
}

TEST(SettingsPagesTest, AGoogleClientEnteredOnTheCalendarPageIsOfferedThereAndInTheSetUp) {
    SettingsWorld world;
    SettingsPages& pages = world.make(false);
    // Without a client the page offers a note and two entry lines instead of the Google choice.
    EXPECT_EQ(kindsAndNames(world.items(SettingsSection::calendar)),
              (std::vector<std::string>{world.items(SettingsSection::calendar)[0].title, "The desktop calendar",
                                        std::string(SettingsRules::googleClientNote), "Google client ID",
                                        "Google client secret"}));
    EXPECT_FALSE(world.model->onboarding().googleOffered());

    // Entered text is trimmed: the leading space and trailing newline are gone from the stored
    // label. `enter` refuses rows that are no entry line.
    ASSERT_TRUE(pages.enter(SettingsSection::calendar, "Google client ID", " 123-abc.apps.googleusercontent.com\n"));
    ASSERT_TRUE(pages.enter(SettingsSection::calendar, "Google client secret", "GOCSPX-secret"));
    EXPECT_FALSE(pages.enter(SettingsSection::calendar, "The desktop calendar", "x")) << "no line to enter";
    EXPECT_EQ(world.find(SettingsSection::calendar, "Google client ID")->label, "123-abc.apps.googleusercontent.com");
    // The secret is a masked entry, unlike the client ID line.
    EXPECT_EQ(world.find(SettingsSection::calendar, "Google client secret")->control, ItemControl::secret);
    ASSERT_NE(world.find(SettingsSection::calendar, "Google Calendar"), nullptr);
    EXPECT_EQ(world.find(SettingsSection::calendar, "Google Calendar")->kind, ItemKind::choice);
    // Once a client ID exists, Google is offered on this page and in the set-up flow alike.
    // Emptying the ID withdraws it from both.
    EXPECT_TRUE(world.model->onboarding().googleOffered());

    // Emptied again: no client, and Google is no longer offered.
    ASSERT_TRUE(pages.enter(SettingsSection::calendar, "Google client ID", ""));
    EXPECT_EQ(world.find(SettingsSection::calendar, "Google Calendar"), nullptr);
    EXPECT_FALSE(world.model->onboarding().googleOffered());
}

TEST(SettingsPagesTest, TheCalendarPageNamesTheCalendarTheSetUpWasToldHoldsTheClasses) {
    SettingsWorld world;
    // Granted access and a stored class calendar name together give the longer desktop line.
    world.machine.setPermission("calendar", MachineState::Permission::granted);
    world.settings.set(settingsKeys::classCalendar, "Timetable");
    world.make();
    EXPECT_EQ(world.find(SettingsSection::calendar, "The desktop calendar")->detail,
              "The calendars in your computer's calendar app. Your classes are in \u201cTimetable\u201d");
}

TEST(SettingsPagesTest, PermissionsRowsTurnOnThroughTheCalendarPageOrTheSetUpWindow) {
    SettingsWorld world;
    world.settings.set("calendarSource", "google");
    // A trusted machine makes the window-watching row count as on.
    world.machine.setTrusted(true);
    SettingsPages& pages = world.make();
    const auto items = world.items(SettingsSection::permissions);
    // Rows are read by position, so the page must have exactly five rows in this order.
    ASSERT_EQ(items.size(), 5U);
    EXPECT_EQ(items[1].title, "Your class times");
    EXPECT_EQ(items[1].detail, "From Google Calendar");
    EXPECT_EQ(items[1].label, "Turn on");
    EXPECT_EQ(items[3].title, "Which files you open");
    // The row's wording is fixed, so the test expects this exact description on the simulated
    // system.
    EXPECT_EQ(items[3].detail, "Window watching through the X server, or Ostrel's desktop helper on Wayland, to see "
                               "documents and window positions")
        << "named as it is on this system";
    EXPECT_EQ(items[3].control, ItemControl::done);
    EXPECT_EQ(items[3].label, "On");
    // No supported default browser: the row says so and counts as on.
    EXPECT_EQ(items[4].title, "Class pages");
    EXPECT_EQ(items[4].detail, "Your browser isn't supported, and that's fine");
    EXPECT_EQ(items[4].control, ItemControl::done);

    // Location skipped in the set-up flow: "Turn on" opens the flow on that step again.
    Onboarding& onboarding = world.model->onboarding();
    while (onboarding.step() != Onboarding::Step::done) onboarding.skip();
    ASSERT_TRUE(onboarding.skipped().contains(Onboarding::Step::location));

    // The class-times row, sourced from Google, sends the student to the Calendar settings page.
    // The location row reopens set-up at its own step and takes it off the skipped list.
    ASSERT_TRUE(pages.press(SettingsSection::permissions, "Your class times"));
    ASSERT_TRUE(pages.press(SettingsSection::permissions, "When you're in class"));
    EXPECT_EQ(onboarding.step(), Onboarding::Step::location);
    EXPECT_FALSE(onboarding.skipped().contains(Onboarding::Step::location));
    // A row that is already on has no button, so pressing it reports false.
    EXPECT_FALSE(pages.press(SettingsSection::permissions, "Which files you open")) << "on: nothing to press";
    const std::vector<std::string>& calls = world.windows.calls();
    ASSERT_GE(calls.size(), 2U);
    // Only the last two window calls are checked, in press order. Any earlier calls from start-up
    // do not matter.
    EXPECT_EQ(std::vector(calls.end() - 2, calls.end()), (std::vector<std::string>{"settings Calendar", "onboarding"}));
}

// Where windows are read through our helper, the row tells the student how putting it in place
// went: working, working after the next login, being turned on, turned off outside Ostrel, or why
// it could not be; what the set-up window's step says too.
TEST(SettingsPagesTest, TheWindowRowSaysWhetherTheHelperWorksOrWaitsForTheNextLogin) {
    using State = WindowHelperStatus::State;
    struct Case {
        const char* name;
        bool answering; // the helper answers and the consent is given
        WindowHelperStatus helper;
        std::string detail;
        ItemControl control;
        std::string label;
    };
    // Without an answering helper, each helper state gives its own line. Only states where the
    // student can act keep a "Turn on" button. The last case shows an answering, consented helper
    // reads as working whatever state is stored.
    const std::vector<Case> cases{
        {"no helper involved, not given", false, {}, std::string(SettingsRules::windowWatchingDetail),
         ItemControl::button, "Turn on"},
        {"a new login needed", false, {State::nextLogin, {}}, "Works after you log out and back in", ItemControl::none, ""},
        {"being turned on", false, {State::settingUp, {}}, "Ostrel is turning on its window helper", ItemControl::none, ""},
        {"the desktop starts it", false, {State::starting, {}}, "Ostrel is turning on its window helper",
         ItemControl::none, ""},
        {"it could not be turned on", false, {State::failed, "extensions are turned off in the Extensions app"},
         "Ostrel couldn't turn on its window helper: extensions are turned off in the Extensions app", ItemControl::button,
         "Turn on"},
        {"turned off outside Ostrel", false, {State::turnedOff, "in GNOME's Extensions app"},
         "Ostrel's window helper was turned off in GNOME's Extensions app", ItemControl::button, "Turn on"},
        {"it works", true, {State::starting, {}}, "Ostrel's window helper works: it sees your windows' names and places",
         ItemControl::done, "On"},
    };
    for (const Case& each : cases) {
        SettingsWorld world;
        // The helper is marked installable in every case, so each row speaks of the helper rather
        // than the plain watching text.
        world.machine.setWindowHelperInstallable(true);
        if (!each.answering) {
            // Except in the working case, the accessibility check reports unavailable. Without
            // this, trust alone could make the row read as on.
            world.machine.setAvailability("accessibility", Availability::no("the compositor helper does not answer"));
        }
        world.machine.setTrusted(each.answering);
        world.machine.setWindowHelperStatus(each.helper);
        world.make();
        const SettingsItem* row = world.find(SettingsSection::permissions, "Which files you open");
        ASSERT_NE(row, nullptr) << each.name;
        EXPECT_EQ(row->detail, each.detail) << each.name;
        EXPECT_EQ(row->control, each.control) << each.name;
        EXPECT_EQ(row->label, each.label) << each.name;
    }
}

// The class pages row names the browser whose extension is connected, not the default browser the
// desktop names: a student who set Chrome as default and browses in Firefox is followed in Firefox.
TEST(SettingsPagesTest, TheClassPagesRowNamesTheBrowserThatIsConnected) {
    MachineState state = MachineState::withOwnApp();
    // Both browsers are installed and the desktop's https handler is the first. Only the second
    // has automation granted, so only it can connect.
    for (const auto& [id, name] : {std::pair{"com.google.Chrome", "Google Chrome"}, {"org.mozilla.firefox", "Firefox"}}) {
        MachineState::InstalledApp app;
        app.appID = id;
        app.name = name;
        state.installed.push_back(app);
    }
    state.defaultHandlers["https"] = "com.google.Chrome";
    SettingsWorld world(std::move(state));
    world.machine.setAutomation("org.mozilla.firefox",
                                {MachineState::Permission::granted, MachineState::Permission::granted});
    world.make();
    const SettingsItem* before = world.find(SettingsSection::permissions, "Your class pages");
    ASSERT_NE(before, nullptr);
    // Before any browser connects, the row falls back to the desktop's default browser and offers
    // "Turn on".
    EXPECT_EQ(before->detail, "The front tab in Google Chrome, never private windows") << "nothing connected yet";
    EXPECT_EQ(before->label, "Turn on");

    // Launching the granted browser lets its extension connect. Settling and refreshing make the
    // model notice before the row is read again.
    world.machine.launch("org.mozilla.firefox");
    world.time.settle();
    world.model->refresh();
    const SettingsItem* row = world.find(SettingsSection::permissions, "Your class pages");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->detail, "The front tab in Firefox, never private windows");
    EXPECT_EQ(row->control, ItemControl::done);
}

TEST(SettingsPagesTest, YourDataAndAboutHandTheirButtonsToTheEffects) {
    SettingsWorld world;
    // A first launch on 1 August is well past day 21, so the scores line reads day 21.
    world.settings.set("firstLaunch", SettingsDate{world.calendar.date(2025, 8, 1, 9)}); // day 46
    SettingsPages& pages = world.make();
    EXPECT_EQ(world.find(SettingsSection::data, "Your scores")->detail->substr(0, 16), "Day 21 of 21. Ho");
    // Each press is handed to the effects; none of these rows acts on its own. Order matters
    // because the effects' calls are compared as one sequence below.
    for (const char* row : {"Your scores", "Ostrel's data", "Privacy policy"}) {
        EXPECT_TRUE(pages.press(SettingsSection::data, row)) << row;
    }
    for (const char* row : {"Website", "Quit Ostrel"}) {
        EXPECT_TRUE(pages.press(SettingsSection::about, row)) << row;
    }
    // The About header carries text but no button, so pressing it reports false and adds no call.
    EXPECT_FALSE(pages.press(SettingsSection::about, "Ostrel")) << "the header is no button";
    EXPECT_EQ(world.effects.calls(),
              (std::vector<std::string>{"scores", "showDataFile " + (world.dir / "data" / "Quev" / "quev.sqlite").string(),
                                        "privacyPolicy", "open https://ostrel.org", "quit"}));
    EXPECT_EQ(world.find(SettingsSection::about, "Ostrel")->detail, "Version 1.2.3");

    // Moving first launch to an hour before the start time puts it on the same day, which counts
    // as day 1.
    world.settings.set("firstLaunch", SettingsDate{noonInSeptember - 3600}); // the same day
    EXPECT_EQ(world.find(SettingsSection::data, "Your scores")->detail->substr(0, 14), "Day 1 of 21. H");
}

// The copy of a damaged store that Ostrel kept is named on the page while it is there, and shown
// in the file manager on request; a name whose file is gone (deleted by the student) is not.
TEST(SettingsPagesTest, YourDataNamesTheKeptCopyOfADamagedStoreWhileItIsThere) {
    SettingsWorld world;
    SettingsPages& pages = world.make();
    // The kept copy sits next to the store under a suffixed name; the test writes it there itself.
    const std::filesystem::path kept = world.dir / "data" / "Quev" / "quev.sqlite.damaged-3";
    const struct {
        const char* name;
        bool stored;
        bool there;
    } cases[] = {{"nothing kept", false, false}, {"kept and there", true, true}, {"kept, since removed", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.settings.remove(settingsKeys::damagedStoreCopy);
        // Removing a file that is not there just returns false, so clearing is harmless in the
        // first case.
        std::filesystem::remove(kept);
        if (c.stored) {
            world.settings.set(settingsKeys::damagedStoreCopy, kept.string());
        }
        if (c.there) {
            std::ofstream(kept) << "old pages";
        }
        const SettingsItem* row = world.find(SettingsSection::data, "Damaged copy");
        // The row appears only while the named file exists. A stored name whose file was removed
        // shows nothing.
        EXPECT_EQ(row != nullptr, c.there);
        if (row != nullptr) {
            // Only the file's name is shown, not its folder.
            EXPECT_EQ(row->detail,
                      "The data was damaged, so Ostrel began again. The old file is kept as quev.sqlite.damaged-3.");
            EXPECT_EQ(row->label, "Show");
            // "Show" asks the effects to reveal the kept copy itself, not the live store.
            EXPECT_TRUE(pages.press(SettingsSection::data, "Damaged copy"));
            EXPECT_EQ(world.effects.calls().back(), "showDataFile " + kept.string());
        }
    }
}

} // namespace
} // namespace ostrel
