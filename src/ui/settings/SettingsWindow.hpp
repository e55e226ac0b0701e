#pragma once

#include "app/settings/SettingsSection.hpp"

#include <optional>

namespace ostrel {
class AppModel;
class SettingsEffects;
class SettingsPages;
class SettingsSelection;
} // namespace ostrel

namespace ostrel::ui {

class CloudPanel;
class SettingsView;
class WarmUp;

// The application's one Settings window, titled "Ostrel Settings" (760 x 620): made on the first
// show, kept for the life of the process (closing only hides it) and never rebuilt, so it keeps the
// model and effects of that first show. Every show first selects the asked section (none: the one
// last shown), has the model read everything again, and brings the window to the front.
//
// prepare() makes the window ahead, hidden, on the warm-up's idle turns, so that the first show
// only shows it: making it and its native window in the show's own turn was a visible pause.
//
// Threading: the GUI thread only.
class SettingsWindow {
public:
    // app and effects must outlive the window (the process, for the application's).
    static void show(AppModel& app, std::optional<SettingsSection> section, SettingsEffects& effects);

    // Queues the making of the window, hidden, on warmUp, each step on a turn of its own: its pages
    // (asking the services the page shows, as a show would), its view, the window, its native
    // window, polish and layout, and a first drawing of its parts. A step that finds the window
    // shown meanwhile or discarded does nothing. What a prepared window draws is read again when
    // it shows, as on every show. app and effects as for show().
    static void prepare(AppModel& app, SettingsEffects& effects, WarmUp& warmUp);

    // The one selection; made on first use on General.
    static SettingsSelection& selection();
    // The window, its view and its pages; none before the first show.
    static CloudPanel* window();
    static SettingsView* view();
    static SettingsPages* pages();

    // Deletes the window and forgets its model, so the next show makes a new one: for tests and
    // tools that open it over models of their own, never for the application.
    static void discard();
};

} // namespace ostrel::ui
