// A time typed into the time picker's field reads in the calendar's locale, on either clock, and
// everything the field writes reads back to the same minute.

#include "app/editor/TypedTime.hpp"

#include "core/foundation/IcuText.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ostrel {
namespace {

// The locales cover a 12-hour clock with the period after the time, 24-hour clocks, a period in
// front, an "h" separator, non-Latin digits and a period joined to the hour.
const Calendar usClock("America/New_York", "en_US");
const Calendar germanClock("Europe/Berlin", "de_DE");
const Calendar britishClock("Europe/London", "en_GB");
const Calendar koreanClock("Asia/Seoul", "ko_KR");
const Calendar canadianClock("America/Toronto", "fr_CA");
const Calendar egyptianClock("Africa/Cairo", "ar_EG");
const Calendar taiwanClock("Asia/Taipei", "zh_Hant_TW");

// Converts the UTF-8 test text to the UTF-16 that read, stepOver and periodWord take, copying
// exactly length() code units from ICU's buffer.
std::u16string utf16Of(const std::string& text) {
    const icu::UnicodeString converted = icuText::fromUtf8(text);
    return std::u16string(converted.getBuffer(), static_cast<std::size_t>(converted.length()));
}

constexpr std::optional<std::int64_t> doesNotRead = std::nullopt;

TEST(TypedTimeTest, TypedTimesReadOnEitherClockAndNothingElseReads) {
    // The period may be written in any case, with dots, as one letter, joined to the time or in
    // front. A 24-hour time reads in a 12-hour locale, and no period means the morning. Bare
    // hours, "10:" and run-together digits read: "930" is 9:30. Times that do not read include
    // hour 24, minute 60, 13 with a period, 0 with AM, two periods, seconds, three-digit minutes
    // and five digits.
    const struct {
        const Calendar& calendar;
        std::string typed;
        std::optional<std::int64_t> minute;
    } cases[] = {
        {usClock, "10:48 PM", 22 * 60 + 48},
        {usClock, "10:48 pm", 22 * 60 + 48},
        {usClock, "10:48 p.m.", 22 * 60 + 48},
        {usClock, "10:48PM", 22 * 60 + 48},
        {usClock, "10:48 P", 22 * 60 + 48},
        {usClock, "10:48 a", 10 * 60 + 48},
        {usClock, "PM 10:48", 22 * 60 + 48},
        {usClock, "  7:30\u202FAM ", 7 * 60 + 30},
        {usClock, "22:48", 22 * 60 + 48},      // the 24-hour clock in a 12-hour locale
        {usClock, "9:48", 9 * 60 + 48},        // no period: the morning
        {usClock, "9:5", 9 * 60 + 5},
        {usClock, "12:00 AM", 0},
        {usClock, "12:30 PM", 750},
        {usClock, "0:05", 5},
        {usClock, "10 PM", 22 * 60},
        {usClock, "10", 10 * 60},
        {usClock, "10:", 10 * 60},             // on the way to 10:48
        {usClock, "10: PM", 22 * 60},
        {usClock, "1048", 10 * 60 + 48},
        {usClock, "930", 9 * 60 + 30},
        {usClock, "25:00", doesNotRead},
        {usClock, "24:00", doesNotRead},
        {usClock, "9:60", doesNotRead},
        {usClock, "10:48 XM", doesNotRead},
        {usClock, "13:00 PM", doesNotRead},
        {usClock, "0:30 AM", doesNotRead},
        {usClock, "PM 10:48 PM", doesNotRead},
        {usClock, "10::48", doesNotRead},
        {usClock, "10 48", doesNotRead},
        {usClock, "9:005", doesNotRead},
        {usClock, "12345", doesNotRead},
        {usClock, "10:48:30", doesNotRead},
        {usClock, "PM", doesNotRead},
        {usClock, "", doesNotRead},
        {usClock, " \u202F", doesNotRead},
        {germanClock, "22:48", 22 * 60 + 48},
        {germanClock, "22.48", 22 * 60 + 48},
        {germanClock, "10:48 PM", 22 * 60 + 48},
        {germanClock, "07:05", 7 * 60 + 5},
        {germanClock, "24:00", doesNotRead},
        {britishClock, "22:48", 22 * 60 + 48},
        {britishClock, "10:48 pm", 22 * 60 + 48},
        {canadianClock, "22 h 48", 22 * 60 + 48},
        {canadianClock, "22 h", 22 * 60},
        {canadianClock, "22 x 48", doesNotRead},
        {koreanClock, "오후 10:48", 22 * 60 + 48},
        {koreanClock, "오전 12:05", 5},
        {koreanClock, "오 10:48", doesNotRead}, // the start both periods share
        {egyptianClock, "١٠:٤٨ م", 22 * 60 + 48},
        {taiwanClock, "下午10:48", 22 * 60 + 48},
    };
    // The message names the text and the locale, so a failing row can be found among the cases.
    for (const auto& one : cases) {
        EXPECT_EQ(TypedTime::minute(one.typed, one.calendar), one.minute)
            << '"' << one.typed << "\" in " << one.calendar.locale();
    }
}

// Every minute of the day must read back from its own text in each of the twelve locales. ASSERT
// stops at the first failure instead of reporting up to 1440 of them per locale.
TEST(TypedTimeTest, WhatTheFieldWritesReadsBackInEveryLocale) {
    for (const Calendar& calendar : {usClock, germanClock, britishClock, koreanClock, canadianClock, egyptianClock, taiwanClock,
                                     Calendar("Europe/Helsinki", "fi_FI"), Calendar("Europe/Tirane", "sq_AL"),
                                     Calendar("Asia/Tehran", "fa_IR"), Calendar("Europe/Madrid", "es_ES"),
                                     Calendar("Asia/Kolkata", "ta_IN")}) {
        for (std::int64_t minute = 0; minute < 24 * 60; ++minute) {
            const std::string text = TypedTime::text(minute, calendar);
            ASSERT_EQ(TypedTime::minute(text, calendar), minute) << '"' << text << "\" in " << calendar.locale();
        }
    }
    // en_US puts a narrow no-break space before the period, while German writes a 24-hour time
    // with a leading zero.
    EXPECT_EQ(TypedTime::text(22 * 60 + 48, usClock), "10:48\u202FPM");
    EXPECT_EQ(TypedTime::text(22 * 60 + 48, germanClock), "22:48");
    // -12 wraps to the previous day: 1440 - 12 = 1428 minutes, written as 23:48.
    EXPECT_EQ(TypedTime::text(-12, germanClock), "23:48") << "a stored minute outside the day";
    // Not the evening of the locale's own words: a period the student can type.
    EXPECT_EQ(TypedTime::text(22 * 60 + 48, taiwanClock), "下午10:48");
}

// Every prefix of a good time must read, so the field never rejects text on the way to a valid
// time; "10:48 p.m." reads at "1", "10:", "10:4", "10:48 p" and "10:48 p.".
TEST(TypedTimeTest, EveryStepOfTypingAGoodTimeReads) {
    const struct {
        const Calendar& calendar;
        std::string typed;
    } cases[] = {
        {usClock, "10:48 PM"},
        {usClock, "10:48 p.m."},
        {germanClock, "22:48"},
        {canadianClock, "22 h 48"},
    };
    for (const auto& one : cases) {
        const std::u16string typed = utf16Of(one.typed);
        // The prefixes are cut in UTF-16 units; the message cuts the UTF-8 text at the same
        // length, which matches because these cases are all ASCII.
        for (std::size_t length = 1; length <= typed.size(); ++length) {
            EXPECT_TRUE(TypedTime::read(typed.substr(0, length), one.calendar))
                << '"' << one.typed.substr(0, length) << "\" in " << one.calendar.locale();
        }
    }
}

// Spans are half-open ranges of UTF-16 units, and a cursor at a span's end still picks that span.
// In "9:48 AM", position 1 (the colon) picks the hour, and position 4 (the space) picks the
// minute.
TEST(TypedTimeTest, ThePartsStandWhereTheyWereTypedAndTheCursorPicksOne) {
    using Part = TypedTime::Part;
    using Span = TypedTime::Span;
    const auto reading = TypedTime::read(u"9:48\u202FAM", usClock);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->hour, (Span{0, 1}));
    EXPECT_EQ(reading->minutes, (Span{2, 4}));
    EXPECT_EQ(reading->period, (Span{5, 7}));
    const Part expected[] = {Part::hour, Part::hour, Part::minute, Part::minute, Part::minute, Part::period,
                             Part::period, Part::period};
    for (std::size_t position = 0; position < std::size(expected); ++position) {
        EXPECT_EQ(TypedTime::partAt(*reading, position), expected[position]) << position;
    }

