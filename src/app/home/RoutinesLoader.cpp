/*
 * Builds the routines page's list off the main executor and then names its rows one at a time.
 * load() numbers the load and posts compute() to the worker, which reads the episodes, the series,
 * the edits and the nearby calendar events, and builds the rows with rows(). The result is posted
 * back to main, where take() drops it unless its number is still the newest, and then replaces
 * rows, series and schedules in one step. askName() then walks toName_ from index 0, one model
 * request in flight at a time. answered() renames the row with the asked id, and advances only
 * while that list is still the shown one.
 */
#include "app/home/RoutinesLoader.hpp"

#include "app/ai/ModelAccess.hpp"
#include "app/ai/SmartNames.hpp"
#include "app/autopilot/RoutineTrust.hpp"
#include "core/foundation/Saturating.hpp"
#include "core/learning/RoutineLearner.hpp"
#include "core/learning/RoutineName.hpp"
#include "core/routines/PlanningCache.hpp"
#include "core/routines/RoutineBook.hpp"
#include "core/store/Store.hpp"
#include "platform/Runtime.hpp"
#include "platform/Settings.hpp"

#include <algorithm>
#include <exception>

namespace ostrel {

RoutinesLoader::RoutinesLoader(Services services) : services_(services) {}

RoutinesLoader::~RoutinesLoader() = default;

const std::vector<Episode>& RoutinesLoader::episodes(Store& store, PlanningCache* planning, std::int64_t before,
                                                     std::vector<Episode>& storage) {
    if (planning != nullptr) {
        return planning->episodes(store, before);
    }
    // Reading from 0 takes every stored episode before `before`; the returned reference points
    // into storage, so storage must outlive its use.
    storage = store.episodes(0, before);
    return storage;
}

std::optional<RoutinesLoader::Result> RoutinesLoader::compute(Store& store, std::int64_t now, const Calendar& calendar,
                                                              const Settings& settings, PlanningCache* planning) {
    std::vector<Episode> read;
    // history starts at the local vector and is only replaced by a successful episodes() call, so
    // read must live as long as history is used.
    const std::vector<Episode>* history = &read;
    Result result;
    Store::RoutineEditsByKey edits;
    try {
        // One past now, so an episode at exactly now is included; saturating, so a now at the
        // int64 maximum does not wrap.
        history = &episodes(store, planning, saturatingAdd(now, 1), read);
        result.series = store.calendarSeries();
        edits = store.routineEdits();
    } catch (const std::exception&) {
        // A store, a row or a stored record that cannot be read: the page shows that nothing is known.
        return std::nullopt;
    }
    std::vector<CalendarEvent> events;
    try {
        // A separate try, so losing the events empties only the schedules and keeps the rows; the
        // window is now ± scheduleReach, clamped at the int64 bounds.
        events = store.calendarEvents(saturatingSub(now, scheduleReach), saturatingAdd(now, scheduleReach));
    } catch (const std::exception&) {
        events.clear(); // only the classes' days and times are lost
    }

    result.rows = rows(*history, result.series, edits, calendar, settings);
    result.schedules = SeriesSchedule::schedules(events, calendar);
    return result;
}

std::vector<LearnedRoutine> RoutinesLoader::rows(const std::vector<Episode>& episodes,
                                                 const std::vector<CalendarSeries>& series,
                                                 const Store::RoutineEditsByKey& edits, const Calendar& calendar,
                                                 const Settings& settings) {
    // The learned routines with the stored edits merged in, plus the routines the student made, in
    // the routine book's order.
    std::vector<Routine> merged = RoutineBook::apply(edits, RoutineLearner::routines(episodes, series, calendar));
    const auto cached = SmartNames::cached(settings);
    std::vector<LearnedRoutine> named;
    named.reserve(merged.size());
    for (Routine& routine : merged) {
        std::optional<std::string> name = routine.edits.name;
        // Order of names: the routine's own edited name, then the cached smart name for its key
        // id, then a name derived from the key, series and calendar.
        if (!name && cached) { // no cache at all is an empty function
            name = cached(routine.key.id());
        }
        if (!name) {
            name = RoutineName::name(routine.key, series, calendar);
        }
        // Every row leaves here undemoted; take() sets the flag on main.
        named.push_back({std::move(routine), std::move(*name), false});
    }
    return named;
}

void RoutinesLoader::load() {
    if (services_.store == nullptr) {
        return;
    }
    // The number take() compares with started_ to tell the newest load from older ones.
    const std::uint64_t number = ++started_;
    Store& store = *services_.store;
    const Clock& clock = services_.runtime.clock();
    const Settings& settings = services_.settings;
    Executor& main = services_.runtime.main();
    auto take =
        guard_.wrap([this, number](std::optional<Result> result) { this->take(number, std::move(result)); });
    services_.runtime.worker().post(reads_.wrap(
        [&store, &clock, &settings, &main, calendar = services_.calendar, planning = services_.planning, take]() mutable {
            std::optional<Result> result;
            // A clock reading that gives no milliseconds leaves result empty, and take() treats
            // that like a failed read: an empty list.
            if (const auto now = truncatedMilliseconds(clock.now())) {
                result = compute(store, *now, calendar, settings, planning.get());
            }
            // Posted even when empty, so take() still runs and routines() turns from absent to an
            // empty list.
            main.post([take, result = std::move(result)]() mutable { take(std::move(result)); });
        }));
}

void RoutinesLoader::take(std::uint64_t number, std::optional<Result> result) {
    if (number != started_) {
        return; // a newer load is under way; its list is the one to show
    }
    shown_ = number;
    // Reset before toName_ is refilled, so no request is still running on the old list's entries.
    naming_.reset(); // the older list's asking stops
    if (!result) {
        // A failed load becomes an empty list.
        result.emplace();
    }
    if (services_.hasAutopilot) {
        const Autopilot::Demoted demoted = RoutineTrust::demoted(services_.settings);
        for (LearnedRoutine& row : result->rows) {
            row.demoted = demoted.contains(row.id());
        }
    }
    toName_.clear();
    // A separate copy of the routines, so naming walks a fixed sequence while rows in routines_
    // get renamed.
    toName_.reserve(result->rows.size());
    for (const LearnedRoutine& row : result->rows) {
        toName_.push_back(row.routine);
    }
    routines_ = std::move(result->rows);
    series_ = std::move(result->series);
    schedules_ = std::move(result->schedules);
    // One notification for rows, series and schedules together.
    notifier_.notify(Property::rows);
    askName(number, 0);
}

void RoutinesLoader::askName(std::uint64_t list, std::size_t index) {
    naming_.reset();
    // A stale list, or no model, ends the walk with naming_ empty, so isNaming() reads false.
    if (list != shown_ || services_.model == nullptr) {
        return;
    }
    // Rows SmartNames::wanted() rejects are skipped, and the loop returns after starting one
    // request. When the index runs past the end, naming stops.
    for (; index < toName_.size(); ++index) {
        const Routine& routine = toName_[index];
        const std::string id = routine.key.id();
        // A name the model gave after this list was read on the worker (an older list's answer)
        // is in the cache now, and the model is not asked again for it: take it from there.
        if (!routine.edits.name) {
            if (const auto cached = SmartNames::cached(services_.settings, id)) {
                rename(id, *cached);
            }
        }
        if (!SmartNames::wanted(routine, services_.settings)) {
            continue;
        }
        // A fresh ModelAccess for each request.
        const ModelAccess access{*services_.model, services_.settings, services_.workspace};
        Executor& main = services_.runtime.main();
        // The captured index lets the answer resume the walk at the next row.
        auto answered = guard_.wrap([this, list, index, id](const std::optional<std::string>& name) {
            this->answered(list, index, id, name);
        });
        // The answer comes back through the main executor, never inside the call or the model's
        // own callback, so the token that delivers it is not destroyed while it runs.
        naming_.emplace(SmartNames::name(routine, series_, services_.calendar, access,
                                         [&main, answered](const std::optional<std::string>& name) {
                                             main.post([answered, name]() mutable { answered(name); });
                                         }));
        return;
    }
}

void RoutinesLoader::answered(std::uint64_t list, std::size_t index, const std::string& id,
                              const std::optional<std::string>& name) {
    // A rename applies by id to whatever list is shown now. If list 3 asked at index 2 and list 4
    // was taken since, the row with that id in list 4 is renamed, and list 3's walk ends.
    if (name) {
        rename(id, *name);
    }
    if (list == shown_) {
        askName(list, index + 1);
    }
}

void RoutinesLoader::rename(const std::string& id, const std::string& name) {
    if (!routines_) {
        return;
    }
    const auto row = std::find_if(routines_->begin(), routines_->end(),
                                  [&id](const LearnedRoutine& candidate) { return candidate.id() == id; });
    // No list, no row with that id, or an unchanged name: nothing to notify.
    if (row == routines_->end() || row->name == name) {
        return;
    }
    row->name = name;
    notifier_.notify(Property::names);
}

} // namespace ostrel
