/*
 * Turns a window name and a JSON state into a picture by looking the name up in a fixed table of
 * drawers and calling the drawer found. It also holds helpers the drawers share: Tab presses,
 * reading a machine state file, and putting a window helper state on a simulated machine. Errors
 * reach callers as ShotError.
 */
#include "ui/shots/Shot.hpp"

#include "ui/shots/Shots.hpp"

#include "platform/sim/SimulatedMachine.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace ostrel::ui {
namespace {

using Drawer = QImage (*)(const json::Value& state);

// One line per window kind; each kind's file under shots/ reads its state.
const std::map<std::string, Drawer>& drawers() {
    // Built once, on the first call. std::map keeps the names sorted, so shotWindows and the
    // error's list come out in alphabetical order.
    static const std::map<std::string, Drawer> table{
        {"app-chooser", shots::appChooser},
        {"banner", shots::banner},
        {"chat", shots::chat},
        {"chat-panel", shots::chatPanel},
        {"cloud-window", shots::cloudWindow},
        {"editor", shots::editor},
        {"export", shots::exportWindow},
        {"home", shots::home},
        {"describe-card", shots::describeCard},
        {"diagram", shots::diagram},
        {"onboarding", shots::onboarding},
        {"mascot", shots::mascot},
        {"menu", shots::menu},
        {"moods", shots::moods},
        {"styles", shots::styles},
        {"scene", shots::scene},
        {"settings", shots::settings},
        {"time-picker", shots::timePicker},
    };
    return table;
}

} // namespace

QImage shot(const std::string& window, const json::Value& state) {
    const auto found = drawers().find(window);
    if (found == drawers().end()) {
        std::string known;
        // Joins the names with commas, as in "app-chooser, banner, chat", with the separator
        // skipped before the first name.
        for (const std::string& name : shotWindows()) known += (known.empty() ? "" : ", ") + name;
        throw ShotError("no window called \"" + window + "\" (known: " + known + ")");
    }
    // Checked once here for every drawer, before any drawer runs.
    if (!state.is_object()) throw ShotError("a shot's state is a JSON object");
    return found->second(state);
}

std::vector<std::string> shotWindows() {
    std::vector<std::string> names;
    for (const auto& [name, drawer] : drawers()) names.push_back(name);
    return names;
}

namespace shots {

void pressTab(QWidget& window, QWidget& from, int times) {
    if (times < 0) {
        throw ShotError("\"focus\": the number of Tab presses, 0 or more");
    }
    // QApplication::focusWidget reports only a widget of the active window, so the window is made
    // active first; otherwise the loop below would find no widget.
    QApplication::setActiveWindow(&window);
    from.setFocus(Qt::TabFocusReason);
    for (int press = 0; press < times; ++press) {
        // Each Tab goes to wherever the last one left the focus, so times 2 moves two stops past
        // from.
        QWidget* at = QApplication::focusWidget();
        if (at == nullptr) {
            throw ShotError("\"focus\": the keyboard went nowhere");
        }
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(at, &tab);
    }
    QApplication::processEvents();
}

MachineState machineStateFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        throw ShotError("couldn't read the machine state " + path);
    }
    std::stringstream text;
    text << file.rdbuf();
    // Any failure in parsing or decoding is rethrown with the path attached, so the caller sees
    // which file could not be used.
    try {
        return MachineState::fromJSON(json::parse(text.str()));
    } catch (const std::exception& e) {
        throw ShotError("machine state " + path + ": " + e.what());
    }
}

void applyWindowHelper(const json::Value& state, SimulatedMachine& machine) {
    using State = WindowHelperStatus::State;
    std::optional<std::string> name;
    std::string detail = "extensions are turned off in the Extensions app";
    try {
        const json::ObjectReader reader(state);
        name = reader.optional<std::string>("windowHelper");
        detail = reader.value<std::string>("windowHelperDetail", detail);
    } catch (const json::DecodingError& e) {
        throw ShotError(e.what());
    }
    // Without windowHelper the machine is left untouched, and windowHelperDetail alone has no
    // effect.
    if (!name) {
        return;
    }
    const std::map<std::string, State> states{{"settingUp", State::settingUp}, {"starting", State::starting},
                                              {"nextLogin", State::nextLogin}, {"failed", State::failed},
                                              {"turnedOff", State::turnedOff}, {"working", State::starting}};
    const auto found = states.find(*name);
    if (found == states.end()) {
        throw ShotError("\"windowHelper\" is settingUp, starting, nextLogin, failed, turnedOff or working, not " + *name);
    }
    machine.setWindowHelperInstallable(true);
    if (*name == "working") {
        machine.setTrusted(true);
    } else {
        // Every state except working also marks accessibility as unavailable.
        machine.setAvailability("accessibility", Availability::no("the compositor helper does not answer"));
        machine.setTrusted(false);
    }
    // Only failed and turnedOff carry the detail text; every other state gets empty text.
    const bool told = found->second == State::failed || found->second == State::turnedOff;
    machine.setWindowHelperStatus({found->second, told ? detail : std::string()});
}

} // namespace shots

} // namespace ostrel::ui
