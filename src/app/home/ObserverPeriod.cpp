/*
 * Counts the days since the app's first launch, storing that first moment in Settings the first
 * time it is asked for.
 */
#include "app/home/ObserverPeriod.hpp"

#include "core/foundation/Calendar.hpp"

#include "core/foundation/Logger.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"

namespace ostrel {

Date ObserverPeriod::firstLaunch(Settings& settings, Date now) {
    if (const auto stored = settings.date(settingsKeys::firstLaunch)) {
        return *stored;
    }
    // If storing fails, the error is logged and now is still returned, so a later call tries again
    // and may record a later moment.
    try {
        settings.set(settingsKeys::firstLaunch, SettingsDate{now});
    } catch (const SettingsError& failure) {
        static const Logger logger("home");
        logger.error("first launch not stored: %{public}s", failure.what());
    }
    return now;
}

std::int64_t ObserverPeriod::day(Settings& settings, Date now, const Calendar& calendar) {
    // The launch day itself is day 1: a dayDifference of 2 gives day 3.
    return calendar.dayDifference(firstLaunch(settings, now), now) + 1;
}

} // namespace ostrel
