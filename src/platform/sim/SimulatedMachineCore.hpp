#pragma once

#include "platform/Appearance.hpp"
#include "platform/AudioSystem.hpp"
#include "platform/Availability.hpp"
#include "platform/Displays.hpp"
#include "platform/Executor.hpp"
#include "platform/InputWaiters.hpp"
#include "platform/Location.hpp"
#include "platform/SessionEvents.hpp"
#include "platform/Subscription.hpp"
#include "platform/WiFi.hpp"
#include "platform/WindowAccessibility.hpp"
#include "platform/Workspace.hpp"
#include "platform/sim/MachineState.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

// What the simulated machine's role objects share: the state under one lock, the subscribers
// of every notice, the fault injection and call counts, and the desktop's own behaviour that
// both the roles and the driver operations use (starting apps, moving the front and the focus,
// telling the accessibility observers). The machine and each role hold it by shared_ptr, so a
// role object or an observer handed out may outlive the machine.
//
// Every member below that reads or changes the state expects its caller to hold the lock, unless
// it says otherwise; none of them runs a callback under it (notices go through the subscribers'
// executors).
struct SimulatedMachine::Core {
    // ---- Notices the roles pass on to their subscribers ----
    struct AccessibilityNotice {
        std::string name;
        WindowElement element;
    };
    struct TrustNotice {};
    struct PowerNotice {};
    struct CalendarNotice {};
    struct AudioControlNotice {
        AudioDeviceID device = 0;
        AudioControl control = AudioControl::volume;
    };

    // One accessibility observer's registrations and its subscriber. Registrations are guarded by
    // the machine's lock.
    struct ObserverEntry {
        int pid = 0;
        std::vector<std::pair<WindowElement, std::string>> registrations;
        Subscribers<AccessibilityNotice> subscribers;
    };

    // How a started app comes up: to the front, behind the front app, or hidden.
    enum class Start { front, behind, hidden };

    mutable std::mutex lock;
    MachineState state;
    VirtualTime* time = nullptr;
    std::map<std::string, int> failures; // name → calls left to fail, or always
    mutable std::map<std::string, int> counts;
    Subscribers<WorkspaceEvent> workspaceEvents;
    Subscribers<SessionEvent> sessionEvents;
    Subscribers<TrustNotice> trustNotices;
    std::vector<std::weak_ptr<ObserverEntry>> observers;
    Subscribers<ScreensChanged> screenNotices;
    Subscribers<PowerNotice> powerNotices;
    Subscribers<AppearanceChange> appearanceChanges;
    InputWaiters inputWaiters; // told when the idle time set goes back

    // ---- Place ----
    Subscribers<WiFiChange> wifiChanges;
    // ---- Browsers ----
    std::vector<std::string> scriptsRun;
    int automationQuestions = 0;
    // ---- The shortcuts tool ----
    std::vector<SimulatedMachine::CommandRun> commandsRun;

    // ---- Calendars ----
    Subscribers<CalendarNotice> calendarNotices;
    int calendarQuestions = 0;
    Executor* eventStoreThread = nullptr; // where access answers arrive; none: on the asking thread
    // Where launches finish and late windows show; none: at once, on the asking thread.
    Executor* workspaceThread = nullptr;
    std::weak_ptr<Core> self; // for tasks that may outlive the machine

    Subscribers<LocationEvent> locationEvents;
    // What the user answers when asked for location access.
    MachineState::LocationAuthorization authorizationAnswer = MachineState::LocationAuthorization::always;
    // What the user answers when asked to let us read other apps' windows.
    bool trustAnswer = true;
    bool windowHelperInstallable = false;
    WindowHelperStatus windowHelper;
    // Answers queued by the test for the next location requests: readings, or an error text.
    std::deque<std::variant<std::vector<LocationFix>, std::string>> locationAnswers;

    // ---- Audio ----
    // Device numbers are given on first sight of a device and forgotten when it is unplugged, so a
    // device plugged in again gets a new one, as on a real system.
    std::map<std::string, AudioDeviceID> audioIDs;
    AudioDeviceID nextAudioID = 1;
    Subscribers<AudioSystemChange> audioSystemNotices;
    Subscribers<AudioControlNotice> audioControlNotices;

