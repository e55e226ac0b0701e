#pragma once

#include "core/foundation/Date.hpp"
#include "platform/EventStore.hpp"
#include "platform/linux/GLibHandles.hpp"

#include <functional>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

typedef struct _ICalComponent ICalComponent;
typedef struct _ICalTimezone ICalTimezone;
typedef struct _GCancellable GCancellable;

namespace ostrel {

// Turns the VEVENTs of one calendar into the occurrences of a time range, as EventRecords:
// recurrences expanded in each event's own time zone (RRULE, RDATE, EXDATE), occurrences moved on
// their own (RECURRENCE-ID) in place of the ones they replace, all-day events from the user's
// midnight to the next. A floating time reads in the user's zone, and so does a time whose TZID
// nobody can resolve (the calendar is then noted in unresolved(), for the caller's log): such an
// event is kept, never dropped. A VTIMEZONE that cannot place times (no observance, or one without
// its start or offsets) is not used: the zone its TZID names is, else the calendar's own, else the
// user's, and the TZID is logged. A wall-clock time that a zone shows twice, as clocks go back, is
// the first of the two.
//
// Expansion is bounded: a series starts at the range asked for, not at its first occurrence
// (a rule repeating every minute since 1970 costs what its occurrences in the range cost), and
// each series gives at most `cap` occurrences: one with more is left out whole (leftOut() names
// it), and the calendar's other events are kept.
//
// Threading: one object serves one thread at a time; libical's zones are read-only once built.
class IcalOccurrences {
public:
    // The zone a TZID names, or null when nobody knows it. The zone stays owned by whoever
    // resolved it and must live as long as this object.
    using Resolve = std::function<ICalTimezone*(const char* tzid)>;

    struct Calendar {
        std::string id;                         // the start of every record's identifier
        std::string title;                      // absent from the records when empty
        std::vector<std::string> userAddresses; // the user's mail addresses, any case, no "mailto:"
        std::string zone;                       // the calendar's own zone (an IANA id), empty when none
    };

    // A series the last expand() left out, and why.
    struct LeftOut {
        std::string uid;
        std::string reason;

        friend bool operator==(const LeftOut&, const LeftOut&) = default;
    };

    // A week of a rule repeating every two minutes, and more than any timetable holds.
    static constexpr std::size_t occurrenceCap = 5000;

    // userZone is the user's zone ("Europe/Berlin"); an unknown one reads as UTC.
    IcalOccurrences(Calendar calendar, const std::string& userZone, Resolve resolve, std::size_t cap = occurrenceCap);

    // The occurrences of events (series, their moved occurrences and single events, in any order)
    // that overlap [from, to), by start, then identifier. An event without DTSTART is skipped.
    std::vector<EventRecord> expand(const std::vector<ICalComponent*>& events, Date from, Date to);

    // The series the last expand() left out to stay within the cap, by uid.
    const std::vector<LeftOut>& leftOut() const { return leftOut_; }

    // The TZIDs read as the user's zone so far.
    const std::set<std::string>& unresolved() const { return unresolved_; }
    // The TZIDs whose VTIMEZONE could not place times, so far.
    const std::set<std::string>& malformed() const { return malformed_; }

    // Parses an iCalendar text: its VEVENTs, their TZIDs resolved from the text's own VTIMEZONEs,
    // then from the built-in zones; the calendar's zone is its X-WR-TIMEZONE unless given. Throws std::invalid_argument when the text is no VCALENDAR.
    static std::vector<EventRecord> fromText(const std::string& text, const Calendar& calendar,
                                             const std::string& userZone, Date from, Date to);

    // Whether an ICS address names one of the user's ("mailto:" and case ignored).
    static bool isUserAddress(const std::string& address, const std::vector<std::string>& userAddresses);

private:
    static ICalTimezone* resolveThunk(const char* tzid, void* self, GCancellable*, GError**);
    ICalTimezone* zoneOf(const char* tzid);
    std::optional<Date> timeOf(ICalComponent* event, int kind);
    EventRecord recordOf(ICalComponent* event, Date start, Date end, bool allDay);
    GObjectPtr<ICalComponent> startingNear(ICalComponent* master, Date from);

    Calendar calendar_;
    ICalTimezone* userZone_;
    Resolve resolve_;
    std::size_t cap_;
    std::vector<LeftOut> leftOut_;
    std::set<std::string> unresolved_;
    std::set<std::string> malformed_;
    std::map<std::string, ICalTimezone*, std::less<>> zones_;
};

} // namespace ostrel
