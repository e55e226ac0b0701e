/*
 * Builds the application's model on a simulated machine and prints its state as one JSON object.
 * appModelCommand reads the machine file, calendar, start moment and settings, and hands them to a
 * ModelDesk that owns virtual time and the recorded windows. It starts the model and lets virtual
 * time settle before and after a refresh. modelJSON then reads the model, its onboarding and the
 * recorded windows into one object, with null standing for each value not present.
 */
#include "CommandDatabase.hpp"
#include "CommandMachine.hpp"
#include "ModelDesk.hpp"
#include "Commands.hpp"
#include "Options.hpp"
#include "ScratchFolder.hpp"
#include "app/assistant/NuvoMood.hpp"
#include "app/autopilot/BannerSurface.hpp"
#include "app/onboarding/Onboarding.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/RecordedWindows.hpp"
#include "core/foundation/Json.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <filesystem>
#include <iostream>
#include <memory>

namespace ostrel::dev {

namespace {

// Absent text becomes JSON null, so each key stays in the printed object.
json::Value textOrNull(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

// Names each calendar access state for the JSON output; a value outside the listed cases falls
// back to notDetermined.
std::string_view accessText(CalendarAccess access) {
    switch (access) {
    case CalendarAccess::notDetermined:
        return "notDetermined";
    case CalendarAccess::restricted:
        return "restricted";
    case CalendarAccess::denied:
        return "denied";
    case CalendarAccess::fullAccess:
        return "fullAccess";
    case CalendarAccess::writeOnly:
        return "writeOnly";
    }
    return "notDetermined";
}

json::Value modelJSON(AppModel& model, const RecordedWindows& windows) {
    json::Value nextUp = nullptr;
    // nextUp stays null when the model has nothing coming; otherwise it carries the event's title
    // and start with the model's when and plan.
    if (const auto& next = model.nextUp()) {
        nextUp = {{"title", next->event.title}, {"start", next->event.start}, {"when", next->when}, {"plan", next->plan}};
    }
    Onboarding& onboarding = model.onboarding();
    json::Value browser = nullptr;
    // The browser stays null when onboarding found no default browser.
    if (const auto& found = onboarding.defaultBrowser()) {
        browser = {{"appID", found->appID}, {"name", found->name}};
    }
    // This starts as an empty object, so a model with no signals prints {} rather than null.
    json::Value signals = json::Value::object();
    for (const auto& [name, on] : model.signals()) {
        signals[name] = on;
    }
    // In built, observer, autopilot, talk and nuvo are true when the model holds that part, read
    // from whether its pointer is non-null; unlocks comes from watchingUnlocks instead.
    return {
        {"storeError", textOrNull(model.storeError())},
        {"observationsToday", model.observationsToday()},
        {"calendarStatus", accessText(model.calendarStatus())},
        {"calendarSeries", model.calendarSeries()},
        {"googleConnected", model.googleConnected()},
        {"googleConnecting", model.googleConnecting()},
        {"googleError", textOrNull(model.googleError())},
        {"calendarSource", toString(model.calendarSource())},
        {"calendarReadable", model.calendarReadable()},
        {"nextUp", nextUp},
        {"watchingWindows", model.watchingWindows()},
        {"locationAuthorized", model.locationAuthorized()},
        {"locationUndetermined", model.locationUndetermined()},
        {"followedBrowsers", model.followedBrowsers()},
        {"unfollowedBrowsers", model.unfollowedBrowsers()},
        {"setupRemaining", model.setupRemaining()},
        {"launchAtLogin",
         {{"status", toString(model.launchAtLogin().status())}, {"lastError", textOrNull(model.launchAtLogin().lastError())}}},
        {"signals", signals},
        {"onboarding", {{"step", toString(onboarding.step())}, {"defaultBrowser", browser}}},
        {"built",
         {{"observer", model.writer() != nullptr},
          {"autopilot", model.autopilot() != nullptr},
          {"talk", model.talk() != nullptr},
          {"nuvo", model.nuvo() != nullptr},
          {"unlocks", model.watchingUnlocks()}}},
        {"windows", windows.calls()},
        // What the mascot would show now; none when it was not made.
        {"mood", windows.mood() != nullptr ? json::Value(std::string(toString(windows.mood()->state()))) : json::Value(nullptr)},
    };
}

} // namespace

// The app model on a simulated machine with a data folder of its own, started, settled and
// refreshed, as one JSON object.
int appModelCommand(const Arguments& arguments) {
    const Options options("app-model", arguments, {"--machine", "--tz", "--at", "--config"});
    if (!options.positional().empty()) {
        throw options.error("takes no positional argument");
    }
    const auto machinePath = options.text("--machine");
    if (!machinePath) {
        throw options.error("--machine MACHINE is required");
    }
    // Without --tz the calendar is UTC with the en_US locale; with --tz it goes through
    // options.calendar.
    const Calendar calendar = options.text("--tz") ? options.calendar("--tz") : Calendar("UTC", "en_US");
    // --at is read in that calendar; when absent, a fixed moment in milliseconds is used, so the
    // output does not depend on the real clock.
    const std::int64_t at = options.moment("--at", calendar).value_or(1'757'916'000'000);
    MachineState state = readMachineState(options, *machinePath);
    const std::unique_ptr<Settings> settings = commandSettings(options);

    const LogToStderr logToStderr;
    // The desk takes seconds, so milliseconds are divided by 1000.0; for example, 1500 ms becomes
    // 1.5 s.
    ModelDesk desk(std::move(state), static_cast<Date>(at) / 1000.0, *settings, calendar, "ostrel-app-model-");
    VirtualTime& time = desk.time;
    // The desk owns the model; the pointer stays valid only while desk lives, which covers the
    // rest of this function.
    AppModel* const model = &desk.start(desk.services());
    // This first settle runs what start queued, so refresh works on a model that has finished
    // starting.
    time.settle();
    model->refresh();
    time.settle(); // the store's share of the refresh comes back from the worker
    std::cout << json::encode(modelJSON(*model, desk.windows)) << '\n';
    return 0;
}

} // namespace ostrel::dev
