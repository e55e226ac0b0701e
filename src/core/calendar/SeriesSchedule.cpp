/*
 * Derives each recurring calendar series' typical schedule: schedules() tallies every recurring
 * event under its key (local weekday, minute of day, trimmed place), then condenses each tally
 * into the sorted weekdays seen, the most frequent minute and the most frequent place.
 * Non-recurring events are skipped, and a series whose events never name a place gets no location.
 */
#include "core/calendar/SeriesSchedule.hpp"

#include "core/foundation/Text.hpp"

#include <set>

namespace ostrel {

namespace {

// The key with the highest count; among equal counts the smallest key in the map's order.
template <class Key, class Less>
std::optional<Key> mostCommon(const std::map<Key, int, Less>& counts) {
    std::optional<Key> best;
    int bestCount = 0;
    for (const auto& [value, count] : counts) {
        // The strict comparison keeps the earlier key on a tie: counts {540: 2, 600: 2} give 540.
        if (count > bestCount) {
            best = value;
            bestCount = count;
        }
    }
    return best;
}

struct SeriesTally {
    std::set<int> weekdays;
    std::map<int, int, std::less<>> minutes;
    std::map<std::string, int, text::Less> locations; // canonically equivalent places count as one
};

} // namespace

bool operator==(const SeriesSchedule& a, const SeriesSchedule& b) {
    // Locations are compared through text::equal, not byte for byte, and must be both present or
    // both absent.
    if (a.weekdays != b.weekdays || a.minute != b.minute ||
        a.location.has_value() != b.location.has_value()) {
        return false;
    }
    return !a.location || text::equal(*a.location, *b.location);
}

std::map<std::string, SeriesSchedule> SeriesSchedule::schedules(std::span<const CalendarEvent> events,
                                                                const Calendar& calendar) {
    std::map<std::string, SeriesTally> tallies;
    for (const CalendarEvent& event : events) {
        if (!event.recurring) {
            continue;
        }
        SeriesTally& tally = tallies[event.key];
        const Calendar::Components local = calendar.components(static_cast<Date>(event.start) / 1000.0);
        tally.weekdays.insert(local.weekday);
        // Counted as minute of day: 9:30 local time is tallied under 570.
        ++tally.minutes[local.hour * 60 + local.minute];
        if (event.location) {
            // Places that are empty or only whitespace are dropped after trimming, so they never
            // compete for the most common place.
            std::string place = text::trimmed(*event.location);
            if (!place.empty()) {
                ++tally.locations[std::move(place)];
            }
        }
    }

    std::map<std::string, SeriesSchedule> result;
    for (auto& [key, tally] : tallies) {
        result.emplace(key,
                       SeriesSchedule{std::vector<int>(tally.weekdays.begin(), tally.weekdays.end()),
                                      mostCommon(tally.minutes).value_or(0), mostCommon(tally.locations)});
    }
    return result;
}

} // namespace ostrel
