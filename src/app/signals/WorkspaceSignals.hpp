#pragma once

#include "core/foundation/Date.hpp"
#include "core/observations/AppPayload.hpp"
#include "core/observations/ExclusionList.hpp"
#include "core/observations/Signal.hpp"
#include "platform/Clock.hpp"
#include "platform/Executor.hpp"
#include "platform/SessionEvents.hpp"
#include "platform/Subscription.hpp"
#include "platform/WindowAccessibility.hpp"
#include "platform/Workspace.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace ostrel {

class ObservationWriter;

// Records what the workspace reports about applications and the session: apps launched,
// activated, hidden, shown again and quit ("app.*"), sleep and wake, lock and unlock, and a
// snapshot of the running apps ("apps.running") at start and after every arrival (wake, unlock),
// followed by the arrival callback. Only regular apps other than this process count; an app on the
// exclusion list leaves no trace except an anonymous "excluded" activation.
//
// A launch without an app id waits up to namelessHold seconds before it is recorded: programs
// often show a window of no installed app for a moment while they start (an office suite's
// start-up window before its document window names the app, a launcher that hands over to
// another process and ends), and such a start is no app the student opened. The app's activations,
// hides and unhides wait with it. The wait ends
// - in the record, each observation at its own time, once the app has run that long, or as soon
//   as it shows a window after its launch (a window created while it waits, as the accessibility
//   role tells it, when trusted);
// - without a trace, its quit included, when it ends first, or when its process has become an app
//   with an id meanwhile (the workspace tells that app's launch on its own, recorded at once).
// Either way the app must still run as that nameless app, as the workspace now says, to be
// recorded: a window of the app that replaces it, told before the workspace told the change, does
// not record the start-up window's app. A launch with an id is recorded at once.
//
// Apart from the nameless launches it waits on, it keeps no state between events.
//
// Threads: construct, start and destroy on the main executor; every event is handled there.
// Destroying it unsubscribes.
class WorkspaceSignals {
public:
    using OnArrival = std::function<void()>;

    // Seconds a launch without an app id waits for its app to show that it is one.
    static constexpr double namelessHold = 2.0;

    // Every reference must outlive this object. accessibility tells the windows a waiting app
    // shows; its observers are made on main.
    WorkspaceSignals(Workspace& workspace, SessionEvents& session, WindowAccessibility& accessibility,
                     ObservationWriter& writer, const Clock& clock, Executor& main, ExclusionList exclusions,
                     OnArrival onArrival);

    WorkspaceSignals(const WorkspaceSignals&) = delete;
    WorkspaceSignals& operator=(const WorkspaceSignals&) = delete;

    // Subscribes to the workspace's and the session's events, then records the running apps. Once.
    void start();

    // Records "apps.running" now: regular apps, neither this process nor excluded, in the
    // workspace's order; the front app unless it is excluded.
    void recordRunningApps();

private:
    // One app event not yet recorded.
    struct Pending {
        Signal signal;
        AppPayload payload;
        Date at = 0;
    };
    // A nameless app's launch and what came after it, waiting.
    struct Held {
        std::uint64_t hold = 0; // tells this wait from a later one of the same pid
        std::vector<Pending> records;
        TaskHandle expiry;
        std::unique_ptr<AccessibilityObserver> windows;
    };

    void handle(const WorkspaceEvent& event);
    void handle(const SessionEvent& event);
    void recordApp(const Signal& signal, const RunningApp& app);
    void hold(const RunningApp& app, Pending launch);
    void release(int pid, std::uint64_t hold);
    void arrived(const Signal& signal);

    Workspace& workspace_;
    SessionEvents& session_;
    WindowAccessibility& accessibility_;
    ObservationWriter& writer_;
    const Clock& clock_;
    Executor& main_;
    const ExclusionList exclusions_;
    OnArrival onArrival_;
    std::map<int, Held> held_; // by pid
    std::uint64_t nextHold_ = 1;
    Subscription workspaceEvents_;
    Subscription sessionEvents_;
};

} // namespace ostrel
