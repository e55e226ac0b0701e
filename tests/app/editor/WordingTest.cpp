/*
 * Tests how Wording turns stored routine data into the calendar locale's text: weekday sets into
 * names ordered from the calendar's first weekday, stored minutes into the short clock, each cue
 * into one sentence, and learned context keys into moments. Each test runs a table of cases
 * through one Wording function against fixed calendars. Cue wording also reads series titles from
 * a CalendarSeries list and app names from a simulated machine's workspace. Failure messages print
 * the locale and input so a failing row can be found.
 */
#include "app/editor/Wording.hpp"

#include "platform/sim/SimulatedMachine.hpp"
#include "support/Typography.hpp"

#include <array>
#include <limits>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// ICU writes a narrow no-break space before the English day period.
using test::nnbsp;

// The third argument sets the first weekday; 2 makes the American week start on Monday, as the
// ordering test shows.
const Calendar english("America/New_York", "en_US");
const Calendar german("Europe/Berlin", "de_DE");
const Calendar british("Europe/London", "en_GB");
// A student who set their week to start on Monday in an American locale.
const Calendar englishMondays("America/New_York", "en_US", 2);

// Duplicates collapse, so {6, 2, 2, 3, 4, 5} is Weekdays. Days 2 to 6 name Weekdays, 7 and 1 name
// Weekends, and all seven name Every day. Other sets list short names in the calendar's week
// order, joined by the locale's list rules: a serial comma in English and "und" in German. Days
// outside 1 to 7 are dropped, and an empty result is "".
TEST(WordingTest, WeekdayListsNameSetsAndTheRestInTheCalendarsWeek) {
    const struct {
        const Calendar& calendar;
        std::vector<std::int64_t> weekdays;
        std::string words;
    } cases[] = {
        {english, {6, 2, 2, 3, 4, 5}, "Weekdays"},
        {english, {7, 1}, "Weekends"},
        {english, {1, 2, 3, 4, 5, 6, 7}, "Every day"},
        {english, {3, 1}, "Sun and Tue"},
        {english, {1, 3}, "Sun and Tue"},
        {english, {1, 7, 8}, "Sun and Sat"},
        {english, {6, 2, 4, 4}, "Mon, Wed, and Fri"},
        {english, {2, 3, 4, 5, 6, 7}, "Mon, Tue, Wed, Thu, Fri, and Sat"},
        {english, {}, ""},
        {english, {0, 8, -1}, ""},
        {englishMondays, {3, 1}, "Tue and Sun"},
        {englishMondays, {1, 7, 8}, "Sat and Sun"},
        {british, {1, 3}, "Tue and Sun"},
        {german, {1, 3}, "Di. und So."},
        {german, {6, 2, 4}, "Mo., Mi. und Fr."},
        {german, {2, 3, 4, 5, 6}, "Weekdays"},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(Wording::days(one.weekdays, one.calendar), one.words)
            << one.calendar.locale() << " from " << one.calendar.firstWeekday() << " "
            << testing::PrintToString(one.weekdays);
    }
}