    Date now() const;

    // ---- Faults, call counts and availability ----

    // Counts the call and says whether it fails. Caller holds the lock.
    bool fails(const std::string& name);
    // Counts the call and throws OperationError when it fails. Caller holds the lock.
    void failOperation(const std::string& name);
    // Takes the lock itself.
    Availability availability(const std::string& role) const;

    // ---- Place, audio and displays ----

    // Answers one location request. Caller holds the lock.
    void answerLocationRequest();
    static LocationAuthorization roleAuthorization(MachineState::LocationAuthorization authorization);

    AudioDeviceID audioID(const std::string& id);
    MachineState::AudioDevice* audioDevice(AudioDeviceID number);
    MachineState::AudioDevice* defaultAudioDevice();
    void audioControlChanged(const MachineState::AudioDevice& device, AudioControl control);

    // The connected displays as the system lists them. Caller holds the lock.
    std::vector<Screen> screens() const;

    // ---- Apps and windows ----

    static RunningApp runningApp(const MachineState::App& app);
    MachineState::App& app(int pid);
    MachineState::Window& window(WindowElement element);

    void emit(WorkspaceEvent::Kind kind, const MachineState::App* app);

    // Sends an accessibility notice about element (a window of pid) to the observers of pid that
    // registered name on that window or on the application.
    void notify(const std::string& name, WindowElement element);

    void forgetRegistrations(WindowElement element);

    void focusChanged(const MachineState::App& app);

    // The latest launched visible regular app other than this process and except, gets the front.
    void passFront(int except);

    int launch(const std::string& appID, bool hidden);

    static AppInstance instanceOf(const MachineState::App& app);

    MachineState::App* findInstance(const AppInstance& instance);

    MachineState::App& runningInstance(const AppInstance& instance);

    // Runs task after delay on the workspace's thread, or at once without virtual time. The
    // caller must not hold the lock when there is no virtual time.
    void later(double delay, const std::shared_ptr<Core>& self, std::function<void(Core&)> task);

    // The installed app's windows appear now: "AXWindowCreated" each, then the focus. Nothing
    // when that start of the app has gone meanwhile.
    void showWindows(const AppInstance& instance);

    // The asynchronous start of an app, as the workspace's launch request ends: an app already
    // running is only brought forward when asked; an installed one starts, its windows after its
    // window delay. Caller holds the lock.
    OpenOutcome start(const std::string& appID, Start mode);

    // Opens a document window in the app: "AXWindowCreated", then the focus. The window names its
    // document by file URL, as a desktop's accessibility does.
    void openDocumentWindow(MachineState::App& owner, const std::string& path);

    bool documentExists(const std::string& path) const;

    // The document's type: its extension in lower case; nothing for a name without one or a
    // dot file.
    static std::optional<std::string> documentType(const std::string& path);

    // The app that opens the document: the file must exist and its extension have a handler.
    std::optional<std::string> documentHandler(const std::string& path) const;

    // The asynchronous open of a document with a given app, as the open request ends: a running
    // app shows it in a new window, one that does not run starts with that window alone, not the
    // windows it shows when started bare. Either way the window shows after the app's window
    // delay. Caller holds the lock.
    OpenOutcome startWithDocument(const std::string& appID, Start mode, const std::string& path);

    // The delay until an open of appID finishes: none when it runs, its launch delay otherwise.
    // Throws OperationError when it neither runs nor is installed.
    double openDelay(const std::string& appID) const;

    int launch(const std::string& appID, Start mode, bool deferWindows);

    // Makes app run under the next pid and serial, its windows under new ids: "launched", a
    // window notice each, then to the front unless it starts behind or hidden.
    int run(MachineState::App app, Start mode);

    void activate(int pid);
    void hide(int pid);
    void unhide(int pid);
    void quit(int pid);

    void focusWindow(WindowElement element);

    // "AXUIElementDestroyed"; when it had the focus, the next window gets it. The app runs on.
    void closeWindow(WindowElement element);

    // After the focused window went away or was minimised: the frontmost remaining window that is
    // not minimised gets the focus.
    void refocus(MachineState::App& owner);
};

} // namespace ostrel
