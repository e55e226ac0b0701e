/*
 * Builds a small usage database through Store, then runs `ostrel-dev home time` on it at a fixed
 * instant and checks the JSON page it prints for the today and week spans. usageDatabase writes
 * app activations, browser tab observations, a trailing observation and one calendar class. Each
 * test builds its own copy in a temporary folder; the second test appends rows the page must not
 * name, and the last corrupts the file through RawDatabase. Every expected duration, bar height
 * and width below is derived from those observation times, so changing usageDatabase changes the
 * expected numbers throughout.
 */
#include "core/browsing/TabPayload.hpp"
#include "core/observations/AppPayload.hpp"
#include "core/store/Store.hpp"
#include "support/Milliseconds.hpp"
#include "support/Observed.hpp"
#include "support/RawDatabase.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <string>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::runProgram;

using test::minute;
constexpr std::int64_t one = 1'775'041'200'000; // Wednesday 2026-04-01 13:00 in Berlin
// Two hours after one, 15:00 in Berlin; it is passed as --at, so the editor activated at 13:10
// counts up to here, 1 h 50 min.
constexpr std::int64_t afternoon = one + 2 * 60 * minute;

// Ten minutes of a browser on two sites during a class, then an editor up to 15:00; an hour on
// the Monday before.
std::string usageDatabase(const test::TempDir& folder) {
    // Timeline on Wednesday: browser from 13:00, on docs.example for 13:00 to 13:05 and
    // news.example for 13:05 to 13:10, then the editor from 13:10 on; on Monday the editor from
    // 13:00 to 14:00.
    const std::string path = (folder / "quev.sqlite").string();
    Store store(path);
    store.append(std::vector{
        test::appActivated(one - 2 * 86'400'000, "org.example.Editor"),
        test::appActivated(one, "org.example.Browser"),
        SignalObservation{one, Signal::browserTab,
                          json::encodeRecord(TabPayload{"docs.example", std::nullopt, std::nullopt})},
        SignalObservation{one + 5 * minute, Signal::browserTab,
                          json::encodeRecord(TabPayload{"news.example", std::nullopt, std::nullopt})},
        test::appActivated(one + 10 * minute, "org.example.Editor"),
    });
    // The Monday's hour ends with one more observation: the gap after it, to Wednesday, is too long to count.
    store.append(std::vector{SignalObservation{one - 2 * 86'400'000 + 60 * minute, Signal("wifi"), "{}"}});
    // The class covers 13:00 to 13:10, the same ten minutes the browser was in front, and is
    // listed under classes as 10 min.
    CalendarEvent physics;
    physics.key = "physics";
    physics.occurrence = one;
    physics.title = "Physics";
    physics.start = one;
    physics.end = one + 10 * minute;
    physics.calendar = "uni";
    // The day on either side of one handed to syncCalendar holds the class start.
    store.syncCalendar(std::vector{physics}, one - 86'400'000, one + 86'400'000, one - 86'400'000);
    return path;
}