// The order starts at the calendar's first weekday and wraps, so 7 in the Dubai calendar starts on
// Saturday. German starts on Monday from its locale, and days 0 and 8 have no name.
TEST(WordingTest, TheWeekStartsOnTheCalendarsFirstWeekdayInTheLocalesNames) {
    const struct {
        const Calendar& calendar;
        std::array<int, 7> order;
        std::vector<std::string> shortNames;
        std::vector<std::string> veryShortNames;
    } cases[] = {
        {english,
         {1, 2, 3, 4, 5, 6, 7},
         {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
         {"S", "M", "T", "W", "T", "F", "S"}},
        {englishMondays,
         {2, 3, 4, 5, 6, 7, 1},
         {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
         {"M", "T", "W", "T", "F", "S", "S"}},
        {german,
         {2, 3, 4, 5, 6, 7, 1},
         {"Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa.", "So."},
         {"M", "D", "M", "D", "F", "S", "S"}},
        {Calendar("Asia/Dubai", "en_US", 7),
         {7, 1, 2, 3, 4, 5, 6},
         {"Sat", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri"},
         {"S", "S", "M", "T", "W", "T", "F"}},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(Wording::weekdayOrder(one.calendar), one.order) << one.calendar.locale();
        std::vector<std::string> shortNames;
        std::vector<std::string> veryShortNames;
        for (const int day : Wording::weekdayOrder(one.calendar)) {
            shortNames.push_back(Wording::shortWeekday(day, one.calendar));
            veryShortNames.push_back(Wording::veryShortWeekday(day, one.calendar));
        }
        EXPECT_EQ(shortNames, one.shortNames) << one.calendar.locale();
        EXPECT_EQ(veryShortNames, one.veryShortNames) << one.calendar.locale();
        for (const std::int64_t outside : {0, 8}) {
            EXPECT_EQ(Wording::shortWeekday(outside, one.calendar), "");
            EXPECT_EQ(Wording::veryShortWeekday(outside, one.calendar), "");
        }
    }
}

// The pattern and clock(540), 9:00, must agree for each locale, including the narrow space before
// the English period.
TEST(WordingTest, TheTimePatternIsTheOneTheClockIsWrittenIn) {
    const struct {
        const Calendar& calendar;
        std::string pattern;
        std::string nine;
    } cases[] = {
        {english, "h:mm" + nnbsp + "a", "9:00" + nnbsp + "AM"},
        {englishMondays, "h:mm" + nnbsp + "a", "9:00" + nnbsp + "AM"},
        {british, "HH:mm", "09:00"},
        {german, "HH:mm", "09:00"},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(Wording::timePattern(one.calendar), one.pattern) << one.calendar.locale();
        EXPECT_EQ(Wording::clock(540, one.calendar), one.nine) << one.calendar.locale();
    }
}

// Minutes wrap by whole days: 1445 reads as 12:05 AM, -30 as 11:30 PM, and 1000 days plus 90 as
// 1:30 AM.
TEST(WordingTest, MinutesReadAsTheLocalesShortTime) {
    const struct {
        const Calendar& calendar;
        std::int64_t minute;
        std::string words;
    } cases[] = {
        {english, 540, "9:00" + nnbsp + "AM"},
        {english, 450, "7:30" + nnbsp + "AM"},
        {english, 0, "12:00" + nnbsp + "AM"},
        {english, 1439, "11:59" + nnbsp + "PM"},
        // Past either end of the day: the neighbouring day's time.
        {english, 1440 + 5, "12:05" + nnbsp + "AM"},
        {english, -30, "11:30" + nnbsp + "PM"},
        {english, 60 * 24 * 1000 + 90, "1:30" + nnbsp + "AM"},
        {german, 540, "09:00"},
        {german, 1305, "21:45"},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(Wording::clock(one.minute, one.calendar), one.words) << one.calendar.locale() << " " << one.minute;
    }
    // A corrupt stored minute still reads as some time of day.
    EXPECT_FALSE(Wording::clock(std::numeric_limits<std::int64_t>::max(), english).empty());
    EXPECT_FALSE(Wording::clock(std::numeric_limits<std::int64_t>::min(), english).empty());
}

TEST(WordingTest, EachCueIsOneSentenceThatShowsNoHashOrId) {
    // One installed app lets an App cue show its name; an app that is not installed falls back to
    // its id.
    SimulatedMachine machine;
    MachineState::InstalledApp calculator;
    calculator.appID = "org.gnome.Calculator";
    calculator.name = "Calculator";
    machine.installApp(calculator);
    // Both entries share one key; the first title, "Physics", is the one shown.
    const std::vector<CalendarSeries> series = {{"series-phys", "Physics", 0}, {"series-phys", "Later title", 0}};
    const struct {
        const Calendar& calendar;
        Cue cue;
        std::string words;
    } cases[] = {
        {english, {Cue::Event{"series-phys"}}, "When Physics starts"},
        {english, {Cue::Event{"series-gone"}}, "When a class starts"},
        {english, {Cue::Time{{2, 3, 4, 5, 6}, 540}}, "Weekdays at 9:00" + nnbsp + "AM"},
        {english, {Cue::Time{{}, 450}}, " at 7:30" + nnbsp + "AM"},
        {german, {Cue::Time{{3, 1}, 450}}, "Di. und So. at 07:30"},
        {english, {Cue::WiFi{"0123456789abcdef", "Campus"}}, "On the Campus Wi-Fi"},
        {english, {Cue::Display{"UUID-1", "DELL U2720Q"}}, "When DELL U2720Q is plugged in"},
        {english, {Cue::AudioDevice{"uid-7", "Headphones"}}, "When Headphones connects"},
        {english, {Cue::App{"org.gnome.Calculator"}}, "When you open Calculator"},
        {english, {Cue::App{"com.example.Gone"}}, "When you open com.example.Gone"},
    };
    for (const auto& one : cases) {
        // A Time cue with no days gives empty day words, leaving the sentence to start with " at".
        // The Wi-Fi cue shows the network name and never its hash.
        EXPECT_EQ(Wording::words(one.cue, series, one.calendar, machine.workspace()), one.words) << one.words;
    }
    // With no series listed, even a known key gets the generic class wording.
    EXPECT_EQ(Wording::words({Cue::Event{"series-phys"}}, {}, english, machine.workspace()), "When a class starts");
}

TEST(WordingTest, PlacesAndLearnedMoments) {
    // This lookup knows a name for one hash only, so the other hashes fall to the generic Wi-Fi
    // phrase.
    const Wording::NetworkName onCampus = [](const std::string& hash) -> std::optional<std::string> {
        return hash == "0123456789abcdef" ? std::optional<std::string>("Campus") : std::nullopt;
    };
    const std::vector<CalendarSeries> series = {{"series-phys", "Physics", 0}};
    const std::string monday = "Mondays around 9:30" + nnbsp + "AM";
    const struct {
        ContextKey key;
        Wording::NetworkName networkName;
        std::string words;
    } cases[] = {
        {ContextKey::event("series-phys"), onCampus, "When Physics starts"},
        {ContextKey::event("series-gone"), onCampus, "When A calendar series starts"},
        {ContextKey::title("career fair"), onCampus, "When Career Fair starts"},
        {ContextKey::slot(2, 19, "wifi:0123456789abcdef"), onCampus, monday + " on Campus"},
        {ContextKey::slot(2, 19, "wifi:fedcba9876543210"), onCampus, monday + " on a Wi-Fi network you use"},
        {ContextKey::slot(2, 19, "wifi:0123456789abcdef"), nullptr, monday + " on a Wi-Fi network you use"},
        {ContextKey::slot(2, 19, "place:3"), onCampus, monday + " at a place you often are"},
        {ContextKey::slot(2, 19, "WIFI:0123456789abcdef"), onCampus, monday},
        {ContextKey::slot(2, 19, "unknown"), onCampus, monday},
        {ContextKey::made("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"), onCampus, "Only when you ask"},
    };
    for (const auto& one : cases) {
        // An event key that is found shows its title, and one that is not gives a generic phrase.
        // A title key is capitalised word by word. A slot adds "on" plus the network name only for
        // a lowercase "wifi:" key with a known hash; a "place:" key adds a generic place phrase.
        // Any other prefix adds nothing. A made key only runs on request.
        EXPECT_EQ(Wording::moment(one.key, series, english, one.networkName), one.words) << one.key.id();
    }
    // An empty place gives no phrase, while a bare "wifi:" prefix still gives the generic Wi-Fi
    // phrase.
    EXPECT_EQ(Wording::place("", onCampus), std::nullopt);
    EXPECT_EQ(Wording::place("wifi:", onCampus), "on a Wi-Fi network you use");
}

} // namespace
} // namespace ostrel
