// What the status menu shows for a status: the header (first of store error, pause, next event,
// nothing), the rows and their badges, the panel's size and art, the tooltip, and when a pause for
// today ends, walked by the calendar across clock changes.

#include "ui/shell/MenuContent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrel::ui {
namespace {

// Builds an upcoming event with a fixed start and an end 3'600'000 ms (one hour) later. Only the
// title, when and plan vary between cases, and the header's three texts come from those.
UpcomingEvent event(std::string title, std::string when, std::string plan) {
    UpcomingEvent next;
    next.event.title = std::move(title);
    next.event.start = 1'757'916'000'000;
    next.event.end = next.event.start + 3'600'000;
    next.when = std::move(when);
    next.plan = std::move(plan);
    return next;
}

// Returns a default MenuStatus after one change is applied to it, so each case names only the
// fields it sets. The `auto` parameter makes this a function template that accepts any callable,
// here lambdas.
MenuStatus with(auto change) {
    MenuStatus status;
    change(status);
    return status;
}

// Cases go in order of precedence, and each earlier case also sets the fields the later ones use.
// A wrong order of checks in MenuContent::of therefore shows up as the wrong header rather than
// passing by chance.
TEST(MenuContent, HeaderTakesTheFirstThatApplies) {
    struct Case {
        const char* name;
        MenuStatus status;
        MenuHeader header;
    };
    const std::vector<Case> cases = {
        {"store error beats everything, with its reason under it",
         with([](MenuStatus& s) {
             // The store error text becomes the header's third line unchanged, while paused and
             // nextUp, also set here, are ignored.
             s.storeError = "The disk is full. Free up some space and Ostrel opens it by itself.";
             s.paused = true;
             s.nextUp = event("Calculus", "Now", "Opens Notes");
         }),
         {"Ostrel", "Can't open its data", "The disk is full. Free up some space and Ostrel opens it by itself."}},
        {"a full disk while running beats the pause and the next event",
         with([](MenuStatus& s) {
             // A full disk while running has its own fixed wording ("saves again by itself"),
             // distinct from the store error's "opens it by itself".
             s.diskFull = true;
             s.paused = true;
             s.nextUp = event("Calculus", "Now", "Opens Notes");
         }),
         {"Ostrel", "Can't save what it notices",
          "The disk is full. Free up some space and Ostrel saves again by itself."}},
        {"pause beats the next event",
         with([](MenuStatus& s) {
             s.paused = true;
             s.nextUp = event("Calculus", "Now", "Opens Notes");
         }),
         {"Paused", "Resting until tomorrow", "Ostrel won't set anything up today."}},
        {"an event under way shows its plan alone",
         with([](MenuStatus& s) { s.nextUp = event("Calculus", "Now", "Opens Notes and the class page"); }),
         {"Now", "Calculus", "Opens Notes and the class page"}},
        {"a later event shows when and plan",
         with([](MenuStatus& s) { s.nextUp = event("Chemistry", "Tomorrow 9:00", "Opens Safari"); }),
         {"Next", "Chemistry", "Tomorrow 9:00 \u00B7 Opens Safari"}},
        {"a later event without a plan shows when alone",
         with([](MenuStatus& s) { s.nextUp = event("Chemistry", "14:30", ""); }),
         {"Next", "Chemistry", "14:30"}},
        {"an event under way without a plan has no line",
         with([](MenuStatus& s) { s.nextUp = event("Chemistry", "Now", ""); }), {"Now", "Chemistry", ""}},
        {"an untitled event",
         with([](MenuStatus& s) { s.nextUp = event("", "Now", "Opens Notes"); }),
         {"Now", "Untitled event", "Opens Notes"}},
        {"\"now\" in another case is a time like any other",
         with([](MenuStatus& s) { s.nextUp = event("Art", "now", "Opens Notes"); }),
         {"Next", "Art", "now \u00B7 Opens Notes"}},
        {"nothing, calendar readable",
         with([](MenuStatus& s) { s.calendarReadable = true; }),
         {"Ostrel", "Nothing else today", "It'll get your computer ready for what's next."}},
        {"nothing, no calendar", MenuStatus{},
         {"Ostrel", "Nothing else today", "Pick a calendar in Settings so it knows your classes."}},
    };
    // All cases share one EXPECT_EQ, so SCOPED_TRACE names the case in any failure.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(MenuContent::of(test.status).header, test.header);
    }
}

