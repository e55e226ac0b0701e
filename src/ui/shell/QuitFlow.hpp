#pragma once

#include "app/editor/KeptDraft.hpp"
#include "app/editor/RoutineDraft.hpp"
#include "platform/Executor.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace ostrel {
class Settings;
}

namespace ostrel::ui {

class RoutineEditor;

// How the application ends, and what becomes of a routine left unsaved in the editor when it does.
//
// A quit the student chooses (the tray's Quit, Settings' Quit) asks the routine editor first when
// it holds unsaved changes, with its own question: Save (once stored) and Discard go on and end
// the application; Cancel keeps it running, the editor open. A quit no one is there to answer
// (SIGTERM at a logout, SIGINT, SIGHUP, a hand-over to another copy of the application) asks
// nothing: the editor's unsaved routine is kept in a file (KeptDraft) and the application ends.
// The next start offers the kept routine once, in the editor, with a line saying it was kept; the
// file goes once the student is done with that window (saved, deleted, discarded, or closed with
// nothing left unsaved), or, when the application ends with nothing unsaved, then.
//
// Ending is QCoreApplication::exit(), which no window can refuse: Qt's quit() first asks every
// window to close and drops the quit when one refuses, as the editor does while it asks, and
// nothing would then ask for the quit again. The editor's window is closed on the way, so that it
// goes while the model it reads is still there.
//
// Threading: the GUI thread only. Destroy it after the main loop has ended.
class QuitFlow {
public:
    // end: what ends the main loop; empty: QCoreApplication::exit(0).
    explicit QuitFlow(std::function<void()> end = {});
    ~QuitFlow();

    QuitFlow(const QuitFlow&) = delete;
    QuitFlow& operator=(const QuitFlow&) = delete;

    // Where a routine is kept (KeptDraft::fileIn of the configuration folder); until it is set,
    // or when it is empty (preferences in memory), nothing is kept or offered.
    void setKeptFile(std::filesystem::path file) { keptFile_ = std::move(file); }

    // The student's Quit: asks first when the editor holds unsaved changes, else ends at once.
    void quitAsked();
    // A quit no one answers: keeps the editor's unsaved routine, if any, and ends at once.
    void quitNow();

    // What reopening a kept routine needs from the application.
    struct Reopening {
        std::vector<CalendarSeries> series;
        const Calendar& calendar;
        const Settings& settings;
        Wording::NetworkName networkName;
        // Opens the editor window on the draft and gives its editor (RoutineEditorWindow::show).
        std::function<RoutineEditor*(std::unique_ptr<RoutineDraft>)> open;
    };
    // Opens the editor on the kept routine, when there is one and no editor is open, at most once
    // a process; a file that does not read is logged and removed. The Reopening is read now only.
    void offerKept(const Reopening& reopening);

private:
    // Keeps the open editor's unsaved routine; else lets an offered one go.
    void keepOrLetGo();
    void letGo();
    void end();

    std::function<void()> end_;
    std::filesystem::path keptFile_;
    bool offered_ = false;
    bool ending_ = false;
    LifetimeGuard guard_; // last, so that it goes first
};

} // namespace ostrel::ui
