#pragma once

#include "core/foundation/Date.hpp"

#include <optional>

namespace ostrel {

class Settings;

// Whether the set-up window may open by itself now: the first time always, later only after more
// than 20 hours since it last opened by itself, and never more than five times in the life of the
// installation. It counts only the times it allowed; opening the window from the tray or the
// settings is not limited and not counted. It does not look at whether set-up is finished or the
// window is on screen: the window asks that first.
//
// Threading: whoever holds the settings (the main executor in the application).
class OnboardingShowRule {
public:
    static constexpr int maximumShows = 5;
    static constexpr double minimumGap = 72'000; // seconds

    // The rule itself: count shows so far, the last at last (none: the distant past).
    static bool allows(int count, std::optional<Date> last, Date now);

    // Reads "onboardingShownCount" (missing or not a whole number: 0) and "onboardingLastShown"
    // (missing or not a date: the distant past); when the rule allows, stores the count plus one
    // and now, and returns true. A count or date that cannot be stored is logged and the window
    // still shows. The first start after the flow's own move shows it whatever the counts say,
    // without counting it: the student is in the middle of setting up.
    static bool take(Settings& settings, Date now);

    // The flow is about to move this copy and start the moved one (before the move: the moved copy
    // may start before this one has quit), or the move did not happen after all.
    static void markMove(Settings& settings, bool moving);
    // Whether this is the moved copy's first start, which shows the window even when nothing is
    // left to set up (the student goes on from where the move was pressed).
    static bool afterMove(const Settings& settings);
};

} // namespace ostrel
