#pragma once

#include "core/foundation/Json.hpp"
#include "platform/sim/MachineState.hpp"

#include <QImage>

class QWidget;

namespace ostrel {
class SimulatedMachine;
}

// The drawers behind shot(), one per window kind, each in its own file under shots/. Each throws
// ShotError for a state it cannot use (json::DecodingError from a reader is turned into one).
namespace ostrel::ui::shots {

// The banner card: "title", "detail", "primary", "secondary", "pressed".
QImage banner(const json::Value& state);

// The status menu's panel: the keys of `ostrel-dev menu`'s state file and "hover" (a row's index).
QImage menu(const json::Value& state);

// The routine editor's describe card on a pale ground: "describe" (idle, working, unavailable, notes,
// failure) and "words".
QImage describeCard(const json::Value& state);

// A cloud window of each kind around its sky, with its lights.
QImage cloudWindow(const json::Value& state);
// The routine editor: "db", "tz", "routine" ("new" or an id), "machine", "edits", "describing",
// "describe", "words", "timePopover", "page", "confirmingDelete", "trusted", "scroll".
QImage editor(const json::Value& state);
// The Home window over a database read in place: "db", "tz", "at" (ms), "tab", "span", "config".
QImage home(const json::Value& state);
// The score export window; state keys in README.md.
QImage exportWindow(const json::Value& state);
// The sky theme's controls, each style at rest and pressed, pills and a wrapping flow row.
QImage styles(const json::Value& state);
// The time cue's picker on a pale ground: "locale", "minute", "weekdays", "typed" (keys typed over
// the field's text).
QImage timePicker(const json::Value& state);
// The editor's app chooser: "machine" (its installed apps and their icons), "search", "current".
QImage appChooser(const json::Value& state);

// Puts the keyboard on from in window (made active), then presses Tab times as the student would,
// so the picture shows the focus ring where it lands.
void pressTab(QWidget& window, QWidget& from, int times);

// A machine state file (src/platform/sim/README.md) read whole; ShotError when it cannot be.
MachineState machineStateFile(const std::string& path);

// The state keys "windowHelper" (settingUp, starting, nextLogin, failed, turnedOff or working) and
// "windowHelperDetail" (the reason of failed or turnedOff) put on machine: windows read through a
// helper of ours that is in that state (working: it answers and the consent is given). Nothing
// without the key.
void applyWindowHelper(const json::Value& state, SimulatedMachine& machine);

// The mascot in a mood: "mood" (default "idle"), "frame" (from 1, default 1), "art" (a folder of
// frames, default the application's).
QImage mascot(const json::Value& state);
// Every mood's frames in rows, named: "art".
QImage moods(const json::Value& state);
// The chat's panel beside the mascot, empty inside: "trailX" (40 to 290), "below" (the panel under
// the mascot).
QImage chatPanel(const json::Value& state);
// The chat panel with its content in a state of the engine: the agent's status, the lines with
// their cards, the chips, thinking and a running hand-off (src/ui/shots/README.md).
QImage chat(const json::Value& state);

// The set-up window on a step; state keys in OnboardingShot.cpp.
QImage onboarding(const json::Value& state);
// One picture of the set-up flow: "name".
QImage diagram(const json::Value& state);

// The Settings window on a page: "section" (its title), "machine" (a machine state file), "config"
// (a preferences folder), "scroll" (pixels down the page), and the keys of SettingsStage.
QImage settings(const json::Value& state);
// The sky behind a window: "art", "band", "t", "live", "reduceMotion", "width", "height", "skyInset".
QImage scene(const json::Value& state);

} // namespace ostrel::ui::shots
