// The running apps of this desktop (X11, or Wayland through our compositor helper) as the workspace sees them, what it reports while the
// command waits, and its operations on one app.
#include "Commands.hpp"
#include "DesktopWorkspace.hpp"
#include "Options.hpp"
#include "core/foundation/Json.hpp"
#include "platform/AppInfo.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "platform/linux/x11/X11Workspace.hpp"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>

namespace ostrel::dev {
namespace {

// Gives JSON null for absent text, so every line carries the key either way.
json::Value optionalText(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

// front is true only when a frontmost app exists and has this pid; with no frontmost app, every
// line says false.
json::Value appLine(const RunningApp& app, const std::optional<RunningApp>& front) {
    return {{"pid", app.pid},
            {"id", optionalText(app.bundleID)},
            {"name", optionalText(app.name)},
            {"path", optionalText(app.path)},
            {"regular", app.regular},
            {"hidden", app.hidden},
            {"front", front && front->pid == app.pid}};
}

const char* kindName(WorkspaceEvent::Kind kind) {
    switch (kind) {
    case WorkspaceEvent::Kind::launched: return "launched";
    case WorkspaceEvent::Kind::activated: return "activated";
    case WorkspaceEvent::Kind::hidden: return "hidden";
    case WorkspaceEvent::Kind::unhidden: return "unhidden";
    case WorkspaceEvent::Kind::terminated: return "terminated";
    // Wake and sleep events print as "wake" and "sleep", not by their enumerator names.
    case WorkspaceEvent::Kind::didWake: return "wake";
    case WorkspaceEvent::Kind::willSleep: return "sleep";
    }
    // Reached only for a value outside the listed kinds.
    return "unknown";
}

} // namespace

int desktopCommand(const Arguments& arguments) {
    // Other apps' windows and their placement have commands of their own.
    if (!arguments.empty() && (arguments.front() == "windows" || arguments.front() == "place")) {
        // The rest drops the subcommand word, so "windows --pid 7" passes on just "--pid 7".
        const Arguments rest(arguments.begin() + 1, arguments.end());
        return arguments.front() == "windows" ? desktopWindowsCommand(rest) : desktopPlaceCommand(rest);
    }
    const Options options("desktop", arguments, {"--for", "--pid"});
    // The single positional argument is the action; any other word is rejected just below.
    const std::string& action = options.single("apps, watch, hide, unhide, activate or quit");
    const bool onApp = action == "hide" || action == "unhide" || action == "activate" || action == "quit";
    if (action != "apps" && action != "watch" && !onApp) {
        throw options.error("expects apps, watch, hide, unhide, activate or quit, not \"" + action + "\"");
    }
    // --for is between 1 and 86400 seconds; --pid is between 1 and 1 << 22, that is 4194304.
    const auto seconds = options.integer("--for", 1, 86400);
    const auto pid = options.integer("--pid", 1, 1 << 22);
    // Exactly one of the two holds when the pairing is wrong: watch without --for, or --for on
    // another action.
    if ((action == "watch") != seconds.has_value()) {
        throw options.error("--for SECONDS goes with watch, and only there");
    }
    if (onApp != pid.has_value()) {
        throw options.error("--pid P goes with hide, unhide, activate and quit, and only there");
    }

    const AppInfo::Environment environment = AppInfo::processEnvironment();
    DesktopWorkspace desktop(environment);
    Workspace& workspace = desktop.workspace();
    // Every action needs a usable workspace; when there is none, the reason goes to stderr and the
    // exit status is 1.
    if (const Availability available = workspace.availability(); !available.available) {
        std::cerr << "ostrel-dev desktop: " << available.reason << '\n';
        return 1;
    }

    if (action == "apps") {
        // The frontmost app is read once, before the listing, and every line is compared with that
        // one reading.
        const auto front = workspace.frontmost();
        for (const RunningApp& app : workspace.runningApps()) {
            std::cout << json::encode(appLine(app, front)) << '\n';
        }
        return 0;
    }
    if (action == "watch") {
        SystemClock clock;
        // The subscription callback runs on this executor's thread, not on the waiting one.
        ThreadExecutor printer("ostrel-dev", clock);
        Subscription subscription = workspace.subscribe(printer, [](const WorkspaceEvent& event) {
            json::Value line{{"event", kindName(event.kind)}};
            if (event.app) {
                line["pid"] = event.app->pid;
                line["id"] = optionalText(event.app->bundleID);
                line["name"] = optionalText(event.app->name);
                line["regular"] = event.app->regular;
                line["hidden"] = event.app->hidden;
            }
            std::cout << json::encode(line) << std::endl;
        });
        // Events print on the printer's thread meanwhile; nothing to do here but wait.
        std::mutex lock;
        std::condition_variable never;
        std::unique_lock guard(lock);
        // The predicate is always false, so the wait ends only when the time runs out, and
        // spurious wakeups wait again. Nothing ever notifies.
        never.wait_for(guard, std::chrono::seconds(*seconds), [] { return false; });
        // Cancelled before the printer and the clock go out of scope, so no event prints after the
        // wait ends.
        subscription.cancel();
        return 0;
    }

    // --pid is capped at 1 << 22, so the value fits in an int.
    const int target = static_cast<int>(*pid);
    try {
        if (action == "hide") {
            workspace.hide(target);
        } else if (action == "unhide") {
            workspace.unhide(target);
        } else if (action == "activate") {
            workspace.activate(target);
        } else {
            // quit goes through the desktop rather than the workspace, and reports how many
            // windows took the request.
            const X11Workspace::QuitAsked asked = desktop.quitApp(target);
            const char* text = asked == X11Workspace::QuitAsked::all    ? "all"
                               : asked == X11Workspace::QuitAsked::some ? "some"
                                                                        : "none";
            std::cout << json::encode(json::Value{{"asked", text}}) << '\n';
            // The exit status is 1 only when no window took the request; "some" still counts as
            // success.
            return asked == X11Workspace::QuitAsked::none ? 1 : 0;
        }
    } catch (const OperationError& error) {
        std::cerr << "ostrel-dev desktop: " << error.what() << '\n';
        return 1;
    }
    // Only hide, unhide and activate reach this line; quit has already returned.
    std::cout << json::encode(json::Value{{"done", true}}) << '\n';
    return 0;
}

} // namespace ostrel::dev
