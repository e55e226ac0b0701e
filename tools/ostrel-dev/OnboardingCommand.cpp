#include "CommandDatabase.hpp"
#include "CommandDesk.hpp"
#include "CommandMachine.hpp"
#include "CommandSettings.hpp"
#include "ModelDesk.hpp"
#include "Commands.hpp"
#include "Options.hpp"
#include "ScratchFolder.hpp"
#include "StepScript.hpp"
#include "app/autopilot/BannerSurface.hpp"
#include "app/onboarding/Onboarding.hpp"
#include "app/onboarding/OnboardingScreen.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/RecordedWindows.hpp"
#include "core/foundation/Json.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace ostrel::dev {

// Named, not anonymous: the tool's sources are compiled in batches that share one namespace.
namespace onboardingFlow {

using Step = Onboarding::Step;
using Permission = MachineState::Permission;

// One line of an onboarding script: what the user or the machine does.
struct FlowStep {
    // The script line this step came from, printed as "line" in the snapshot that follows the
    // step.
    int line = 0;
    std::string name;
    std::string what; // pick's source, grant's and withdraw's step
    // Used only by jumpClock; every other reader leaves it at 0.
    double seconds = 0;
};

// The only names grant and withdraw accept; each is handled by its own branch in the command's
// loop.
const char* const permissionSteps[] = {"move", "calendar", "location", "documents", "browser", "login"};

// Returns the step's text only when it equals one of permissionSteps; anything else, such as
// "camera", throws an invalid_argument that lists the six choices.
std::string permissionStep(const json::Value& value, const char* step) {
    const std::string name = script::text(value, step);
    for (const char* known : permissionSteps) {
        if (name == known) return name;
    }
    throw std::invalid_argument("move, calendar, location, documents, browser or login, not \"" + name + "\"");
}

// One snapshot of the flow. calendarPick stays null until a pick, and second and alternative are
// null when the screen has no such button.
json::Value flowJSON(int line, Onboarding& onboarding) {
    const OnboardingScreen screen = OnboardingScreen::of(onboarding);
    json::Value skipped = json::Value::array();
    for (const Step step : onboarding.skipped()) skipped.push_back(std::string(toString(step)));
    json::Value pick = nullptr;
    if (onboarding.calendarPick()) {
        // Any source other than google prints as "desktop", which is the text the "pick" reader
        // maps to CalendarSource::apple.
        pick = *onboarding.calendarPick() == CalendarSource::google ? "google" : "desktop";
    }
    return {
        {"line", line},
        {"step", std::string(toString(onboarding.step()))},
        {"waiting", onboarding.waiting()},
        {"remaining", onboarding.remaining()},
        {"finished", onboarding.isFinished()},
        {"skipped", skipped},
        {"calendarPick", pick},
        {"browserDenied", onboarding.browserDenied()},
        {"moving", onboarding.moving()},
        {"title", screen.title},
        {"text", screen.text},
        {"button", screen.button},
        {"second", screen.second ? json::Value(screen.second->label) : json::Value(nullptr)},
        {"alternative", screen.alternative ? json::Value(screen.alternative->label) : json::Value(nullptr)},
        {"skippable", screen.skippable},
    };
}

} // namespace onboardingFlow

