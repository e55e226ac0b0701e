#pragma once

#include "app/editor/RoutineDraft.hpp"
#include "core/routines/RoutineEdits.hpp"

#include <optional>
#include <string>

namespace ostrel {

// What the How section shows of a routine's trust and what a save may do to it. A routine whose
// last run the student undid asks first (the autopilot's demoted list) even when its edits say it
// sets up by itself, so the section shows "Ask me first" for it. Only the student's own choice of
// another mode in the section lifts that: a save promotes the routine (takes it off the demoted
// list) only after such a choice, and never when the routine then asks; saving a new time or
// anything else keeps the trust as it was.
//
// Deliberately not here: the demoted list itself (the autopilot's) and what the autopilot makes of a
// mode.
//
// Threading: main executor only, like the draft. The draft must outlive it.
class HowChoice {
public:
    // demoted: the routine was on the demoted list when the editor opened.
    HowChoice(RoutineDraft& draft, bool demoted);

    // The choice shown chosen: the edits' mode when it asks or is off; otherwise "Ask me first"
    // while the routine is demoted and the student has not chosen, else "Set up by itself".
    RoutineEdits::Mode shown() const;
    // Whether the routine is shown asking because an undo demoted it.
    bool showsDemoted() const;
    // The line under the section's title for what is shown.
    std::string detail() const;

    // The student clicked a choice. The one shown changes nothing. "Set up by itself" over a routine
    // whose edits set no mode leaves none (the click alone does not make the edits differ from what
    // was learned); any other choice writes its mode.
    void choose(RoutineEdits::Mode mode);
    // Whether a save takes the routine off the demoted list: the student chose another mode here
    // and the routine does not ask first.
    bool promotes() const;
    // The student made that choice in an editor before, whose draft was kept when the application
    // ended: a save promotes as after a choice made here.
    void markChosen() { chosen_ = true; }

    bool openedDemoted() const { return demoted_; }

private:
    RoutineDraft& draft_;
    bool demoted_;
    bool chosen_ = false;
};

} // namespace ostrel
