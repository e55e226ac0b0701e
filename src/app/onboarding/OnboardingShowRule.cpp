/*
 * Decides whether the set-up window may open by itself and records each showing it allows in the
 * settings. take checks the one-time move mark first; otherwise it reads the stored count, asks
 * allows, and on a yes stores the count plus one and now. allows is pure arithmetic on its
 * arguments and touches no settings. markMove writes or removes the mark, and storage failures in
 * markMove and take are logged rather than passed on.
 */
#include "app/onboarding/OnboardingShowRule.hpp"

#include "platform/Logs.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/SettingsValue.hpp"

#include <cmath>
#include <exception>

namespace ostrel {

bool OnboardingShowRule::allows(int count, std::optional<Date> last, Date now) {
    // Never shown means allowed whatever last says: count 0 with a showing an hour ago still
    // answers true.
    if (count <= 0) {
        return true;
    }
    // At or past the cap the answer is no however long ago the last showing was: count 5 with last
    // a month back is false.
    if (count >= maximumShows) {
        return false;
    }
    // The distant past is always long enough ago.
    return !last || now - *last > minimumGap;
}

void OnboardingShowRule::markMove(Settings& settings, bool moving) {
    try {
        if (moving) {
            settings.set(settingsKeys::onboardingAfterMove, true);
        } else {
            // Removing the key rather than storing false leaves afterMove reading nothing, which
            // it treats the same.
            settings.remove(settingsKeys::onboardingAfterMove);
        }
    } catch (const std::exception& failure) {
        appLog().error("set-up move mark not stored: %{public}s", failure);
    }
}

bool OnboardingShowRule::afterMove(const Settings& settings) {
    // Anything other than a stored true, including a missing key, answers false.
    return settings.boolean(settingsKeys::onboardingAfterMove) == true;
}

bool OnboardingShowRule::take(Settings& settings, Date now) {
    if (afterMove(settings)) {
        // Clearing the mark before returning makes the bypass happen once; count and last showing
        // stay untouched, so this showing is not counted.
        markMove(settings, false);
        return true;
    }
    int count = 0;
    if (const std::optional<double> stored = settings.number(settingsKeys::onboardingShownCount)) {
        // NaN, infinities, fractions and negatives leave the count at 0: a stored 2.5 or -1 counts
        // as never shown.
        if (std::isfinite(*stored) && *stored == std::floor(*stored) && *stored >= 0) {
            // Clamping before the cast keeps a huge stored value such as 1e300 from overflowing
            // int; 7 becomes 5, which allows then refuses.
            count = *stored >= maximumShows ? maximumShows : static_cast<int>(*stored);
        }
    }
    if (!allows(count, settings.date(settingsKeys::onboardingLastShown), now)) {
        return false;
    }
    try {
        settings.set(settingsKeys::onboardingShownCount, static_cast<double>(count + 1));
        settings.set(settingsKeys::onboardingLastShown, SettingsDate{now});
    } catch (const std::exception& failure) {
        appLog().error("set-up showing not stored: %{public}s", failure);
    }
    // The window shows even when the count or date failed to store.
    return true;
}

} // namespace ostrel