    // With the period in front, the period spans [0, 2), and position 3, after the space, is the
    // hour digit.
    const auto first = TypedTime::read(u"오후 9:48", koreanClock);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->period, (Span{0, 2}));
    EXPECT_EQ(TypedTime::partAt(*first, 0), Part::period);
    EXPECT_EQ(TypedTime::partAt(*first, 3), Part::hour);

    // Four run-together digits split into the hour [0, 2) and the minutes [2, 4); the trailing
    // space adds no period.
    const auto runTogether = TypedTime::read(u"1048 ", usClock);
    ASSERT_TRUE(runTogether);
    EXPECT_EQ(runTogether->hour, (Span{0, 2}));
    EXPECT_EQ(runTogether->minutes, (Span{2, 4}));
    EXPECT_FALSE(runTogether->period);
}

// Steps wrap round the day. 23:30 plus an hour is 0:30, and 0:00 minus a minute is 1439. A minute
// step carries into the hour, 9:59 to 10:00. A period step either way moves by twelve hours, and
// ten hour steps take 9:00 to 19:00.
TEST(TypedTimeTest, StepsGoRoundTheClock) {
    using Part = TypedTime::Part;
    const struct {
        std::int64_t minute;
        Part part;
        int steps;
        std::int64_t stepped;
    } cases[] = {
        {23 * 60 + 30, Part::hour, 1, 30},
        {30, Part::hour, -1, 23 * 60 + 30},
        {0, Part::minute, -1, 24 * 60 - 1},
        {9 * 60 + 59, Part::minute, 1, 10 * 60},
        {9 * 60 + 48, Part::period, 1, 21 * 60 + 48},
        {9 * 60 + 48, Part::period, -1, 21 * 60 + 48},
        {21 * 60 + 48, Part::period, 1, 9 * 60 + 48},
        {9 * 60, Part::hour, 10, 19 * 60},
    };
    for (const auto& one : cases) {
        EXPECT_EQ(TypedTime::step(one.minute, one.part, one.steps), one.stepped)
            << one.minute << " by " << one.steps << " of part " << static_cast<int>(one.part);
    }
}

