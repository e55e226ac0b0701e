#pragma once

#include "app/editor/HowChoice.hpp"
#include "app/editor/RoutineDraft.hpp"
#include "platform/Clock.hpp"

#include <functional>
#include <string>

namespace ostrel {

class AutopilotController;
class Store;

// What the routine editor's footer does: Save (or "Make it" for a routine being made), Delete on a
// second click, and "Try it now". The sections only change the draft; these are the only ways an
// edit reaches the store or the machine. A save writes the draft's edits (or deletes the stored row
// of a learned routine put back to what was learned), takes the routine off the demoted list when
// the student chose another mode in the How section (HowChoice), re-arms the time cues, tells the
// application the routines changed and closes the window, in that order; a failed write beeps and
// leaves the window open with every change kept. Closing the window any other way first asks
// whether to save when something changed since it opened (closeQuestion()).
//
// Deliberately not here: the window and its widgets, and any check of the edits themselves (the
// draft takes what the sections hand it).
//
// Threading: main executor only, like the draft and the autopilot.
class EditorController {
public:
    struct Services {
        Store* store = nullptr;                 // none when the database did not open
        AutopilotController* autopilot = nullptr; // none without one: nothing is promoted or tried
        const Clock& clock;
        std::function<void()> routinesChanged;  // the application's notification, posted after a write
        std::function<void()> beep;
        std::function<void()> close;            // closes the editor window
        // Whether an undo demoted the routine (by key id); empty: the autopilot's list says.
        std::function<bool(const std::string& keyID)> demoted = {};
    };

    // The draft must outlive the controller. The routine's trust is read from the autopilot now.
    EditorController(RoutineDraft& draft, Services services);

    // What the How section shows and chooses; its choice decides whether a save promotes.
    HowChoice& how() { return how_; }
    const HowChoice& how() const { return how_; }

    // Whether closing now would lose something: the edits differ from those the window opened with,
    // or the student chose in the How section to let a demoted routine set up by itself again.
    bool hasUnsavedChanges() const;
    // The edits the window opened with, which hasUnsavedChanges() compares the draft's with.
    const RoutineEdits& openedWith() const { return openedWith_; }

    // The question asked before a window with unsaved changes closes, and its buttons.
    struct CloseQuestion {
        std::string title;
        std::string detail;
        std::string save;    // saves as the footer's button does; closes once stored
        std::string discard; // closes, storing nothing
        std::string cancel;  // keeps editing
    };
    CloseQuestion closeQuestion() const;

    // The line under the name: what kind of routine this is.
    std::string subtitle() const;
    // "Make it" for a routine being made, else "Save".
    std::string saveTitle() const;
    // Only a routine that was stored before can be deleted.
    bool canDelete() const { return !draft_.isNew(); }
    // "Delete", or "Click again to delete" once it was clicked.
    std::string deleteTitle() const;
    bool confirmingDelete() const { return confirmingDelete_; }

    // The window's title, fixed when it opens: the draft's name, else "New routine".
    static std::string windowTitle(const RoutineDraft& draft);
    // The name "Try it now" sets the machine up under.
    static std::string tryName(const RoutineDraft& draft);

    // Writes the draft. Without a store, when the write fails, or for a made routine that neither
    // opens anything nor has a moment (nothing would ever show or start it), it beeps and stores
    // nothing; a made routine without a name is named "My routine" first.
    void save();
    // The first click only asks for a second; the second deletes: a made routine's row goes, a
    // learned routine is stored hidden with its other edits kept. Without a store or when the write
    // fails it beeps and the window stays.
    void deleteClicked();
    // Sets the machine up with the routine as it stands, storing nothing; needs the autopilot.
    void tryIt();

private:
    bool write();

    RoutineDraft& draft_;
    Services services_;
    RoutineEdits openedWith_;
    HowChoice how_;
    bool confirmingDelete_ = false;
};

} // namespace ostrel