// Today's total is 10 min of browser plus 1 h 50 min of editor, shown as "2 h"; the week adds
// Monday's hour for "3 h".
TEST(HomeTimeCommand, PrintsThePageOfEachSpan) {
    const test::TempDir folder;
    const std::string db = usageDatabase(folder);
    const auto today = runProgram(OSTREL_DEV_PATH, {"home", "time", db, "--tz", "Europe/Berlin", "--at",
                                                    std::to_string(afternoon), "--span", "today"});
    ASSERT_EQ(today.status, 0) << today.err;
    const auto page = test::jsonLines(today.out);
    ASSERT_EQ(page.size(), 1u);
    const json::Value& t = page[0];
    EXPECT_EQ(t["big"], "2 h");
    EXPECT_EQ(t["caption"], "on your computer today");
    EXPECT_EQ(t["saved"], "Ostrel hasn't set anything up for you yet");
    EXPECT_EQ(t["chart"]["kind"], "hours");
    // Twenty hourly bars starting at 6 AM, so bar 7 is 13:00, bar 9 is 15:00 and bar 12, checked
    // below, is 6 PM.
    ASSERT_EQ(t["chart"]["bars"].size(), 20u);
    // An hour with no use still gets height 4, a floor rather than zero.
    EXPECT_EQ(t["chart"]["bars"][0], (json::Value{{"label", "6\u202FAM"}, {"height", 4}, {"amount", "0 min"}}));
    EXPECT_EQ(t["chart"]["bars"][7], (json::Value{{"label", ""}, {"height", 90}, {"amount", "1 h"}}));
    // The 15:00 bar holds only the --at instant itself, one millisecond, hence "under a minute";
    // that same millisecond makes the editor 6,600,001 ms in the widths below.
    EXPECT_EQ(t["chart"]["bars"][9], (json::Value{{"label", ""}, {"height", 4}, {"amount", "under a minute"}}));
    EXPECT_EQ(t["chart"]["bars"][12]["label"], "6\u202FPM");
    // The longest row gets width 650 and the others scale to it: the browser's 600,000 ms gives
    // 650 × 600,000 / 6,600,001, about 59.1.
    EXPECT_EQ(t["apps"], (json::Value{{{"name", "org.example.Editor"}, {"words", "1 h 50 min"}, {"width", 650}},
                                       {{"name", "org.example.Browser"}, {"words", "10 min"}, {"width", 650.0 * 600'000 / 6'600'001}}}));
    // Both sites have the same 5 minutes, so both get the full 650.
    EXPECT_EQ(t["sites"], (json::Value{{{"name", "docs.example"}, {"words", "5 min"}, {"width", 650}},
                                        {{"name", "news.example"}, {"words", "5 min"}, {"width", 650}}}));
    EXPECT_EQ(t["classes"], (json::Value{{{"name", "Physics"}, {"words", "10 min"}, {"width", 650}}}));
    EXPECT_TRUE(t["lookBack"].is_null()) << "no model is asked";

    const auto week = runProgram(OSTREL_DEV_PATH, {"home", "time", db, "--tz", "Europe/Berlin", "--at",
                                                   std::to_string(afternoon), "--span", "week"});
    ASSERT_EQ(week.status, 0) << week.err;
    const json::Value w = test::jsonLines(week.out).at(0);
    EXPECT_EQ(w["big"], "3 h");
    EXPECT_EQ(w["caption"], "this week");
    EXPECT_EQ(w["chart"]["kind"], "days");
    const json::Value& bars = w["chart"]["bars"];
    // Seven daily bars ending with today, Wednesday, so the first is last Thursday.
    ASSERT_EQ(bars.size(), 7u);
    const char* days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(bars[i]["label"], days[i]) << i;
    }
    // Monday's 3,600,000 ms against Wednesday's 7,200,001 ms gives a height just under 50; these
    // bars use "1h" with no space, unlike the today page.
    EXPECT_EQ(bars[4], (json::Value{{"label", "Mon"}, {"height", 100.0 * 3'600'000 / 7'200'001}, {"amount", "1h"}}));
    EXPECT_EQ(bars[6], (json::Value{{"label", "Wed"}, {"height", 100}, {"amount", "2h"}}));
    // A day with no use keeps the height floor of 4 and an empty amount.
    EXPECT_EQ(bars[0], (json::Value{{"label", "Thu"}, {"height", 4}, {"amount", ""}}));
    EXPECT_TRUE(w["lookBack"].is_null());
}

// The added rows split the editor's time: editor 13:10 to 14:20, the mail app 14:20 to 14:50,
// browser again from 14:50 to 15:00.
TEST(HomeTimeCommand, NamesNoExcludedAppOrSite) {
    // Rows Ostrel never writes: half an hour in Thunderbird, ten minutes of a browser on web
    // messaging, within the editor's time up to 15:00.
    const test::TempDir folder;
    const std::string db = usageDatabase(folder);
    {
        Store store(db);
        store.append(std::vector{
            test::appActivated(afternoon - 40 * minute, "thunderbird"),
            test::appActivated(afternoon - 10 * minute, "org.example.Browser"),
            SignalObservation{afternoon - 10 * minute, Signal::browserTab,
                              json::encodeRecord(TabPayload{"web.whatsapp.com", std::nullopt, std::nullopt})},
        });
    }
    const auto today = runProgram(OSTREL_DEV_PATH, {"home", "time", db, "--tz", "Europe/Berlin", "--at",
                                                    std::to_string(afternoon), "--span", "today"});
    ASSERT_EQ(today.status, 0) << today.err;
    const json::Value t = test::jsonLines(today.out).at(0);
    EXPECT_EQ(t["big"], "2 h") << "their time still counts";
    // The browser now has 10 min plus the last 10 min and the closing millisecond, 1,200,001 ms,
    // against the editor's 70 min, 4,200,000 ms, which gets 650.
    const double browser = 650.0 * 1'200'001 / 4'200'000;
    const json::Value editor{{"name", "org.example.Editor"}, {"words", "1 h 10 min"}, {"width", 650}};
    const json::Value browserRow{{"name", "org.example.Browser"}, {"words", "20 min"}, {"width", browser}};
    EXPECT_EQ(t["apps"], (json::Value{editor, browserRow}));
    EXPECT_EQ(t["sites"], (json::Value{{{"name", "docs.example"}, {"words", "5 min"}, {"width", 650}},
                                        {{"name", "news.example"}, {"words", "5 min"}, {"width", 650}}}));
    // Searches the raw output so a hidden name can't appear in any field, in either case.
    for (const char* hidden : {"thunderbird", "Thunderbird", "whatsapp"}) {
        EXPECT_EQ(today.out.find(hidden), std::string::npos) << hidden;
    }
}

// Each run must be refused; the helper is given the command name and a fragment the message should
// contain.
TEST(HomeTimeCommand, RefusesWhatItCannotShow) {
    const test::TempDir folder;
    const std::string db = usageDatabase(folder);
    const std::string at = std::to_string(afternoon);
    EXPECT_TRUE(test::refusedInOneLine(runProgram(OSTREL_DEV_PATH, {"home", "time", db, "--tz", "Europe/Berlin"}),
                                       "home time", "--at"));
    EXPECT_TRUE(test::refusedInOneLine(
        runProgram(OSTREL_DEV_PATH, {"home", "time", db, "--tz", "Europe/Berlin", "--at", at, "--span", "month"}),
        "home time", "today or week"));
    // A database path that doesn't exist is refused, with its file name in the message, before any
    // page is made.
    EXPECT_TRUE(test::refusedInOneLine(
        runProgram(OSTREL_DEV_PATH, {"home", "time", (folder / "none.sqlite").string(), "--tz", "Europe/Berlin", "--at", at}),
        "home time", "none.sqlite"));
    {
        // Writes straight into the table, past Store, a timestamp with a fractional part; the
        // braces end raw before the tool opens the file.
        test::RawDatabase raw(folder / "quev.sqlite");
        raw.exec("INSERT INTO observations (ts, signal, payload) VALUES (" +
                 std::to_string(afternoon - minute) + ".5, 'system.wake', '{}')");
    }
    EXPECT_TRUE(test::refusedInOneLine(
        runProgram(OSTREL_DEV_PATH, {"home", "time", db, "--tz", "Europe/Berlin", "--at", at}), "home time",
        "the report could not be made"));
}

} // namespace
} // namespace ostrel
