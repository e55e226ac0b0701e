#pragma once

#include "app/shell/AppWindows.hpp"
#include "ui/home/HomeContext.hpp"

namespace ostrel {
class AppModel;
class TabSelection;
} // namespace ostrel

namespace ostrel::ui {

class CloudPanel;
class HomeView;
class WarmUp;

// The application's one Home window, titled "Ostrel": made on the first show or ahead of it
// (prepare), kept for the life of the process (closing only hides it) and never rebuilt, so its
// view keeps the context it was made with. Every show selects the asked tab and brings the window
// to the front.
//
// Threading: the GUI thread only.
class HomeWindow {
public:
    // The application's window over its app model: the model's store, autopilot, language model
    // and place source, the routine editor window, the settings window and "quevRoutinesChanged".
    static void show(AppModel& app, HomeTab tab);
    // The same over a context of the caller's, which must outlive the process's window.
    static void show(const HomeContext& context, HomeTab tab);

    // Makes the window ahead, hidden, on warmUp's idle turns, a step a turn: the view, the native
    // window, the first polish and layout, a first drawing of what it holds. Its first show then
    // only shows it. A step finding the window shown or discarded does nothing; the page still
    // loads at the first show, as it would.
    static void prepare(AppModel& app, WarmUp& warmUp);
    // The same over a context of the caller's, which must outlive the process's window.
    static void prepare(const HomeContext& context, WarmUp& warmUp);

    // The one tab model; made on first use on Routines.
    static TabSelection& selection();
    // The window and its view; none before the first show or preparation.
    static CloudPanel* window();
    static HomeView* view();

    // Deletes the window and forgets its context, so the next show makes a new one: for tests and
    // tools that open it over contexts of their own, never for the application.
    static void discard();
};

} // namespace ostrel::ui
