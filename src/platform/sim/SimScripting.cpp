/*
 * Simulates sending scripts to browsers. Each app's automation permission lives in
 * state.automation, and decide turns an undetermined one into its stored answer when the user may
 * be asked. run records each script and finds the app it names. It then checks that the app is
 * running and permitted, and answers two recognised front-tab queries from state.frontTabs.
 * permission and run take the core's lock, and decide relies on it being held.
 */
#include "platform/sim/SimScripting.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace ostrel {

SimScripting::SimScripting(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimScripting::availability() const {
    return core_->availability("browserScripting");
}

int SimScripting::permission(const std::string& appID, bool askUser) {
    std::lock_guard guard(core_->lock);
    // The failure check comes before the running check, so a failing call reports notPermitted
    // even for an app that is not running.
    if (core_->fails("automationPermission")) {
        return notPermitted;
    }
    if (core_->state.findAppByID(appID) == nullptr) {
        return appNotRunning;
    }
    return decide(appID, askUser);
}

ScriptResult SimScripting::run(const std::string& script) {
    std::lock_guard guard(core_->lock);
    // The script is recorded before any check, so scripts that fail still appear in scriptsRun.
    core_->scriptsRun.push_back(script);
    if (core_->fails("runScript")) {
        return ScriptResult::failure(timedOut, "AppleEvent timed out. (simulated)");
    }
    const std::optional<std::string> target = targetOf(script);
    if (!target) {
        return ScriptResult::failure(notUnderstood, "the script names no application (simulated)");
    }
    const std::string& appID = *target;
    if (core_->state.findAppByID(appID) == nullptr) {
        return ScriptResult::failure(appNotRunning, "the application isn't running (simulated)");
    }
    // run always allows the user to be asked, so an undetermined permission is settled and counted
    // here.
    if (decide(appID, true) != granted) {
        return ScriptResult::failure(notPermitted, "Not authorized to send Apple events (simulated)");
    }
    // operator[] creates a default entry for an app that has none; a stored scriptError takes
    // precedence over the tab queries.
    if (const auto error = core_->state.automation[appID].scriptError) {
        return ScriptResult::failure(*error, *error == timedOut ? "AppleEvent timed out. (simulated)"
                                                                : "the script failed (simulated)");
    }
    const auto found = core_->state.frontTabs.find(appID);
    const MachineState::BrowserTab* tab = found == core_->state.frontTabs.end() ? nullptr : &found->second;
    if (script.find("URL of active tab of front window") != std::string::npos) {
        if (tab == nullptr) {
            return ScriptResult::success("");
        }
        // For this query, a private window hides the URL behind the word "private".
        return ScriptResult::success(tab->privateWindow ? "private" : tab->url);
    }
    if (script.find("URL of current tab of front window") != std::string::npos) {
        // This query gives an empty result for a private window. Otherwise it returns the title,
        // or an empty one when there is none, and the URL on two lines; title "A" and url "u" give
        // "A\nu".
        if (tab == nullptr || tab->privateWindow) {
            return ScriptResult::success("");
        }
        return ScriptResult::success(tab->title.value_or("") + "\n" + tab->url);
    }
    return ScriptResult::failure(notUnderstood, "the browser doesn't understand the script (simulated)");
}

int SimScripting::decide(const std::string& appID, bool askUser) {
    // operator[] adds a default entry for an unknown appID, so even a call that may not ask leaves
    // an entry for the app.
    MachineState::Automation& automation = core_->state.automation[appID];
    if (automation.permission == MachineState::Permission::notDetermined) {
        if (!askUser) {
            // Nothing is stored or counted when the user may not be asked.
            return wouldRequireConsent;
        }
        ++core_->automationQuestions;
        // Later calls return the stored permission without asking; if the stored answer is itself
        // notDetermined, the next call asks and counts again.
        automation.permission = automation.answer;
    }
    return automation.permission == MachineState::Permission::granted ? granted : notPermitted;
}

} // namespace ostrel
