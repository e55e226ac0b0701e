#pragma once

// The episodes of a store built the plain way: every row of the range read into memory first, then
// one EpisodeBuilder::episodes over all of them. What the store's rebuild and the planning cache,
// which both build a few days at a time as the rows come, are held to; it shares none of their
// stepping, so a fault there shows up as a difference. Header-only so that benchmarks can use it.

#include "core/episodes/EpisodeBuilder.hpp"
#include "core/foundation/Saturating.hpp"
#include "core/routines/PlanningPass.hpp"
#include "core/store/Store.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ostrel::test {

// As Store::episodes(from, to) promises them: the triggers of [from, to), the observations of the
// day before from (not before 0) up to to, the calendar events from then to a day after to.
inline std::vector<Episode> collectedEpisodes(Store& store, std::int64_t from, std::int64_t to) {
    if (from >= to) {
        return {};
    }
    constexpr std::int64_t day = 86'400'000;
    const std::int64_t lower = std::max<std::int64_t>(saturatingSub(from, day), 0);
    const std::vector<SignalObservation> observations = store.observations(lower, to);
    const std::vector<Trigger> triggers = store.triggers(from, to);
    const std::vector<CalendarEvent> calendar = store.calendarEvents(lower, saturatingAdd(to, day));
    return EpisodeBuilder::episodes(triggers, observations, calendar);
}

// As PlanningPass::known(store, before, calendar), over the plain build of the history.
inline PlanningPass::Known collectedKnown(Store& store, std::int64_t before, const Calendar& calendar) {
    PlanningPass::Known known;
    known.history = collectedEpisodes(store, 0, before);
    known.series = store.calendarSeries();
    known.edits = store.routineEdits();
    PlanningPass::learn(known, calendar);
    return known;
}

} // namespace ostrel::test
