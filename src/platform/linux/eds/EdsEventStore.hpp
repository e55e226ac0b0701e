#pragma once

#include "platform/EventStore.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct EdsLoop;

// The desktop's own calendars, as Evolution Data Server keeps them for GNOME Calendar, Evolution
// and the online accounts (Google, CalDAV servers, Exchange, subscribed webcal feeds): the enabled
// calendar sources of its registry, the occurrences of a time range with recurrences expanded in
// each event's own zone (IcalOccurrences), and one notice, a quarter of a second after the last
// of a burst, when events or calendars change. Access is full once the registry answered, and
// refused (denied, "not available" with the reason) where there is no session bus or no EDS.
// The registry's bus name is followed for the store's life: a registry that comes on the bus
// late, or back after it quit, is opened and its calendars connected, and one that leaves makes
// the store not available until it returns; each such change is a notice like any other, so
// subscribers read the calendars again without being started anew. There is no prompt on Linux:
// requestFullAccess() answers what the registry first said.
//
// The registry, the calendars' clients and their change views live on a thread of this object's
// own that runs a GLib main loop on a context of its own (EdsLoop); it waits for a reply only where
// it starts a change view, and neither readers, their deadlines nor the store's destruction wait on
// it. Reads (events(), calendars()) run on the caller's thread, as calls to the calendar factory
// over the session bus that GIO takes from the process environment (DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus); the bus going away never ends the process. Notices reach each subscriber
// on its executor.
//
// Nothing waits on EDS for long: every call is cancellable, a read has a deadline per calendar and
// one for the whole, the first answer waits at most a few seconds for calendars still being opened
// (a calendar that opens later comes with a notice), and the store goes within a second or so
// however EDS hangs. The loop's thread
// then ends on its own once the calls it made have answered or failed; nothing it does reaches
// the store's subscribers after that.
//
// Threading: every member may be called from any thread. Destroy it once no read runs
// (stopReading() ends those under way).
class EdsEventStore final : public EventStore {
public:
    // One enabled calendar, for the developer tool.
    struct CalendarInfo {
        std::string title;
        std::string kind; // the EDS back end: "local", "caldav", "webcal", "google", "ews", ...
        bool readOnly = false;
    };

    // userZone (an IANA id) is where floating times, all-day events and times in a zone nobody
    // can resolve are read. Connecting starts at once, on the store's thread.
    explicit EdsEventStore(std::string userZone);
    ~EdsEventStore() override;

    EdsEventStore(const EdsEventStore&) = delete;
    EdsEventStore& operator=(const EdsEventStore&) = delete;

    // Waits until the registry answered (or could not be reached) and every calendar enabled then
    // was connected or failed, or a few seconds passed with some still being opened; at most
    // limit. True when it has answered.
    bool waitForFirstAnswer(std::chrono::milliseconds limit) const;
    // Waits, at most limit, until the store has answered and no calendar is still being opened:
    // for a one-off read, which would leave those out.
    bool waitUntilOpened(std::chrono::milliseconds limit) const;

    // Not available until the registry answers and while it is away; yes("Evolution Data Server")
    // while it is open.
    Availability availability() const override;
    // notDetermined before the first answer, fullAccess while the registry is open, else denied.
    CalendarAccess access() const override;
    // done gets whether access is full, once the registry answered (on the store's thread then).
    void requestFullAccess(std::function<void(bool granted)> done) override;
    // Nothing to drop: every read asks the calendars afresh.
    void reset() override;
    std::vector<EventRecord> events(Date from, Date to) override;
    using EventStore::readEvents;
    // Incomplete when read() left a calendar out; the calendars titled first are read first.
    EventRead readEvents(Date from, Date to, const std::vector<std::string>& first) override;
    // The same, only from the calendars whose title is calendarTitle when given.
    std::vector<EventRecord> events(Date from, Date to, const std::optional<std::string>& calendarTitle);

    // A calendar a read left out, and why (for the log and the developer tool).
    struct Skipped {
        std::string title;
        std::string reason;
    };
    struct Read {
        std::vector<EventRecord> records;
        std::vector<Skipped> skipped;
        bool unasked = false; // a calendar was left out because the read's time ran out before its turn
    };
    // The calendars are read one after the other: those titled first in their order, then those
    // the last whole read left out, then the others, each group by title. Each has calendarLimit
    // for its events and what they need (a series' moved occurrences, its time zones), whatever
    // is left of the read's time: a calendar that does not answer in it does not answer at all
    // (EDS on a loaded machine takes a few seconds) and is left out, its calls cancelled. Once
    // readLimit has passed since the calendars titled first were read, no other calendar starts:
    // they are left out, to be read first next time. A read thus ends within longestRead of
    // its calendars titled first. Each series gives at most IcalOccurrences::occurrenceCap occurrences;
    // one with more is left out alone, logged, and its calendar's other events read.
    static constexpr std::chrono::seconds calendarLimit{15};
    static constexpr std::chrono::seconds readLimit{10};
    static constexpr std::chrono::seconds longestRead = readLimit + calendarLimit;
    Read read(Date from, Date to, const std::optional<std::string>& calendarTitle);
    Read read(Date from, Date to, const std::optional<std::string>& calendarTitle, const std::vector<std::string>& first);
    // Cancels the reads under way and makes every later one find nothing at once, for a quit:
    // nobody then waits on a calendar that does not answer.
    void stopReading();
    // The enabled calendars that are connected, by title.
    std::vector<CalendarInfo> calendars() const;
    // The titles of calendars(), less the one made from the address book's birthdays.
    std::vector<std::string> calendarTitles() const override;
    Subscription subscribe(Executor& executor, Callback changed) override;

private:
    struct Alarms;
    std::shared_ptr<EdsLoop> loop_;
    std::unique_ptr<Alarms> alarms_;
};

} // namespace ostrel
