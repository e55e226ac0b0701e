#pragma once

// The calendars most tests of local time read: Berlin, whose clocks change in March and October,
// with German weeks (Monday first) or in American English.

#include "core/foundation/Calendar.hpp"

namespace ostrel::test {

inline const Calendar& berlin() {
    static const Calendar calendar("Europe/Berlin", "de_DE");
    return calendar;
}

// Berlin with the English of the United States: 12-hour times, Sunday first.
inline const Calendar& berlinInEnglish() {
    static const Calendar calendar("Europe/Berlin", "en_US");
    return calendar;
}

} // namespace ostrel::test