// storeErrorLine makes one sentence from a problem kind and a path. Only unusableFolder shows the
// folder, damaged shows just the file name, and the home folder is used only to shorten paths.
TEST(MenuContent, AStoreThatDidNotOpenSaysWhyAndWhatToDo) {
    using Kind = StoreProblem::Kind;
    struct Case {
        const char* name;
        StoreProblem problem;
        std::optional<std::string> home;
        std::string line;
    };
    // With home "/home/ana", a path becomes "~" only when it is home itself or lies under it on a
    // whole path component. "/home/anabel/Quev" shares the text prefix but stays full,
    // "/home/ana/../bo/Quev" climbs out and stays full, and "/home/ana/" with its trailing slash
    // becomes plain "~".
    const std::optional<std::string> home = "/home/ana";
    const std::vector<Case> cases = {
        {"newer version", {Kind::newerVersion, "/home/ana/.local/share/Quev/quev.sqlite"}, home,
         "It's from a newer version of Ostrel. Update Ostrel to open it."},
        {"disk full", {Kind::diskFull, "/home/ana/.local/share/Quev/quev.sqlite"}, home,
         "The disk is full. Free up some space and Ostrel opens it by itself."},
        {"folder under home", {Kind::unusableFolder, "/home/ana/.local/share/Quev"}, home,
         "Its folder isn't Ostrel's or can't be read: ~/.local/share/Quev"},
        {"home itself", {Kind::unusableFolder, "/home/ana/"}, home, "Its folder isn't Ostrel's or can't be read: ~"},
        {"a folder elsewhere", {Kind::unusableFolder, "/srv/data/Quev"}, home,
         "Its folder isn't Ostrel's or can't be read: /srv/data/Quev"},
        {"a neighbour of home is not under it", {Kind::unusableFolder, "/home/anabel/Quev"}, home,
         "Its folder isn't Ostrel's or can't be read: /home/anabel/Quev"},
        {"a path that climbs out of home", {Kind::unusableFolder, "/home/ana/../bo/Quev"}, home,
         "Its folder isn't Ostrel's or can't be read: /home/ana/../bo/Quev"},
        {"no home known", {Kind::unusableFolder, "/home/ana/.local/share/Quev"}, std::nullopt,
         "Its folder isn't Ostrel's or can't be read: /home/ana/.local/share/Quev"},
        {"damaged, by the name it was moved to",
         {Kind::damaged, "/home/ana/.local/share/Quev/quev.sqlite.damaged-2"}, home,
         "It was damaged. Quit and open it again; it's now quev.sqlite.damaged-2"},
        {"anything else", {Kind::other, "/home/ana/.local/share/Quev/quev.sqlite"}, home,
         "Quit and open it again. If that doesn't help, tell Oruki."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(MenuContent::storeErrorLine(test.problem, test.home), test.line);
    }
}

// Flattens the rows to strings, appending a badge as " [text]", so title and badge are compared in
// one vector equality. For example, title "Finish setting up" with badge "3 left" gives "Finish
// setting up [3 left]".
std::vector<std::string> titles(const MenuContent& content) {
    std::vector<std::string> result;
    for (const MenuItem& item : content.items) {
        result.push_back(item.title + (item.badge ? " [" + *item.badge + "]" : ""));
    }
    return result;
}

// Rows appear in a fixed order: finish setup, then undo, then pause or resume, then the four rows
// every status has.
TEST(MenuContent, RowsFollowTheStatus) {
    struct Case {
        const char* name;
        MenuStatus status;
        std::vector<std::string> rows;
    };
    const std::vector<std::string> tail = {"Routines", "Your time", "Settings", "Quit Ostrel"};
    // Appends the fixed tail to the rows a case expects first, so each case lists only the head
    // that varies.
    auto rows = [&](std::vector<std::string> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<Case> cases = {
        {"the base rows", MenuStatus{}, rows({"Pause for today"})},
        {"paused", with([](MenuStatus& s) { s.paused = true; }), rows({"Resume setups"})},
        {"setup left, with its count",
         with([](MenuStatus& s) { s.setupRemaining = 3; }), rows({"Finish setting up [3 left]", "Pause for today"})},
        {"a last run to undo",
         with([](MenuStatus& s) { s.lastRunName = "Calculus"; }), rows({"Undo Calculus", "Pause for today"})},
        {"a last run without a name",
         with([](MenuStatus& s) { s.lastRunName = ""; }), rows({"Undo last setup", "Pause for today"})},
        {"everything",
         with([](MenuStatus& s) {
             // With all three set, the head has three rows, and resume replaces pause rather than
             // joining it. An empty lastRunName, as in the case above, still gives an undo row
             // ("Undo last setup"); only an unset one gives none.
             s.setupRemaining = 1;
             s.lastRunName = "Morning";
             s.paused = true;
         }),
         rows({"Finish setting up [1 left]", "Undo Morning", "Resume setups"})},
        {"no setup left below one", with([](MenuStatus& s) { s.setupRemaining = -2; }), rows({"Pause for today"})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(titles(MenuContent::of(test.status)), test.rows);
    }
}

// Setup and undo together give all seven rows, so every action except resume is checked here along
// with its symbol name.
TEST(MenuContent, EachRowHasItsActionAndSymbol) {
    const MenuContent content = MenuContent::of(with([](MenuStatus& s) {
        s.setupRemaining = 2;
        s.lastRunName = "Calculus";
    }));
    const std::vector<std::pair<MenuAction, std::string>> expected = {
        {MenuAction::finishSetup, "exclamationmark.circle.fill"},
        {MenuAction::undo, "arrow.uturn.backward"},
        {MenuAction::pause, "pause.circle"},
        {MenuAction::routines, "sparkles"},
        {MenuAction::time, "chart.bar"},
        {MenuAction::settings, "gearshape"},
        {MenuAction::quit, "power"},
    };
    // ASSERT stops the test on a wrong count, since items[i] past the end would be read otherwise.
    ASSERT_EQ(content.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(content.items[i].action, expected[i].first) << i;
        EXPECT_EQ(content.items[i].symbol, expected[i].second) << i;
    }
    // With only paused set, the first row is the resume row, and its symbol replaces pause's
    // "pause.circle".
    EXPECT_EQ(MenuContent::of(with([](MenuStatus& s) { s.paused = true; })).items[0].symbol, "play.circle");
}

// Height grows by 35 per row: 5 rows give 435, 6 give 470 and 7 give 505. The art name is "menu-"
// followed by the row count.
TEST(MenuContent, SizeArtAndToolTipFollowTheRowCount) {
    struct Case {
        const char* name;
        MenuStatus status;
        int rows;
        int height;
        std::string art;
        std::string toolTip;
    };
    const std::vector<Case> cases = {
        {"base", MenuStatus{}, 5, 435, "menu-5", "Ostrel"},
        {"undo", with([](MenuStatus& s) { s.lastRunName = "Calculus"; }), 6, 470, "menu-6", "Ostrel"},
        {"setup", with([](MenuStatus& s) { s.setupRemaining = 4; }), 6, 470, "menu-6",
         "Ostrel \u2014 finish setting up"},
        {"both",
         with([](MenuStatus& s) {
             s.setupRemaining = 1;
             s.lastRunName = "Calculus";
         }),
         7, 505, "menu-7", "Ostrel \u2014 finish setting up"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const MenuContent content = MenuContent::of(test.status);
        // The static rowCount, computed from the status alone, must agree with the count of the
        // content built from that status.
        EXPECT_EQ(MenuContent::rowCount(test.status), test.rows);
        EXPECT_EQ(content.rowCount(), test.rows);
        EXPECT_EQ(content.height(), test.height);
        EXPECT_EQ(content.art(), test.art);
        // The tooltip adds "finish setting up" only while setup remains; an undo row alone leaves
        // it as "Ostrel".
        EXPECT_EQ(MenuContent::toolTip(test.status), test.toolTip);
    }
}

// Every action's name reads back as the same action. Lookup is case-sensitive, so "Quit" is
// refused, and an empty string is refused as well.
TEST(MenuContent, ActionsReadBackFromTheirNames) {
    for (const MenuAction action : {MenuAction::finishSetup, MenuAction::undo, MenuAction::pause, MenuAction::resume,
                                    MenuAction::routines, MenuAction::time, MenuAction::settings, MenuAction::quit}) {
        EXPECT_EQ(menuActionFromString(toString(action)), action) << toString(action);
    }
    EXPECT_EQ(menuActionFromString("Quit"), std::nullopt);
    EXPECT_EQ(menuActionFromString(""), std::nullopt);
}

// pauseEnd finds the start of the next local day in the calendar's zone rather than adding a fixed
// 24 hours. Days of 23 or 25 hours, and a day whose midnight was skipped, therefore end at the
// true next day start.
TEST(MenuContent, APauseEndsAtTheStartOfTheNextLocalDay) {
    struct Case {
        const char* name;
        const char* zone;
        std::int64_t now; // ms
        std::int64_t end; // ms
    };
    // The gaps confirm the day lengths. "at midnight" ends 86'400'000 ms (24 h) later and "fall
    // back, at its midnight" 90'000'000 ms (25 h) later. "midnight skipped" ends 7'200'000 ms (2
    // h) later, at the next day's first instant, since its 00:00 never existed.
    const std::vector<Case> cases = {
        // 2025-06-10 23:59 in Berlin: the coming midnight, a minute later.
        {"a minute before midnight", "Europe/Berlin", 1'749'592'740'000, 1'749'592'800'000},
        // Midnight itself belongs to its day: the pause runs a whole day.
        {"at midnight", "Europe/Berlin", 1'749'592'800'000, 1'749'679'200'000},
        // 2025-03-09, a 23-hour day in New York: midnight of the 10th, not 01:00.
        {"spring forward, morning", "America/New_York", 1'741'528'800'000, 1'741'579'200'000},
        {"spring forward, 23:59", "America/New_York", 1'741'579'140'000, 1'741'579'200'000},
        // 2025-11-02, a 25-hour day: midnight of the 3rd, not 23:00 of the 2nd.
        {"fall back, morning", "America/New_York", 1'762'095'600'000, 1'762'146'000'000},
        {"fall back, at its midnight", "America/New_York", 1'762'056'000'000, 1'762'146'000'000},
        // 2018-11-04 in São Paulo began at 01:00: the clocks skipped midnight.
        {"midnight skipped", "America/Sao_Paulo", 1'541'293'200'000, 1'541'300'400'000},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case builds its own calendar, so the zone is all that differs between cases.
        const Calendar calendar(test.zone, "en_US");
        // pauseEnd takes now in seconds as a double, so the millisecond value is divided by 1000,
        // while its result is compared in milliseconds.
        EXPECT_EQ(MenuContent::pauseEnd(static_cast<double>(test.now) / 1000, calendar), test.end);
    }
}

} // namespace
} // namespace ostrel::ui
