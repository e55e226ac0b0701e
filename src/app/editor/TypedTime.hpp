#pragma once

#include "core/foundation/Calendar.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// A time of day as the student types it into the time picker's field, read in the calendar's
// locale. Both clocks read in every locale: "22:48" and "10:48 PM" are the same minute whether the
// locale writes times on the 12-hour clock or not. A day-period word makes the hour a 12-hour one
// (1 to 12: "12:00 AM" is midnight, "12:30 PM" half past noon); without one the hour counts from 0
// to 23. The period is the locale's own word ("AM", "오후"), "am"/"pm" with or without dots, or a
// start of them that names one period alone ("P"), in any case, before or after the digits.
//
// The hour comes alone ("9 PM"), before a separator (":", ".", or the locale's own text between
// hour and minute, such as the "h" of "10 h 48") with the minutes ("9:5" is 9:05) or without them
// ("10:" is 10:00, so every step of typing "10:48" reads), or run together with the minutes
// ("1048"). Digits are any script's decimal digits, so whatever text() writes reads back.
// Anything else does not read: the caller keeps what it had and says so.
//
// Positions are in UTF-16 code units, as the field counts them. Nothing here knows of a clock or
// a date: only the locale of the calendar is read.
//
// Threading: any thread; the locale's words are kept per thread, as Wording keeps its own.
class TypedTime {
public:
    struct Span {
        std::size_t begin = 0;
        std::size_t end = 0; // excluded
        bool operator==(const Span&) const = default;
    };

    enum class Part { hour, minute, period };

    struct Reading {
        std::int64_t minute = 0; // after midnight, 0 ... 1439
        Span hour;
        std::optional<Span> minutes; // absent when only the hour was typed
        std::optional<Span> period;  // absent when read on the 24-hour clock
    };

    // The text read as a time of day, with where its parts stand; nothing when it does not read
    // (an empty text, "25:00", "10:48 XM", "9:60", a period with hour 0 or above 12).
    static std::optional<Reading> read(std::u16string_view text, const Calendar& calendar);
    // The same for UTF-8 text: the minute alone.
    static std::optional<std::int64_t> minute(std::string_view text, const Calendar& calendar);

    // The part a cursor at position stands in or at the end of; between parts, the one before it;
    // before them all, the first.
    static Part partAt(const Reading& reading, std::size_t position);
    static std::optional<Span> spanOf(const Reading& reading, Part part);

    // minute moved by steps of the part: an hour, a minute, or to the other half of the day,
    // round the clock both ways (11:30 PM and an hour up is 12:30 AM).
    static std::int64_t step(std::int64_t minute, Part part, int steps);

    // Where a separator typed at cursor (no selection) lands when the text already has one there:
    // past the text's own run of separators, so typing "10:48 PM" over the hour walks through the
    // ":" and the space shown instead of adding its own. Nothing when typed is a digit or a letter,
    // or the text at cursor is not a separator of the same kind (any white space matches any).
    static std::optional<std::size_t> stepOver(std::u16string_view text, std::size_t cursor, char16_t typed);

    // The locale's word for the period a reading's period text starts, when that text is only its
    // start ("P" of "PM"): the caller completes it. Nothing when the text is whole or not a start of
    // one word alone.
    static std::optional<std::u16string> periodWord(const Reading& reading, std::u16string_view text,
                                                    const Calendar& calendar);

    // The field's text of a minute of the day: the locale's short time with the plain day period
    // of fieldPattern(), so that it always reads back.
    static std::string text(std::int64_t minute, const Calendar& calendar);
    // The locale's short-time pattern (ICU letters) as the field writes it: hour, minute, second
    // and literal text kept; ICU's hours from 0 to 11 or 1 to 24 made the usual 12- and 24-hour
    // ones; a flexible day period ("in the evening") made plain AM or PM, which the student can
    // type; letters of other fields (a zone) left out.
    static std::string fieldPattern(const std::string& pattern);

    // The sentence the picker shows while its text does not read, with an afternoon example in
    // the locale's clock: "Can't read that time. Try 2:30 PM."
    static std::string unreadable(const Calendar& calendar);
};

} // namespace ostrel
