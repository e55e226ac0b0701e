/*
 * Builds the rows that show what comes next. load() reads calendar events within horizon and pairs
 * each with the autopilot's plan from the stored answers. make() words the start as Now, Today,
 * Tomorrow or a weekday plus the time. nextTimeCue() turns the earliest routine time cue into a
 * row shaped like an event. next() picks between the two. Event times are integer milliseconds
 * while Calendar dates are seconds, so each crossing divides or multiplies by 1000.
 */
#include "app/shell/UpcomingEvent.hpp"

#include "app/autopilot/RoutineTrust.hpp"
#include "app/editor/Wording.hpp"
#include "core/learning/ContextKey.hpp"
#include "core/learning/RoutineName.hpp"
#include "core/routines/Cue.hpp"
#include "core/routines/PlanningPass.hpp"
#include "core/store/Store.hpp"

#include <cmath>
#include <exception>

namespace ostrel {

std::string UpcomingEvent::id() const {
    // Key "abc" with occurrence 42 gives "abc|42".
    return event.key + "|" + std::to_string(event.occurrence);
}

std::string UpcomingEvent::planText(const Autopilot::EventPlan& plan) {
    struct Visitor {
        std::string operator()(const Autopilot::EventPlan::Asking& asking) const {
            return std::string(RoutineTrust::words(RoutineTrust::Outlook::asks)) + " \u00B7 " +
                   std::to_string(asking.yeses) + " of " + std::to_string(Autopilot::confident) + " yeses";
        }
        std::string operator()(const Autopilot::EventPlan::OneOff&) const { return "Asks if Ostrel can help"; }
        std::string operator()(const Autopilot::EventPlan::Automatic&) const {
            return std::string(RoutineTrust::words(RoutineTrust::Outlook::setsUp));
        }
        std::string operator()(const Autopilot::EventPlan::AlwaysAsks&) const {
            return "Always asks: it's a video call";
        }
        std::string operator()(const Autopilot::EventPlan::StoppedAsking&) const { return "Stopped asking"; }
    };
    // std::visit needs an overload for every alternative of the plan's variant, so a new plan kind
    // without its sentence here does not compile.
    return std::visit(Visitor{}, plan.value);
}

UpcomingEvent UpcomingEvent::make(const CalendarEvent& event, const Autopilot::EventPlan& plan, std::int64_t now,
                                  const Calendar& calendar) {
    std::string when;
    // An event that has begun reads "Now"; ended ones are dropped by load() before they get here.
    if (event.start <= now) {
        when = "Now";
    } else {
        const Date start = static_cast<Date>(event.start) / 1000;
        // Days are counted between the starts of both days, not in 24-hour spans: now at 23:00 and
        // an event at 01:00 the next day gives 1, "Tomorrow".
        const std::int64_t days = calendar.dayDifference(calendar.startOfDay(static_cast<Date>(now) / 1000),
                                                         calendar.startOfDay(start));
        const std::string day = days == 0   ? std::string("Today")
                                : days == 1 ? std::string("Tomorrow")
                                            : Wording::shortWeekday(calendar.weekday(start), calendar);
        when = day + " " + Wording::timeOfDay(start, calendar);
    }
    return UpcomingEvent{event, std::move(when), planText(plan)};
}

std::vector<UpcomingEvent> UpcomingEvent::load(Store& store, std::int64_t now, std::size_t limit,
                                               const Calendar& calendar) {
    std::vector<CalendarEvent> events;
    try {
        // A failed read leaves no events instead of throwing; the answers are still read below.
        events = store.calendarEvents(now, now + horizon);
    } catch (const std::exception&) {
        events.clear();
    }
    const Answers answers = PlanningPass::answers(store, now);
    std::vector<UpcomingEvent> rows;
    for (const CalendarEvent& event : events) {
        // limit counts rows kept, so ended events skipped below do not use it up.
        if (rows.size() >= limit) {
            break;
        }
        if (event.end > now) {
            rows.push_back(make(event, Autopilot::plan(event, answers), now, calendar));
        }
    }
    return rows;
}

namespace {

// One minute in milliseconds: a cue occupies its whole minute.
constexpr std::int64_t cueMinute = 60'000;

std::optional<std::int64_t> milliseconds(Date date) {
    // NaN or infinite dates have no millisecond value, and casting them to an integer would be
    // undefined. Fractions of a millisecond truncate toward zero.
    if (!std::isfinite(date)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(date * 1000);
}

std::string routineName(const std::string& id, const RoutineEdits& edits, const std::vector<CalendarSeries>& series,
                        const Calendar& calendar, const PlanningPass::SmartNames& names) {
    // The name comes from the student's edit first, then names(id), then the system's name from
    // the context key, and last the raw id.
    if (edits.name) {
        return *edits.name;
    }
    if (names) {
        if (std::optional<std::string> smart = names(id)) {
            return *smart;
        }
    }
    if (std::optional<ContextKey> key = ContextKey::fromId(id)) {
        return RoutineName::name(*key, series, calendar);
    }
    return id;
}

} // namespace

std::optional<UpcomingEvent> UpcomingEvent::nextTimeCue(const Store::RoutineEditsByKey& edits,
                                                        const std::vector<CalendarSeries>& series, std::int64_t now,
                                                        const Calendar& calendar,
                                                        const PlanningPass::SmartNames& names,
                                                        const Autopilot::Demoted& demoted) {
    // A cue still in its minute counts ("Now"): the search starts a minute back. A cue's moment
    // is strictly after the instant asked about, so one whose minute starts exactly a minute ago
    // (and so ended at now) is not found.
    const Date after = static_cast<Date>(now - cueMinute) / 1000;
    std::optional<std::int64_t> earliest;
    const std::pair<const std::string, RoutineEdits>* chosen = nullptr;
    // Only a strictly earlier cue replaces the choice, so on a tie the routine met first keeps it.
    for (const auto& entry : edits) {
        const RoutineEdits& edit = entry.second;
        if (edit.deleted || edit.mode == RoutineEdits::Mode::off) {
            continue;
        }
        for (const Cue& cue : edit.cues) {
            // Example: now is 10:00:30 and after is 09:59:30, so a 10:00 cue is found. Its minute
            // ends at 10:01 > now, so it is kept and make() words it "Now".
            const std::optional<Date> moment = cue.next(after, calendar);
            const std::optional<std::int64_t> at = moment ? milliseconds(*moment) : std::nullopt;
            // Only cues whose minute ends after now and starts before now + horizon are kept.
            if (!at || *at + cueMinute <= now || *at >= now + horizon) {
                continue;
            }
            if (!earliest || *at < *earliest) {
                earliest = at;
                // Points into edits, which outlives this function; it is read only once earliest
                // is set, so it is not null there.
                chosen = &entry;
            }
        }
    }
    if (!earliest) {
        return std::nullopt;
    }
    CalendarEvent event;
    event.key = chosen->first;
    // The occurrence is the cue's start in milliseconds, so id() differs for each cue minute of
    // one routine.
    event.occurrence = *earliest;
    event.title = routineName(chosen->first, chosen->second, series, calendar, names);
    event.start = *earliest;
    event.end = *earliest + cueMinute;
    // At its own cue the autopilot runs the routine unless the student asked to be asked or an
    // undo demoted it (mode off has no cue row).
    UpcomingEvent row = make(event, Autopilot::EventPlan::automatic(), now, calendar);
    // The automatic plan text from make() is replaced by RoutineTrust's words for this routine's
    // mode and demotion at its own cue.
    const RoutineTrust::Outlook outlook = RoutineTrust::outlook(chosen->second.mode, TrustLevel::suggest,
                                                                demoted.contains(chosen->first),
                                                                RoutineTrust::Moment::ownCue);
    row.plan = RoutineTrust::words(outlook);
    // Marks the row as a time cue's, which a calendar event's row never has.
    row.routine = chosen->first;
    return row;
}

std::optional<UpcomingEvent> UpcomingEvent::next(Store& store, std::int64_t now, const Calendar& calendar,
                                                 bool events, const PlanningPass::SmartNames& names,
                                                 const Autopilot::Demoted& demoted) {
    std::optional<UpcomingEvent> event;
    if (events) {
        // With limit 1 only the first coming event that has not ended is read.
        std::vector<UpcomingEvent> coming = load(store, now, 1, calendar);
        if (!coming.empty()) {
            event = std::move(coming.front());
        }
    }
    std::optional<UpcomingEvent> cue;
    // If the edits cannot be read, no cue is offered; a failed series read only loses class
    // titles.
    try {
        const Store::RoutineEditsByKey edits = store.routineEdits();
        std::vector<CalendarSeries> series;
        try {
            series = store.calendarSeries();
        } catch (const std::exception&) {
            series.clear(); // a class routine is then named without its series' title
        }
        cue = nextTimeCue(edits, series, now, calendar, names, demoted);
    } catch (const std::exception&) {
        cue.reset();
    }
    // Strictly earlier: on equal starts the calendar event wins.
    if (cue && (!event || cue->event.start < event->event.start)) {
        return cue;
    }
    return event;
}

} // namespace ostrel
