#pragma once

#include "core/calendar/CalendarEvent.hpp"
#include "core/calendar/CalendarSeries.hpp"
#include "core/foundation/Calendar.hpp"
#include "core/learning/Autopilot.hpp"
#include "core/routines/PlanningPass.hpp"
#include "core/routines/RoutineEdits.hpp"
#include "core/store/Store.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {


// A coming calendar event as the menu, Home and the assistant show it: the event, when it starts
// ("Now" once it has begun, else "Today", "Tomorrow" or the weekday, then the time) and what the
// autopilot will do at it. The menu's next-up may also be a routine's time cue, shown as an event
// of the routine's name at the cue's minute (next()).
//
// Threading: load reads the store on the caller's thread; the values cross threads freely.
struct UpcomingEvent {
    CalendarEvent event;
    std::string when;
    std::string plan;
    // For a time cue's row, the key id of its routine; none for a calendar event.
    std::optional<std::string> routine = std::nullopt;

    // How far ahead events are read: 36 hours.
    static constexpr std::int64_t horizon = 129'600'000;

    // The event's key, "|", its occurrence: two meetings of one series differ.
    std::string id() const;

    // At most limit events that end after now (ms) and start before now + horizon, by start then
    // key, each with its plan from the answers stored up to now. A read that fails gives fewer rows
    // (no events, or every recurring class planned as having no yes yet); nothing is thrown.
    static std::vector<UpcomingEvent> load(Store& store, std::int64_t now, std::size_t limit, const Calendar& calendar);

    // One row. "Today" and "Tomorrow" are judged against now in the calendar, not against the
    // machine's clock, so a row says the same whenever it is worked out for that moment.
    static UpcomingEvent make(const CalendarEvent& event, const Autopilot::EventPlan& plan, std::int64_t now,
                              const Calendar& calendar);
    // "Asks first · 1 of 3 yeses", "Sets up by itself", ...
    static std::string planText(const Autopilot::EventPlan& plan);

    // The next time cue of the routines that are neither deleted nor off, as a row: the routine's
    // name (the student's, else the language model's from names, else the system's), starting at
    // the cue's minute and lasting that minute ("Now" within it), and what the autopilot will do
    // at its own cue in RoutineTrust's words: "Sets up by itself", or "Asks first" for a routine
    // that asks or that an undo demoted (its key id in demoted). Only cues whose minute ends after
    // now and starts before now + horizon; of two at one minute, the first routine by key id.
    static std::optional<UpcomingEvent> nextTimeCue(const Store::RoutineEditsByKey& edits,
                                                    const std::vector<CalendarSeries>& series, std::int64_t now,
                                                    const Calendar& calendar,
                                                    const PlanningPass::SmartNames& names = {},
                                                    const Autopilot::Demoted& demoted = {});

    // What the menu shows as next up: the first coming calendar event (load() with limit 1; only
    // when events is set, the calendar being readable) or the next time cue, whichever starts
    // first (the event on a tie). A read that fails leaves its share out; nothing is thrown.
    static std::optional<UpcomingEvent> next(Store& store, std::int64_t now, const Calendar& calendar, bool events,
                                             const PlanningPass::SmartNames& names = {},
                                             const Autopilot::Demoted& demoted = {});

    friend bool operator==(const UpcomingEvent&, const UpcomingEvent&) = default;
};

} // namespace ostrel
