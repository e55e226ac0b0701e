#pragma once

#include "app/ai/InstalledApps.hpp"

#include <functional>
#include <string>
#include <vector>

namespace ostrel {
class AutopilotController;
class Calendar;
class CommandRunner;
class LanguageModel;
class PlaceSignal;
class Pickers;
class Runtime;
class Store;
struct Platform;
} // namespace ostrel

namespace ostrel::ui {

// What the routine editor's window and sections work with, gathered once by whoever opens it (the
// application from its app model; the developer tool and tests from parts of their own). Every
// reference and pointer must outlive the window.
struct EditorContext {
    Store* store = nullptr;                   // none when the database did not open
    AutopilotController* autopilot = nullptr; // none without one
    PlaceSignal* place = nullptr;             // the current Wi-Fi network; none without an observer
    LanguageModel* model = nullptr;           // none: the describe card says why it cannot help
    const Platform& platform;
    Runtime& runtime;
    CommandRunner& commands; // the shortcuts tool
    Pickers& pickers;
    const Calendar& calendar;
    std::function<void()> routinesChanged; // the application's notification
    std::function<void()> beep;
    // The installed apps the describe card names to the model; called on a worker.
    std::function<std::vector<InstalledApps::App>()> installedApps = {};
    // Opens Settings on its General page, where the on-device model is turned on; empty: the
    // describe card offers no link there.
    std::function<void()> openModelSettings = {};
    // Whether an undo demoted a routine (by key id); empty: the autopilot's list says (none without
    // an autopilot).
    std::function<bool(const std::string& keyID)> demoted = {};
};

} // namespace ostrel::ui
