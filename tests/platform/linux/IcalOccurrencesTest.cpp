/*
 * Tests how IcalOccurrences turns iCalendar events, parsed with libical through libecal, into
 * EventRecords that overlap a time range. Whole calendar text goes through fromText; single
 * components go through expand on an instance built with a calendar, a user zone and a null third
 * argument. The cases cover several things: the half-open overlap rule, series that began decades
 * before the range, and a per-series cap that drops a series whole and names it in leftOut. They
 * also cover which zone a time is read in when its TZID or VTIMEZONE cannot place it, and that
 * leftOut holds only the latest expand's result.
 */
#include "platform/linux/eds/IcalOccurrences.hpp"

#include "support/TimetableFixture.hpp"

#include <libecal/libecal.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The whole fixture is read into one string; if the file cannot be opened the text comes back
// empty, which the test below asserts on before any parsing.
std::string timetableText() {
    std::ifstream file(std::string(OSTREL_TEST_FIXTURES) + "/timetable.ics");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// One calendar description shared by every case, so every record produced here belongs to it.
const IcalOccurrences::Calendar timetable{"timetable", "Timetable", {"student@uni.example"}};

TEST(IcalOccurrencesTest, ExpandsTheTimetableInEachEventsOwnZone) {
    const std::string text = timetableText();
    ASSERT_FALSE(text.empty());
    // The shared support checks the expanded records against the known timetable, with "Timetable"
    // as the name it expects.
    test::expectTimetable(
        IcalOccurrences::fromText(text, timetable, test::timetableZone, test::timetableFrom(), test::timetableTo()),
        "Timetable");
}

TEST(IcalOccurrencesTest, NotesAZoneNobodyKnowsAndReadsItsTimesInTheUsersZone) {
    // libical knows no zone of this name, so the event's wall times cannot be placed by its TZID.
    GObjectPtr<ICalComponent> event(i_cal_component_new_from_string("BEGIN:VEVENT\r\nUID:lab\r\nSUMMARY:Lab\r\n"
                                                                    "DTSTART;TZID=Mars/Olympus_Mons:20261016T140000\r\n"
                                                                    "DTEND;TZID=Mars/Olympus_Mons:20261016T160000\r\n"
                                                                    "END:VEVENT\r\n"));
    ASSERT_TRUE(event);
    // The same wall time lands on different instants per user zone: 14:00 read in Berlin's summer
    // time (UTC+2) is 12:00Z, and in Tokyo (UTC+9) it is 05:00Z.
    for (const char* zone : {"Europe/Berlin", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        IcalOccurrences occurrences(timetable, zone, nullptr);
        const auto records = occurrences.expand({event.get()}, test::utc("2026-10-10T00:00:00Z"),
                                                test::utc("2026-10-20T00:00:00Z"));
        ASSERT_EQ(records.size(), 1u);
        const Date expected = std::string(zone) == "Asia/Tokyo" ? test::utc("2026-10-16T05:00:00Z")
                                                                : test::utc("2026-10-16T12:00:00Z");
        EXPECT_EQ(records[0].start, expected);
        // DTEND is 16:00 in the same zone, so the end is two hours, 7,200 seconds, after the
        // start.
        EXPECT_EQ(records[0].end, expected + 7'200);
        // The unknown zone name is remembered on the instance, once, not dropped silently.
        EXPECT_EQ(occurrences.unresolved(), std::set<std::string>{"Mars/Olympus_Mons"});
    }
}

// The daily series runs from 10 October 10:00Z to its tenth and last occurrence on 19 October.
TEST(IcalOccurrencesTest, KeepsOnlyOccurrencesThatOverlapTheRange) {
    GObjectPtr<ICalComponent> event(i_cal_component_new_from_string(
        "BEGIN:VEVENT\r\nUID:daily\r\nSUMMARY:Daily\r\nDTSTART:20261010T100000Z\r\nDTEND:20261010T110000Z\r\n"
        "RRULE:FREQ=DAILY;COUNT=10\r\nEND:VEVENT\r\n"));
    ASSERT_TRUE(event);
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        std::vector<const char*> starts;
    };
    // An occurrence counts only if it starts before the range's end and ends after its start. In
    // the first case, 11 October's 10:00-11:00 ends exactly at the start and 12 October's begins
    // exactly at the end, so neither is kept.
    const std::vector<Case> cases{
        {"ends as the range begins", "2026-10-11T11:00:00Z", "2026-10-12T10:00:00Z", {}},
        {"one minute inside either end", "2026-10-11T10:59:00Z", "2026-10-12T10:01:00Z",
         {"2026-10-11T10:00:00Z", "2026-10-12T10:00:00Z"}},
        {"past the last occurrence", "2026-10-20T00:00:00Z", "2026-10-30T00:00:00Z", {}},
        {"the last two", "2026-10-18T00:00:00Z", "2026-10-30T00:00:00Z",
         {"2026-10-18T10:00:00Z", "2026-10-19T10:00:00Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IcalOccurrences occurrences(timetable, "Europe/Berlin", nullptr);
        std::vector<Date> starts;
        for (const EventRecord& record : occurrences.expand({event.get()}, test::utc(c.from), test::utc(c.to))) {
            // A missing start becomes -1, which no expected time equals, so the comparison fails
            // visibly instead of skipping it.
            starts.push_back(record.start.value_or(-1));
        }
        std::vector<Date> expected;
        for (const char* start : c.starts) {
            expected.push_back(test::utc(start));
        }
        EXPECT_EQ(starts, expected);
    }
}

// Gives count starts step seconds apart: every("...10:05:00Z", 420, 8) yields 10:05, 10:12 and so
// on up to 10:54.
std::vector<Date> every(const char* first, Date step, int count) {
    std::vector<Date> starts;
    for (int i = 0; i < count; ++i) {
        starts.push_back(test::utc(first) + step * i);
    }
    return starts;
}

std::vector<Date> at(std::initializer_list<const char*> times) {
    std::vector<Date> starts;
    for (const char* time : times) {
        starts.push_back(test::utc(time));
    }
    return starts;
}

// Each line passed in must end in CRLF. A text libical cannot parse yields a null pointer, which
// every caller asserts against.
GObjectPtr<ICalComponent> eventOf(const std::string& lines, const std::string& uid = "old") {
    return GObjectPtr<ICalComponent>(i_cal_component_new_from_string(
        ("BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:Old\r\n" + lines + "END:VEVENT\r\n").c_str()));
}

// Series that began decades before the range: each gives the occurrences of the range alone, as
// its rule places them from its first one, however long ago that was and however often it repeats.
TEST(IcalOccurrencesTest, ASeriesFromLongAgoGivesTheRangesOccurrencesAsItsRulePlacesThem) {
    struct Case {
        const char* name;
        std::string lines;
        const char* from;
        const char* to;
        std::vector<Date> starts;
        // Seconds from each occurrence's start to its end, the same for every occurrence of the
        // series.
        Date length;
    };
    // Each rule is placed from its first occurrence, not from the range start. With a seven-minute
    // interval the first in range is 10:05, not 10:00, and 10:54 is the last before 11:00. The
    // Berlin pair moves from 07:00Z to 08:00Z once summer time ends on 25 October, and 26
    // October's week is skipped by the interval. The monthly rule skips months without a 31st. An
    // RDATE still adds its date after the rule's UNTIL has passed.
    const std::vector<Case> cases{
        {"every minute since 1970", "DTSTART:19700101T000000Z\r\nDTEND:19700101T000030Z\r\nRRULE:FREQ=MINUTELY\r\n",
         "2026-10-13T10:00:00Z", "2026-10-13T11:00:00Z", every("2026-10-13T10:00:00Z", 60, 60), 30},
        {"every seventh minute since 1970, counted from the first",
         "DTSTART:19700101T000000Z\r\nDTEND:19700101T000100Z\r\nRRULE:FREQ=MINUTELY;INTERVAL=7\r\n",
         "2026-10-13T10:00:00Z", "2026-10-13T11:00:00Z", every("2026-10-13T10:05:00Z", 420, 8), 60},
        {"every other week in Berlin since 1990, across the end of summer time",
         "DTSTART;TZID=Europe/Berlin:19900101T090000\r\nDTEND;TZID=Europe/Berlin:19900101T103000\r\n"
         "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE\r\n",
         "2026-10-19T00:00:00Z", "2026-11-09T00:00:00Z",
         at({"2026-10-19T07:00:00Z", "2026-10-21T07:00:00Z", "2026-11-02T08:00:00Z", "2026-11-04T08:00:00Z"}), 5'400},
        {"monthly on the 31st since 1971", "DTSTART:19710131T120000Z\r\nDTEND:19710131T130000Z\r\nRRULE:FREQ=MONTHLY\r\n",
         "2026-01-01T00:00:00Z", "2027-01-01T00:00:00Z",
         at({"2026-01-31T12:00:00Z", "2026-03-31T12:00:00Z", "2026-05-31T12:00:00Z", "2026-07-31T12:00:00Z",
             "2026-08-31T12:00:00Z", "2026-10-31T12:00:00Z", "2026-12-31T12:00:00Z"}),
         3'600},
        {"daily at eight in Berlin since 1980, on the day summer time ends",
         "DTSTART;TZID=Europe/Berlin:19800101T080000\r\nDURATION:PT1H\r\nRRULE:FREQ=DAILY\r\n",
         "2026-10-24T00:00:00Z", "2026-10-27T00:00:00Z",
         at({"2026-10-24T06:00:00Z", "2026-10-25T07:00:00Z", "2026-10-26T07:00:00Z"}), 3'600},
        {"the last three of thirty million minutes since 1970",
         "DTSTART:19700101T000000Z\r\nDTEND:19700101T000030Z\r\nRRULE:FREQ=MINUTELY;COUNT=30000000\r\n",
         "2027-01-15T07:57:00Z", "2027-01-15T09:00:00Z", every("2027-01-15T07:57:00Z", 60, 3), 30},
        {"past the last of them", "DTSTART:19700101T000000Z\r\nDTEND:19700101T000030Z\r\nRRULE:FREQ=MINUTELY;COUNT=30000000\r\n",
         "2027-01-15T08:00:00Z", "2027-01-15T09:00:00Z", {}, 30},
        {"a rule that ended in 2000, with one extra date in the range",
         "DTSTART:19700101T100000Z\r\nDTEND:19700101T110000Z\r\nRRULE:FREQ=MINUTELY;UNTIL=20000101T000000Z\r\n"
         "RDATE:20261014T100000Z\r\n",
         "2026-10-13T00:00:00Z", "2026-10-15T00:00:00Z", at({"2026-10-14T10:00:00Z"}), 3'600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GObjectPtr<ICalComponent> event = eventOf(c.lines);
        ASSERT_TRUE(event);
        IcalOccurrences occurrences(timetable, "Europe/Berlin", nullptr);
        std::vector<Date> starts;
        for (const EventRecord& record : occurrences.expand({event.get()}, test::utc(c.from), test::utc(c.to))) {
            starts.push_back(record.start.value_or(-1));
            // These events are not overrides, so each occurrence's identifier is its own start.
            EXPECT_EQ(record.occurrence, record.start);
            EXPECT_EQ(record.end.value_or(-1) - record.start.value_or(0), c.length);
        }
        EXPECT_EQ(starts, c.starts);
        // None of these series reaches the cap within its range, so nothing is left out.
        EXPECT_TRUE(occurrences.leftOut().empty());
    }
}

// A series with more occurrences in the range than the cap is left out whole and named; a series
// within it is kept, and so is every other event of the calendar, whichever sorts first.
TEST(IcalOccurrencesTest, LeavesOutASeriesOverTheCapAloneAndSaysSo) {
    // A minutely series over a week gives 10,080 occurrences, above the default cap of 5,000,
    // while the lecture is a single event.
    GObjectPtr<ICalComponent> minutes =
        eventOf("DTSTART:19700101T000000Z\r\nDTEND:19700101T000030Z\r\nRRULE:FREQ=MINUTELY\r\n", "every-minute");
    GObjectPtr<ICalComponent> lecture = eventOf("DTSTART:20261014T100000Z\r\nDTEND:20261014T110000Z\r\n", "lecture");
    ASSERT_TRUE(minutes && lecture);
    IcalOccurrences occurrences(timetable, "UTC", nullptr);
    const auto week = occurrences.expand({minutes.get(), lecture.get()}, test::utc("2026-10-13T00:00:00Z"),
                                         test::utc("2026-10-20T00:00:00Z"));
    ASSERT_EQ(week.size(), 1u);
    EXPECT_EQ(week.front().externalIdentifier, "lecture");
    EXPECT_EQ(occurrences.leftOut(), (std::vector<IcalOccurrences::LeftOut>{
                                         {"every-minute", "it has more than 5000 occurrences in the range read"}}));

    // The same series over one hour gives 60, within the cap, and the earlier leftOut entry is
    // gone because each expand starts its list afresh.
    const auto hour = occurrences.expand({minutes.get()}, test::utc("2026-10-13T00:00:00Z"), test::utc("2026-10-13T01:00:00Z"));
    EXPECT_EQ(hour.size(), 60u);
    EXPECT_TRUE(occurrences.leftOut().empty()) << "each read is counted on its own";

    // The fourth argument sets the cap: with 3, the hour's 60 minutes exceed it, while the lecture
    // in that hour is still kept.
    IcalOccurrences small(timetable, "UTC", nullptr, 3);
    const auto both = small.expand({minutes.get(), lecture.get()}, test::utc("2026-10-14T10:00:00Z"),
                                   test::utc("2026-10-14T11:00:00Z"));
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both.front().externalIdentifier, "lecture");
    EXPECT_EQ(small.leftOut().size(), 1u);
}

// Times as the calendar's text gives them: an endless series beside the classes, a VTIMEZONE that
// cannot place times (the zone its TZID names is used, else the calendar's, else the user's), and
// the hour New York shows twice as its clocks go back (the first of the two).
TEST(IcalOccurrencesTest, ReadsEachCalendarTextsTimesAsItMeansThem) {
    // New York's rules: daylight time (UTC-4) from the second Sunday of March, standard time
    // (UTC-5) from the first Sunday of November, which falls on 1 November in 2026.
    const std::string newYork = "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
                                "BEGIN:DAYLIGHT\r\nDTSTART:20070311T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
                                "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\n"
                                "BEGIN:STANDARD\r\nDTSTART:20071104T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
                                "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    const auto event = [](const std::string& uid, const std::string& start, const std::string& end,
                          const std::string& more = "") {
        return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\nDTSTART" + start + "\r\nDTEND" + end +
               "\r\n" + more + "END:VEVENT\r\n";
    };
    struct Case {
        const char* name;
        std::string body;      // between BEGIN:VCALENDAR and END:VCALENDAR
        const char* userZone;
        std::vector<std::string> starts; // UTC, in order
    };
    // The "aa-" series sorts before the class and, over four weeks of minutes, exceeds the cap,
    // yet the class's three weeks remain. 10:00 New York daylight time is 14:00Z. The offset-less
    // "Campus time" falls back to the calendar's X-WR-TIMEZONE, so 10:00 Berlin summer time is
    // 08:00Z. Without that, the user's Tokyo makes 10:00 into 01:00Z. On the fall-back night 01:30
    // is taken in daylight time (05:30Z), and a week later in standard time it is 06:30Z.
    const Case cases[] = {
        {"an endless series sorting before the class",
         event("aa-every-minute", ":19700101T000000Z", ":19700101T000030Z", "RRULE:FREQ=MINUTELY\r\n") +
             event("linear-algebra", ":20261013T081500Z", ":20261013T094500Z", "RRULE:FREQ=WEEKLY;COUNT=3\r\n"),
         "UTC",
         {"2026-10-13T08:15:00Z", "2026-10-20T08:15:00Z", "2026-10-27T08:15:00Z"}},
        {"a VTIMEZONE without observances, its TZID known",
         "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nEND:VTIMEZONE\r\n" +
             event("seminar", ";TZID=America/New_York:20261014T100000", ";TZID=America/New_York:20261014T110000"),
         "UTC",
         {"2026-10-14T14:00:00Z"}},
        {"a VTIMEZONE without offsets, the calendar's own zone",
         "X-WR-TIMEZONE:Europe/Berlin\r\nBEGIN:VTIMEZONE\r\nTZID:Campus time\r\nBEGIN:STANDARD\r\n"
         "DTSTART:19701025T030000\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n" +
             event("seminar", ";TZID=Campus time:20261014T100000", ";TZID=Campus time:20261014T110000"),
         "Asia/Tokyo",
         {"2026-10-14T08:00:00Z"}},
        {"a VTIMEZONE without observances and no calendar zone, the user's",
         "BEGIN:VTIMEZONE\r\nTZID:Campus time\r\nEND:VTIMEZONE\r\n" +
             event("seminar", ";TZID=Campus time:20261014T100000", ";TZID=Campus time:20261014T110000"),
         "Asia/Tokyo",
         {"2026-10-14T01:00:00Z"}},
        {"a single class at 01:30 on New York's fall-back night",
         newYork + event("night-lab", ";TZID=America/New_York:20261101T013000", ";TZID=America/New_York:20261101T015000"),
         "UTC",
         {"2026-11-01T05:30:00Z"}},
        {"a weekly class at 01:30 through the fall-back night",
         newYork + event("night-lab", ";TZID=America/New_York:20261025T013000", ";TZID=America/New_York:20261025T015000",
                         "RRULE:FREQ=WEEKLY;COUNT=3\r\n"),
         "UTC",
         {"2026-10-25T05:30:00Z", "2026-11-01T05:30:00Z", "2026-11-08T06:30:00Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each body is wrapped in a minimal VCALENDAR, and all cases are read over the same four
        // weeks.
        const auto records =
            IcalOccurrences::fromText("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + c.body + "END:VCALENDAR\r\n", timetable,
                                      c.userZone, test::utc("2026-10-12T00:00:00Z"), test::utc("2026-11-09T00:00:00Z"));
        std::vector<Date> starts;
        for (const EventRecord& record : records) {
            starts.push_back(record.start.value_or(-1));
        }
        std::vector<Date> expected;
        for (const std::string& start : c.starts) {
            expected.push_back(test::utc(start));
        }
        EXPECT_EQ(starts, expected);
    }
}

TEST(IcalOccurrencesTest, RefusesTextThatHoldsNoCalendar) {
    // Text without a VCALENDAR is rejected with an exception rather than read as an empty
    // calendar, whatever the range.
    EXPECT_THROW(IcalOccurrences::fromText("BEGIN:VTODO\r\nEND:VTODO\r\n", timetable, "UTC", 0, 1),
                 std::invalid_argument);
}

} // namespace
} // namespace ostrel
