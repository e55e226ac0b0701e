#pragma once

#include "app/editor/RoutineDraft.hpp"
#include "ui/editor/EditorContext.hpp"

#include <memory>

namespace ostrel {
class AppModel;
}

namespace ostrel::ui {

class CloudPanel;
class RoutineEditor;
class WarmUp;

// Opens the routine editor in its cloud window, one at a time: opening another closes the first,
// but when the first has unsaved changes it asks first (RoutineEditor's question) and the other
// opens only after Save or Discard; Cancel keeps the first and drops the other. The window is
// titled with the routine's name as it opens (or "New routine") and keeps that title while the
// student renames it. Save and Delete close it when done; closing it any other way asks first
// when something is unsaved.
//
// Threading: the GUI thread only.
class RoutineEditorWindow {
public:
    // The application's editor: the app model's store, autopilot, place source and model, the
    // desktop's open dialogs and the system beep; "quevRoutinesChanged" is posted on the model.
    // Gives the editor now open: the one asking about its changes when the new one must wait.
    static RoutineEditor* show(AppModel& app, std::unique_ptr<RoutineDraft> draft, bool describing);
    // The same with a context of the caller's, which must outlive the window.
    static RoutineEditor* show(const EditorContext& context, std::unique_ptr<RoutineDraft> draft, bool describing);

    // The window open now; none when closed.
    static CloudPanel* current();
    static RoutineEditor* currentEditor();
    // Closes and forgets the open window.
    static void close();

    // Makes the next editor's window ahead on warmUp's idle turns, hidden, with its native window and
    // its surface, and again each time an editor closes: the opening then only fills it. The window
    // holds nothing of a draft (every editor is made anew), so one made ahead shows nothing of the
    // last. warmUp must outlive the editor windows.
    static void prepareAhead(WarmUp& warmUp);
    // The window made ahead and waiting; none when the next opening makes its own.
    static CloudPanel* spare();
    // Deletes the window made ahead and makes none again.
    static void stopPreparing();
};

} // namespace ostrel::ui
