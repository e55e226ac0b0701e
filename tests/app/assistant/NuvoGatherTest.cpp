// What the assistant gathers for the agent, on the simulated machine over a real store: the front
// tab within its half hour, the coming events, the open apps with the window titles that may be
// told, and the routines under their display names.

#include "app/assistant/NuvoGather.hpp"

#include "core/browsing/TabPayload.hpp"
#include "core/foundation/Json.hpp"
#include "core/store/Store.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "support/Items.hpp"
#include "support/TempDir.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t gatherNow = 1'788'766'200'000; // Monday 7 September 2026, 09:30 in Berlin
// Store times are epoch milliseconds, so a minute is 60,000 of them.
constexpr std::int64_t gatherMinute = 60'000;

// Each GatherStore gets a fresh database in its own temporary folder. dir is declared before
// store, so the folder exists when the store opens it.
struct GatherStore {
    test::TempDir dir;
    Store store{dir.path() / "quev.sqlite"};
    const Calendar calendar{"Europe/Berlin", "en_US"};

    // Records one browserTab observation with the given payload at the given time.
    void tab(std::int64_t at, const std::string& payload) {
        store.append(std::vector<SignalObservation>{{at, Signal::browserTab, payload}});
    }
};

TEST(NuvoGather, TheTabIsTheLastOfTheHalfHourAsItsAddressElseItsSiteAndNoneWhenExcluded) {
    const struct {
        const char* name;
        std::vector<std::pair<std::int64_t, std::string>> tabs; // minutes before now, payload
        std::optional<std::string> tab;
    } cases[] = {
        {"none recorded", {}, std::nullopt},
        {"31 minutes ago", {{31, R"({"site":"example.edu","url":"https://example.edu/a"})"}}, std::nullopt},
        {"29 minutes ago with its address",
         {{29, R"({"site":"example.edu","url":"https://example.edu/a"})"}},
         "https://example.edu/a"},
        {"its site without an address", {{29, R"({"site":"example.edu"})"}}, "example.edu"},
        {"an excluded site", {{1, R"({"excluded":true})"}}, std::nullopt},
        {"a payload that does not decode", {{1, R"({"site":7})"}}, std::nullopt},
        {"the newest counts",
         {{20, R"({"url":"https://old.org/"})"}, {2, R"({"site":"new.org"})"}},
         "new.org"},
        {"an excluded newest hides an older one",
         {{20, R"({"url":"https://old.org/"})"}, {2, R"({"excluded":true})"}},
         std::nullopt},
    };
    // A new world per case, so tabs from one case never reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatherStore world;
        for (const auto& [ago, payload] : c.tabs) {
            // Minutes ago become milliseconds before now, for example 29 gives gatherNow −
            // 1,740,000.
            world.tab(gatherNow - ago * gatherMinute, payload);
        }
        EXPECT_EQ(NuvoGather::stored(&world.store, gatherNow, world.calendar).tab, c.tab);
    }
}

TEST(NuvoGather, AtMostSixComingEventsAreToldWithTitleAndWhenAndNothingWithoutAStore) {
    GatherStore world;
    std::vector<CalendarEvent> events;
    for (int n = 0; n < 7; ++n) {
        // Class n starts at (n·60 − 10) minutes from now: class 0 started ten minutes ago, and
        // class 6 starts 350 minutes ahead.
        const std::int64_t start = gatherNow + (n * 60 - 10) * gatherMinute;
        events.push_back({"class-" + std::to_string(n),
                          start,
                          false,
                          "Class " + std::to_string(n),
                          start,
                          start + 50 * gatherMinute,
                          std::nullopt,
                          "School",
                          {}});
    }
    // Syncs a window of one day (86,400,000 ms) on each side, which holds all seven classes.
    world.store.syncCalendar(events, gatherNow - 86'400'000, gatherNow + 86'400'000, gatherNow - 86'400'000);
    const NuvoGather::Stored stored = NuvoGather::stored(&world.store, gatherNow, world.calendar);
    // Seven classes are stored but only six are told.
    ASSERT_EQ(stored.events.size(), 6u);
    EXPECT_EQ(stored.events[0].title, "Class 0");
    EXPECT_EQ(stored.events[0].when, "Now"); // started ten minutes ago
    EXPECT_EQ(stored.events[5].title, "Class 5");

    // Without a store there is no tab and there are no events.
    const NuvoGather::Stored none = NuvoGather::stored(nullptr, gatherNow, world.calendar);
    EXPECT_EQ(none.tab, std::nullopt);
    EXPECT_THAT(none.events, IsEmpty());
}

TEST(NuvoGather, RoutinesGoByTheirOwnNameBeforeAModelMadeOneAndAppsAreListedEvenWithoutAStore) {
    GatherStore world;
    Settings settings{Settings::inMemory};
    // smartNames maps routine ids to model-made names.
    settings.set(settingsKeys::smartNames, SettingsDictionary{{"made:a", "Smart A"}, {"made:b", "Smart B"}});
    RoutineEdits named;
    named.name = "Mine";
    named.added = {test::app("org.test.Files")};
    // The created times differ by a millisecond, giving the order that the checks below expect.
    named.created = gatherNow - 2;
    RoutineEdits unnamed;
    unnamed.added = {test::page("https://example.edu/")};
    unnamed.created = gatherNow - 1;
    // Saved under made:a and made:b, which ties each routine to its entry in smartNames.
    world.store.save(named, "made:a", 1'788'766'000.0);
    world.store.save(unnamed, "made:b", 1'788'766'000.0);
    const auto apps = [] { return std::vector<InstalledApps::App>{{"Files", "org.test.Files"}}; };

    const NuvoKnown known = NuvoGather::known(&world.store, gatherNow, world.calendar, settings, apps);
    ASSERT_EQ(known.routines.size(), 2u);
    EXPECT_EQ(known.routines[0].name, "Mine");
    // Without a name of its own, the routine is told by its model-made name from the settings.
    EXPECT_EQ(known.routines[1].name, "Smart B");
    EXPECT_FALSE(known.routines[0].demoted);
    EXPECT_EQ(known.apps, apps());

    // Without a store, routines and series are empty, while apps still come from the lambda.
    const NuvoKnown alone = NuvoGather::known(nullptr, gatherNow, world.calendar, settings, apps);
    EXPECT_THAT(alone.routines, IsEmpty());
    EXPECT_THAT(alone.series, IsEmpty());
    EXPECT_EQ(alone.apps, apps());
}

// One app with a single 100×100 window carrying the given title.
MachineState::App shownApp(int pid, std::optional<std::string> id, const std::string& name,
                           std::uint64_t window, const std::string& title) {
    MachineState::App made;
    made.pid = pid;
    made.bundleID = std::move(id);
    made.name = name;
    MachineState::Window shown;
    shown.id = window;
    shown.title = title;
    shown.frame = Rect{0, 0, 100, 100};
    made.windows = {shown};
    return made;
}

// Flattens each app to "name id [title] hidden" so ElementsAre can compare plain strings.
std::vector<std::string> described(const std::vector<NuvoContext::App>& apps) {
    std::vector<std::string> all;
    for (const NuvoContext::App& app : apps) {
        all.push_back(app.name + " " + app.bundleID + (app.window ? " [" + *app.window + "]" : "") +
                      (app.hidden ? " hidden" : ""));
    }
    return all;
}

TEST(NuvoGather, OpenAppsCarryTheirFrontWindowsTitleOnlyWhenTrustedAndNotExcluded) {
    MachineState state = MachineState::withOwnApp();
    state.apps.front().regular = false; // our own, an accessory without a dock presence
    state.apps.push_back(shownApp(2001, "org.test.Notes", "Notes", 11, "Essay draft"));
    // Evolution stays in the list, but its title is left out under the default exclusion list.
    state.apps.push_back(shownApp(2002, "org.gnome.Evolution", "Evolution", 12, "Inbox"));
    // An app without a bundle identifier is left out entirely.
    state.apps.push_back(shownApp(2003, std::nullopt, "a bare program", 13, "Terminal"));
    // A hidden app is still listed, flagged as hidden.
    MachineState::App hidden = shownApp(2004, "org.test.Music", "Music", 14, "Playlist");
    hidden.hidden = true;
    state.apps.push_back(hidden);
    state.frontPid = 2001;
    state.nextWindowID = 20;
    SimulatedMachine machine(state);
    const Platform platform = machine.platform();

    EXPECT_THAT(described(NuvoGather::openApps(platform.workspace, platform.accessibility,
                                               ExclusionList::defaultList())),
                ElementsAre("Notes org.test.Notes [Essay draft]", "Evolution org.gnome.Evolution",
                            "Music org.test.Music [Playlist] hidden"));

    // Without accessibility trust every title is dropped, while the same apps are listed.
    machine.setTrusted(false);
    EXPECT_THAT(
        described(
            NuvoGather::openApps(platform.workspace, platform.accessibility, ExclusionList::defaultList())),
        ElementsAre("Notes org.test.Notes", "Evolution org.gnome.Evolution", "Music org.test.Music hidden"));
}

TEST(NuvoGather, TheContextSaysNowInTheCalendarsLocaleAndListsRoutinesAndInstalledApps) {
    MachineState state = MachineState::withOwnApp();
    state.apps.push_back(shownApp(2001, "org.test.Notes", "Notes", 11, "Essay draft"));
    state.frontPid = 2001;
    SimulatedMachine machine(state);
    const Platform platform = machine.platform();
    Routine routine{ContextKey::event("maths"),
                    {test::app("org.test.Files"), test::page("https://example.edu/")}};
    // Two installed apps, one routine named "Maths" that is not demoted, and no series.
    const NuvoKnown known{
        {{"Files", "org.test.Files"}, {"Notes", "org.test.Notes"}}, {{routine, "Maths", false}}, {}};
    const Calendar berlin{"Europe/Berlin", "en_US"};

    // The screenshot flag is true here, and the time is in seconds, gatherNow / 1000.
    const NuvoContext context = NuvoGather::context(
        known, true, {"https://example.edu/", {}}, platform.workspace.frontmost(), platform.workspace,
        platform.accessibility,
        ExclusionList::defaultList(), static_cast<Date>(gatherNow) / 1000, berlin);
    EXPECT_THAT(context.now, ::testing::StartsWith("Monday, September 7, 2026"));
    EXPECT_THAT(context.now, ::testing::HasSubstr("9:30"));
    EXPECT_EQ(context.frontApp, "Notes");
    EXPECT_EQ(context.browserTab, "https://example.edu/");
    ASSERT_EQ(context.routines.size(), 1u);
    // The routine id comes from its ContextKey, and each item carries an "app:" or "page:" prefix.
    EXPECT_EQ(context.routines[0].id, "event:maths");
    EXPECT_EQ(context.routines[0].name, "Maths");
    EXPECT_THAT(context.routines[0].items, ElementsAre("app:org.test.Files", "page:https://example.edu/"));
    // Installed apps are told as "name: id".
    EXPECT_THAT(context.installedApps, ElementsAre("Files: org.test.Files", "Notes: org.test.Notes"));
    EXPECT_TRUE(context.screenshotAttached);

    // The same moment in German, a zone to the west.
    const NuvoContext german = NuvoGather::context(
        known, false, {}, std::nullopt, platform.workspace, platform.accessibility, ExclusionList::defaultList(),
        static_cast<Date>(gatherNow) / 1000, Calendar{"Europe/London", "de_DE"});
    EXPECT_THAT(german.now, ::testing::StartsWith("Montag, 7. September 2026"));
    EXPECT_THAT(german.now, ::testing::HasSubstr("08:30"));
    EXPECT_FALSE(german.screenshotAttached);
    EXPECT_EQ(german.frontApp, std::nullopt);
}

} // namespace
} // namespace ostrel
