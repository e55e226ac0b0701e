// The Store's rebuild of episodes from observations, triggers and calendar events.

#include "core/episodes/EpisodeSteps.hpp"
#include "core/foundation/Saturating.hpp"
#include "core/store/Store.hpp"

#include <algorithm>
#include <string_view>

namespace ostrel {

std::vector<Episode> Store::episodes(std::int64_t from, std::int64_t to) {
    // No trigger lies in an empty or inverted range, whose widened reads would not make sense.
    if (from >= to) {
        return {};
    }
    // A day of observations before the range shows what was already open at its first triggers,
    // and a day of events after it the classes about to start at its last ones.
    constexpr std::int64_t day = 86'400'000;
    const std::int64_t lower = std::max<std::int64_t>(saturatingSub(from, day), 0);
    const std::int64_t upper = saturatingAdd(to, day);
    // Each read under the lock by itself: a write may land between them. The triggers come first,
    // as they say which rows' payloads the build reads.
    const std::vector<Trigger> triggers = this->triggers(from, to);
    if (triggers.empty()) {
        return {};
    }
    const std::vector<CalendarEvent> calendar = calendarEvents(lower, upper);
    // An undo anywhere in the rows takes its run's bring-ups out of every episode, so each step of
    // the build is handed all of them; their own index finds them without a walk over the rows.
    std::vector<SignalObservation> undos = autopilotRecords(lower, to);
    std::erase_if(undos, [](const SignalObservation& record) { return record.signal != Signal::quevUndo; });

    // The rows go from the statement into the build a few days at a time instead of being
    // collected first, so the build holds a few days of them at once.
    const auto read = [this](std::int64_t stepFrom, std::int64_t stepTo, EpisodeSteps::Rows& into) {
        forEachObservation(stepFrom, stepTo, [&into](const ObservationRow& row) {
            into.add(row.ts, row.signal, into.readsPayload(row.ts, row.signal) ? row.payload() : std::string_view());
        });
    };
    std::vector<Episode> result;
    result.reserve(triggers.size());
    EpisodeSteps::Out out;
    out.episode = [&result](std::size_t, Episode&& episode, bool) { result.push_back(std::move(episode)); };
    EpisodeSteps::build(triggers, calendar, undos, {0, lower, {}}, to, read, out);
    return result;
}

} // namespace ostrel
