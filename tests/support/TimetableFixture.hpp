#pragma once

#include "platform/EventStore.hpp"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::test {

// The timetable of tests/fixtures/timetable.ics, read by a student in Berlin over the four weeks
// from Monday 12 October 2026 to Monday 9 November 2026 (midnight in Berlin). The expected times
// below were worked out by hand from the file: Berlin is UTC+2 until Sunday 25 October and UTC+1
// after it; New York is UTC-4 until Sunday 1 November and UTC-5 after it; the lab's zone exists
// nowhere, so its wall times read as Berlin's.
inline constexpr const char* timetableZone = "Europe/Berlin";

// Seconds since 1970 of a UTC time written "2026-10-12T08:15:00Z".
inline Date utc(const std::string& text) {
    std::tm parts{};
    strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return static_cast<Date>(timegm(&parts));
}

inline Date timetableFrom() { return utc("2026-10-11T22:00:00Z"); }
inline Date timetableTo() { return utc("2026-11-08T23:00:00Z"); }

struct ExpectedOccurrence {
    std::string title;
    std::string start;
    std::string end;
    std::string occurrence;
    bool allDay = false;
    bool recurring = false;
    bool detached = false;
    EventStatus status = EventStatus::none;
    std::string uid;
};

inline const std::vector<ExpectedOccurrence>& timetableOccurrences() {
    static const std::vector<ExpectedOccurrence> expected{
        {"Linear Algebra", "2026-10-12T08:15:00Z", "2026-10-12T09:45:00Z", "2026-10-12T08:15:00Z", false, true, false,
         EventStatus::confirmed, "linear-algebra@uni.example"},
        {"Guest lecture", "2026-10-14T14:00:00Z", "2026-10-14T15:30:00Z", "2026-10-14T14:00:00Z", false, false, false,
         EventStatus::cancelled, "guest-lecture@uni.example"},
        {"Study group", "2026-10-15T16:00:00Z", "2026-10-15T17:00:00Z", "2026-10-15T16:00:00Z", false, false, false,
         EventStatus::none, "study-group@uni.example"},
        {"Lab", "2026-10-16T12:00:00Z", "2026-10-16T14:00:00Z", "2026-10-16T12:00:00Z", false, false, false,
         EventStatus::none, "mars-lab@uni.example"},
        {"Linear Algebra", "2026-10-19T08:15:00Z", "2026-10-19T09:45:00Z", "2026-10-19T08:15:00Z", false, true, false,
         EventStatus::confirmed, "linear-algebra@uni.example"},
        // 26 October is the holiday taken out of the lectures.
        {"Seminar with Boston", "2026-10-22T13:00:00Z", "2026-10-22T14:30:00Z", "2026-10-22T13:00:00Z", false, true,
         false, EventStatus::none, "boston-seminar@uni.example"},
        {"Reading week", "2026-10-27T23:00:00Z", "2026-10-28T23:00:00Z", "2026-10-27T23:00:00Z", true, false, false,
         EventStatus::none, "reading-week@uni.example"},
        {"Seminar with Boston", "2026-10-29T13:00:00Z", "2026-10-29T14:30:00Z", "2026-10-29T13:00:00Z", false, true,
         false, EventStatus::none, "boston-seminar@uni.example"},
        // Monday 2 November's lecture, moved to the Tuesday afternoon.
        {"Linear Algebra", "2026-11-03T13:15:00Z", "2026-11-03T14:45:00Z", "2026-11-02T09:15:00Z", false, true, true,
         EventStatus::confirmed, "linear-algebra@uni.example"},
        {"Seminar with Boston", "2026-11-05T14:00:00Z", "2026-11-05T15:30:00Z", "2026-11-05T14:00:00Z", false, true,
         false, EventStatus::none, "boston-seminar@uni.example"},
    };
    return expected;
}

// What the calendar source keeps of those occurrences: no cancelled, declined or all-day event;
// the moved lecture keeps the slot it was first scheduled at. Key, start and occurrence each.
struct ConvertedOccurrence {
    std::string key;
    std::string start;
    std::string occurrence;
};

inline const std::vector<ConvertedOccurrence>& timetableConverted() {
    static const std::vector<ConvertedOccurrence> converted{
        {"linear-algebra@uni.example", "2026-10-12T08:15:00Z", "2026-10-12T08:15:00Z"},
        {"mars-lab@uni.example", "2026-10-16T12:00:00Z", "2026-10-16T12:00:00Z"},
        {"linear-algebra@uni.example", "2026-10-19T08:15:00Z", "2026-10-19T08:15:00Z"},
        {"boston-seminar@uni.example", "2026-10-22T13:00:00Z", "2026-10-22T13:00:00Z"},
        {"boston-seminar@uni.example", "2026-10-29T13:00:00Z", "2026-10-29T13:00:00Z"},
        {"linear-algebra@uni.example", "2026-11-03T13:15:00Z", "2026-11-02T09:15:00Z"},
        {"boston-seminar@uni.example", "2026-11-05T14:00:00Z", "2026-11-05T14:00:00Z"},
    };
    return converted;
}

// Milliseconds since 1970 of a UTC time written as utc() reads it.
inline std::int64_t utcMs(const std::string& text) { return static_cast<std::int64_t>(utc(text)) * 1000; }

// Checks what a reader made of the timetable, occurrence by occurrence, and the fields that only
// some events carry. calendarTitle is the title every record must name.
inline void expectTimetable(const std::vector<EventRecord>& records, const std::string& calendarTitle) {
    const auto& expected = timetableOccurrences();
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedOccurrence& want = expected[i];
        const EventRecord& got = records[i];
        SCOPED_TRACE(want.title + " at " + want.start);
        EXPECT_EQ(got.title, want.title);
        EXPECT_EQ(got.start, utc(want.start));
        EXPECT_EQ(got.end, utc(want.end));
        EXPECT_EQ(got.occurrence, utc(want.occurrence));
        EXPECT_EQ(got.allDay, want.allDay);
        EXPECT_EQ(got.hasRecurrenceRules, want.recurring);
        EXPECT_EQ(got.detached, want.detached);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.externalIdentifier, want.uid);
        EXPECT_EQ(got.calendarTitle, calendarTitle);
    }
    // The series' own fields, and the moved lecture's room.
    EXPECT_EQ(records[0].location, "Hall A");
    EXPECT_EQ(records[0].notes, "Bring the exercise sheet");
    EXPECT_EQ(records[0].url, "https://moodle.uni.example/course/linear-algebra");
    EXPECT_EQ(records[8].location, "Room B");
    EXPECT_FALSE(records[1].location.has_value());
    // One id for every occurrence of a series, another for each other event.
    EXPECT_EQ(records[0].identifier, records[8].identifier);
    EXPECT_NE(records[0].identifier, records[5].identifier);
    // The invitation: the tutor is someone else, the student (found by address, whatever its case)
    // declined.
    const std::vector<EventAttendee> attendees{{"Tutor", false, Participation::accepted},
                                               {"Sam Student", true, Participation::declined}};
    EXPECT_EQ(records[2].attendees, attendees);
}

} // namespace ostrel::test
