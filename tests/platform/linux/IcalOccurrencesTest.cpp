#include "platform/linux/IcalOccurrences.hpp"

#include "support/TimetableFixture.hpp"

#include <libecal/libecal.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

std::string timetableText() {
    std::ifstream file(std::string(OSTREL_TEST_FIXTURES) + "/timetable.ics");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

const IcalOccurrences::Calendar timetable{"timetable", "Timetable", {"student@uni.example"}};

TEST(IcalOccurrencesTest, ExpandsTheTimetableInEachEventsOwnZone) {
    const std::string text = timetableText();
    ASSERT_FALSE(text.empty());
    test::expectTimetable(
        IcalOccurrences::fromText(text, timetable, test::timetableZone, test::timetableFrom(), test::timetableTo()),
        "Timetable");
}

TEST(IcalOccurrencesTest, NotesAZoneNobodyKnowsAndReadsItsTimesInTheUsersZone) {
    GObjectPtr<ICalComponent> event(i_cal_component_new_from_string("BEGIN:VEVENT\r\nUID:lab\r\nSUMMARY:Lab\r\n"
                                                                    "DTSTART;TZID=Mars/Olympus_Mons:20261016T140000\r\n"
                                                                    "DTEND;TZID=Mars/Olympus_Mons:20261016T160000\r\n"
                                                                    "END:VEVENT\r\n"));
    ASSERT_TRUE(event);
    for (const char* zone : {"Europe/Berlin", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        IcalOccurrences occurrences(timetable, zone, nullptr);
        const auto records = occurrences.expand({event.get()}, test::utc("2026-10-10T00:00:00Z"),
                                                test::utc("2026-10-20T00:00:00Z"));
        ASSERT_EQ(records.size(), 1u);
        const Date expected = std::string(zone) == "Asia/Tokyo" ? test::utc("2026-10-16T05:00:00Z")
                                                                : test::utc("2026-10-16T12:00:00Z");
        EXPECT_EQ(records[0].start, expected);
        EXPECT_EQ(records[0].end, expected + 7'200);
        EXPECT_EQ(occurrences.unresolved(), std::set<std::string>{"Mars/Olympus_Mons"});
    }
}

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
            starts.push_back(record.start.value_or(-1));
        }
        std::vector<Date> expected;
        for (const char* start : c.starts) {
            expected.push_back(test::utc(start));
        }
        EXPECT_EQ(starts, expected);
    }
}

TEST(IcalOccurrencesTest, RefusesTextThatHoldsNoCalendar) {
    EXPECT_THROW(IcalOccurrences::fromText("BEGIN:VTODO\r\nEND:VTODO\r\n", timetable, "UTC", 0, 1),
                 std::invalid_argument);
}

} // namespace
} // namespace ostrel
