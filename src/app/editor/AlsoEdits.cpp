/*
 * Turns the editor's Puts away, Also and How choices into edits on the draft, and supplies the
 * fixed choice lists and the wording shown for them. Every change goes through draft.change() and
 * every read through draft.edits(), so these functions keep no state of their own.
 */
#include "app/editor/AlsoEdits.hpp"

#include <algorithm>

namespace ostrel::AlsoEdits {

std::vector<std::string> putAwayOffers(const RoutineDraft& draft, const std::vector<std::string>& runningApps) {
    const std::vector<std::string>& listed = draft.edits().putAway;
    std::vector<std::string> offers;
    // Keeps runningApps' order and drops each id already on the putAway list; an id repeated in
    // runningApps is offered as often as it repeats.
    for (const std::string& id : runningApps) {
        if (std::find(listed.begin(), listed.end(), id) == listed.end()) {
            offers.push_back(id);
        }
    }
    return offers;
}

void putAway(RoutineDraft& draft, const std::string& bundleID) {
    // There is no duplicate check here, because keepOut's erase removes every copy.
    draft.change([&](RoutineEdits& edits) { edits.putAway.push_back(bundleID); });
}

void keepOut(RoutineDraft& draft, const std::string& bundleID) {
    draft.change([&](RoutineEdits& edits) { std::erase(edits.putAway, bundleID); });
}

RoutineEdits::Mode shownMode(const std::optional<RoutineEdits::Mode>& mode) {
    return mode.value_or(RoutineEdits::Mode::automatic);
}

void chooseMode(RoutineDraft& draft, RoutineEdits::Mode mode) {
    // Picking automatic while no mode is stored returns before draft.change(), so the draft keeps
    // no mode. Any other pick, or automatic over a stored mode, is written.
    if (mode == RoutineEdits::Mode::automatic && !draft.edits().mode) {
        return;
    }
    draft.change([&](RoutineEdits& edits) { edits.mode = mode; });
}

std::string modeDetail(const std::optional<RoutineEdits::Mode>& mode) {
    switch (shownMode(mode)) {
    case RoutineEdits::Mode::automatic:
        return "When you open the computer, or at a moment you picked, it just happens. You can always undo.";
    case RoutineEdits::Mode::ask:
        return "A cloud asks first: Set up, or Not now.";
    case RoutineEdits::Mode::off:
        return "Ostrel keeps it, but never sets it up.";
    }
    return "";
}

std::string shortcutLine(bool toolFound, bool listed, const std::vector<std::string>& names,
                         const std::optional<std::string>& stored) {
    // A stored shortcut keeps its picker, and it is checked first so that a missing tool cannot
    // hide it.
    if (stored) {
        return "";
    }
    if (!toolFound) {
        return "Ostrel found no shortcuts tool on this computer.";
    }
    // While the tool has not answered (listed is false), an empty names list still shows the
    // picker.
    if (listed && names.empty()) {
        return "The shortcuts tool lists no shortcuts yet.";
    }
    return "";
}

const std::vector<Choice>& modeChoices() {
    static const std::vector<Choice> choices = {
        {"Set up by itself", RoutineEdits::Mode::automatic},
        {"Ask me first", RoutineEdits::Mode::ask},
        {"Off", RoutineEdits::Mode::off},
    };
    return choices;
}

const std::vector<Choice>& tidyUpChoices() {
    static const std::vector<Choice> choices = {
        {"Ask me", std::nullopt},
        {"Tidy up by itself", RoutineEdits::Mode::automatic},
        {"Leave it", RoutineEdits::Mode::off},
    };
    return choices;
}

} // namespace ostrel::AlsoEdits
