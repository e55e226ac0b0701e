#pragma once

#include "core/learning/Autopilot.hpp"
#include "core/learning/Routine.hpp"
#include "core/routines/RoutineEdits.hpp"

#include <optional>
#include <string_view>

namespace ostrel {

class Settings;

// What the autopilot will do with a routine when its moment comes, in the words every view uses:
// Home's trust badges, the tray's next-up line for a routine's time cue, and any other place that
// says "Sets up by itself" or "Asks first". One rule, so that no view promises a routine sets up
// by itself while the autopilot would ask.
//
// The rule is the autopilot's own (Autopilot::action) as far as it can be known ahead of the
// moment: the student's mode first (off does nothing, ask asks); then a routine that is only
// observed and whose own cue did not fire is still learning; then a routine demoted by an undo
// asks, whatever mode other than off it has; any other sets up by itself. It describes the moments
// the student arrives at (a wake, an unlock, a log-in) and the routine's own cues.
//
// Deliberately not here: what a coming calendar class will do, which its yes and no streaks decide
// (Autopilot::plan), and a routine that opens a video call, which the autopilot always asks about
// but whose items the tray's line does not read.
//
// Threading: pure, except demoted(), which reads the settings (safe on any thread).
namespace RoutineTrust {

enum class Outlook {
    setsUp,   // "Sets up by itself"
    asks,     // "Asks first"
    off,      // "Off"
    learning, // "Still learning"
};

// Whether the routine is asked about at one of its own cues (a time cue, a network, a device):
// the autopilot then runs it whatever its learned trust.
enum class Moment { learned, ownCue };

Outlook outlook(const std::optional<RoutineEdits::Mode>& mode, TrustLevel trust, bool demoted, Moment moment);

std::string_view words(Outlook outlook);

// The routines an undo demoted, as the autopilot reads "demotedRoutines": an array of texts;
// anything else, or one element that is not text, demotes none. Ids compare as Unicode text.
Autopilot::Demoted demoted(const Settings& settings);

} // namespace RoutineTrust

} // namespace ostrel