// When the typed character matches the separator shown at the position, the position after it
// comes back. Any space matches the narrow no-break space. A different separator, a digit, a
// letter at 5 or the end gives nullopt.
TEST(TypedTimeTest, ATypedSeparatorWalksOverTheOneShown) {
    const std::u16string shown = u"9:48\u202FAM";
    EXPECT_EQ(TypedTime::stepOver(shown, 1, u':'), 2U);
    EXPECT_EQ(TypedTime::stepOver(shown, 4, u' '), 5U) << "any space matches the narrow one shown";
    EXPECT_EQ(TypedTime::stepOver(u"22 h 48", 2, u' '), 3U);
    EXPECT_EQ(TypedTime::stepOver(shown, 1, u'.'), std::nullopt);
    EXPECT_EQ(TypedTime::stepOver(shown, 0, u'1'), std::nullopt);
    EXPECT_EQ(TypedTime::stepOver(shown, 5, u' '), std::nullopt) << "no separator there";
    EXPECT_EQ(TypedTime::stepOver(shown, 7, u' '), std::nullopt) << "at the end";
}

// Only a partly typed period is completed to the locale's full word; a full or dotted period, no
// period, or the Korean full word gives nullopt.
TEST(TypedTimeTest, TheStartOfAPeriodIsCompletedToTheLocalesWord) {
    const struct {
        const Calendar& calendar;
        std::u16string text;
        std::optional<std::u16string> word;
    } cases[] = {
        {usClock, u"9:48 P", u"PM"},
        {usClock, u"9:48 a", u"AM"},
        {usClock, u"9:48 PM", std::nullopt},
        {usClock, u"9:48 p.m.", std::nullopt},
        {usClock, u"9:48", std::nullopt},
        {koreanClock, u"오후 9:48", std::nullopt},
    };
    for (const auto& one : cases) {
        const auto reading = TypedTime::read(one.text, one.calendar);
        ASSERT_TRUE(reading);
        EXPECT_EQ(TypedTime::periodWord(*reading, one.text, one.calendar), one.word);
    }
}

// The field pattern keeps separators and quoted text as they are. It maps K to h, kk to HH and B
// to a, and drops a zone the field does not show.
TEST(TypedTimeTest, ICUPatternsBecomeTheFieldsPattern) {
    const struct {
        std::string pattern;
        std::string field;
    } cases[] = {
        {"h:mm\u202Fa", "h:mm\u202Fa"},
        {"HH:mm", "HH:mm"},
        {"H:mm", "H:mm"},
        {"a h:mm", "a h:mm"},       // the period first, as in Korean
        {"K:mm a", "h:mm a"},       // 0 to 11: the usual 12-hour clock
        {"kk:mm", "HH:mm"},         // 1 to 24: the usual 24-hour clock
        {"HH 'h' mm", "HH 'h' mm"}, // quoted text stays literal
        {"HH.mm", "HH.mm"},
        {"h:mm B", "h:mm a"},       // a flexible day period
        {"Bh:mm", "ah:mm"},
        {"HH:mm zzzz", "HH:mm"},    // a zone the field does not show
    };
    for (const auto& one : cases) {
        EXPECT_EQ(TypedTime::fieldPattern(one.pattern), one.field) << one.pattern;
    }
}

// The suggested time, 14:30, is written the way the locale's own field would write it.
TEST(TypedTimeTest, TheMessageShowsATimeThatReadsInTheLocale) {
    EXPECT_EQ(TypedTime::unreadable(usClock), "Can't read that time. Try 2:30\u202FPM.");
    EXPECT_EQ(TypedTime::unreadable(germanClock), "Can't read that time. Try 14:30.");
}

} // namespace
} // namespace ostrel