// The set-up flow's model on a simulated machine, driven by a script of the user's presses and the
// machine's permission changes; one JSON line before the first step and one after each.
int onboardingCommand(const Arguments& arguments) {
    using namespace onboardingFlow;
    // Only these three take values and no flags are declared, so any other "--" argument is an
    // error from the Options constructor.
    const Options options("onboarding", arguments, {"--machine", "--script", "--config"});
    if (!options.positional().empty()) throw options.error("takes no positional argument");
    const auto machinePath = options.text("--machine");
    const auto scriptPath = options.text("--script");
    if (!machinePath || !scriptPath) throw options.error("--machine MACHINE and --script FILE are required");

    // One reader per step name. The first three use the comma operator: script::yes runs on the
    // value, its result is dropped, and seconds stays 0.0.
    const std::map<std::string, std::function<FlowStep(const json::Value&)>> readers{
        {"perform", [](const json::Value& v) { return FlowStep{0, "perform", {}, (script::yes(v, "perform"), 0.0)}; }},
        {"skip", [](const json::Value& v) { return FlowStep{0, "skip", {}, (script::yes(v, "skip"), 0.0)}; }},
        {"refresh", [](const json::Value& v) { return FlowStep{0, "refresh", {}, (script::yes(v, "refresh"), 0.0)}; }},
        {"pick",
         [](const json::Value& v) {
             const std::string source = script::text(v, "pick");
             if (source != "google" && source != "desktop") {
                 throw std::invalid_argument("google or desktop, not \"" + source + "\"");
             }
             return FlowStep{0, "pick", source, 0};
         }},
        {"grant", [](const json::Value& v) { return FlowStep{0, "grant", permissionStep(v, "grant"), 0}; }},
        {"withdraw", [](const json::Value& v) { return FlowStep{0, "withdraw", permissionStep(v, "withdraw"), 0}; }},
        {"jumpClock",
         [](const json::Value& v) {
             // Any non-negative number is accepted, so 2.5 passes; -1 and a string are rejected.
             if (!v.is_number() || v.get<double>() < 0) throw std::invalid_argument("seconds, 0 or more");
             return FlowStep{0, "jumpClock", {}, v.get<double>()};
         }},
    };
    const std::vector<FlowStep> steps = readSteps<FlowStep>(options, *scriptPath, readers);
    MachineState state = readMachineState(options, *machinePath);
    const std::unique_ptr<Settings> settings = commandSettings(options);

    const LogToStderr logToStderr;
    const Calendar calendar("UTC", "en_US");
    // The copy starts in place; "withdraw move" puts it where it must move from, and a move then
    // succeeds a second later. Made before the desk, whose clock may still run the move's task.
    bool misplaced = false;
    // The desk takes the machine state by move; `state` must not be used after this line.
    ModelDesk desk(std::move(state), 1'757'916'000, *settings, calendar, "ostrel-onboarding-");
    VirtualTime& time = desk.time;
    VirtualRuntime& runtime = desk.runtime;
    SimulatedMachine& machine = desk.machine;
    AppModel::Services services = desk.services();
    // needsMove reads `misplaced` at each call, so a later "withdraw move" step changes what the
    // model sees.
    services.needsMove = [&misplaced] { return misplaced; };
    // A move does not finish at once. A task is posted one virtual second ahead, and it clears
    // `misplaced` and reports success through `done`.
    services.moveToApplications = [&runtime, &misplaced](std::function<void(bool)> done) {
        runtime.main().postAfter(1, [&misplaced, done = std::move(done)] {
            misplaced = false;
            done(true);
        }).detach();
    };
    AppModel& model = desk.start(std::move(services));
    // Lets the desk's virtual time settle after start, so the first snapshot shows the model after
    // start-up rather than mid-way through it.
    time.settle();
    Onboarding& onboarding = model.onboarding();
    onboarding.refresh();
    std::cout << json::encode(flowJSON(0, onboarding)) << '\n';

    // Empty when there is no default browser. A "browser" step then matches neither the browser
    // nor the login branch and changes nothing.
    const auto browserID = [&onboarding]() -> std::string {
        return onboarding.defaultBrowser() ? onboarding.defaultBrowser()->appID : std::string();
    };
    for (const FlowStep& step : steps) {
        if (step.name == "perform") {
            onboarding.perform();
        } else if (step.name == "skip") {
            onboarding.skip();
        } else if (step.name == "refresh") {
            onboarding.refresh();
        } else if (step.name == "pick") {
            // "desktop" becomes CalendarSource::apple; the reader has already rejected every other
            // text.
            onboarding.pickCalendar(step.what == "google" ? CalendarSource::google : CalendarSource::apple);
        } else if (step.name == "jumpClock") {
            time.advance(step.seconds);
        } else {
            // Only grant and withdraw reach this branch, because the readers produce no other
            // names.
            const bool grant = step.name == "grant";
            if (step.what == "move") {
                // Granting "move" means the copy is in place, so the flag is the opposite of
                // grant.
                misplaced = !grant;
            } else if (step.what == "calendar") {
                machine.setPermission("calendar", grant ? Permission::granted : Permission::denied);
            } else if (step.what == "location") {
                // Grant maps to `always` and withdraw to `denied`; no other authorization is
                // produced here.
                machine.setLocationAuthorization(grant ? MachineState::LocationAuthorization::always
                                                       : MachineState::LocationAuthorization::denied);
            } else if (step.what == "documents") {
                machine.setTrusted(grant);
            } else if (step.what == "browser" && !browserID().empty()) {
                // The browser source looks the permission up when the browser comes to the front.
                machine.setAutomation(browserID(), {grant ? Permission::granted : Permission::denied, Permission::granted, std::nullopt});
                machine.launch(browserID()); // started, or brought to the front when it runs

            } else if (step.what == "login") {
                // Grant and withdraw add and remove the same login item.
                if (grant) machine.addLoginItem("org.ostrel.Ostrel");
                else machine.removeLoginItem("org.ostrel.Ostrel");
            }
        }
        // Each step is followed by a settle, so tasks the step started at the current instant have
        // run before the snapshot is taken.
        time.settle();
        std::cout << json::encode(flowJSON(step.line, onboarding)) << '\n';
    }
    return 0;
}

} // namespace ostrel::dev
