#pragma once

#include "core/foundation/Rect.hpp"
#include "platform/Availability.hpp"
#include "platform/OperationError.hpp"
#include "platform/linux/dbus/BusCalls.hpp"
#include "platform/linux/dbus/BusLink.hpp"
#include "platform/linux/dbus/BusThread.hpp"

#include <QDBusMessage>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One window as the compositor helper serves it (see README.md, org.ostrel.Compositor1).
struct CompositorWindow {
    std::uint64_t id = 0;
    std::string appID;
    int pid = 0;
    std::string title;
    bool dialog = false;
    bool transient = false;
    Rect frame; // outer frame in layout pixels, top-left origin, y downward
    int monitor = -1;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;

    friend bool operator==(const CompositorWindow&, const CompositorWindow&) = default;
};

// One monitor as the helper serves it (GetMonitors), in layout pixels, top-left origin, y downward.
struct CompositorMonitor {
    int id = 0; // the index windows' monitor gives
    Rect frame;
    Rect workArea; // without the shell's panels and docks, on the workspace shown
    bool primary = false;

    friend bool operator==(const CompositorMonitor&, const CompositorMonitor&) = default;
};

// One app as the helper serves it: the windows of one app id in one process.
struct CompositorApp {
    std::string appID;
    int pid = 0;
    std::vector<std::uint64_t> windows;

    friend bool operator==(const CompositorApp&, const CompositorApp&) = default;
};

// What the helper shows at one moment.
struct CompositorPicture {
    std::vector<CompositorApp> apps;       // in the order they started
    std::vector<CompositorWindow> windows; // top first
    std::uint64_t active = 0;              // the focused window, 0 when none
    std::vector<CompositorMonitor> monitors; // in the compositor's order
    bool monitorsServed = false;             // false: a helper from before monitors were in the contract

    const CompositorWindow* window(std::uint64_t id) const;
    CompositorWindow* window(std::uint64_t id);
    const CompositorApp* appOf(const CompositorWindow& window) const;
};

// One change the helper announced, after the picture took it in. For a closed window or a quit app
// the window or app is as it was last.
struct CompositorChange {
    enum class Kind {
        appStarted,
        appQuit,
        windowOpened,
        windowClosed,
        windowFocused, // window: the newly focused one (id 0 when none)
        windowMoved,   // moved, resized or its maximised state changed
        windowMinimized,
        windowRestored,
        windowRetitled,
        availabilityChanged, // the helper came, went or changed: read availability() again
        monitorsChanged,     // read picture().monitors again
    };

    Kind kind = Kind::windowOpened;
    CompositorApp app;
    CompositorWindow window;
    // Read from the helper's state as it (re)appeared, not announced as it happened: an app that
    // "starts" here was running already.
    bool fromState = false;
};

// Thrown when the helper refuses a request (an unknown window, a bad argument) or does not answer.
class CompositorError : public OperationError {
public:
    using OperationError::OperationError;
};

// The compositor helper on the session bus, kept as a picture of its apps and windows: the
// signals of org.ostrel.Compositor1 are followed from the start, and the helper's GetState is read
// whenever its name gets an owner (the picture is then set to what it gave, told as the changes
// that make the difference). When the name loses its owner every app has quit. Requests that act
// on a window are sent from the caller's thread and wait for the helper's answer.
//
// Threading: every member may be called from any thread. The picture is kept on the bus thread
// and read under a mutex; listeners run on the bus thread, never with the mutex held. Destroy it
// before the bus thread.
class CompositorLink {
public:
    static const QString service;
    static const QString path;
    static const QString interface;
    // The contract's refusals: a window it does not serve, a value out of its bounds, and a caller
    // that is not one of Ostrel's programs.
    static const QString unknownWindowError;
    static const QString invalidArgumentError;
    static const QString accessDeniedError;
    // The name our KWin bridge owns for its script (KWinBridge::service).
    static const QString kwinBridgeService;
    // The version of the contract this reads.
    static constexpr std::uint32_t version = 1;

    using Listener = std::function<void(const CompositorChange& change)>;

    // Why the helper is missing where window watching would put it in place, and where no helper of
    // ours serves the desktop (sway and the other Wayland desktops) and nothing the student turns
    // on can help.
    static const std::string absentHelper;
    static const std::string noHelperHere;

    // timeoutMs bounds each call to the helper; absentReason is the reason while its name has no owner.
    CompositorLink(BusThread& bus, BusLink session, int timeoutMs = 2000, std::string absentReason = absentHelper);
    ~CompositorLink();

    CompositorLink(const CompositorLink&) = delete;
    CompositorLink& operator=(const CompositorLink&) = delete;

    // yes(the helper's own name and version) once it answered Describe with our version and gave
    // its state; no(why) before and otherwise.
    Availability availability() const;
    // Waits at most limit until the helper answered or was found absent; at once on the bus thread.
    void waitForFirstAnswer(std::chrono::milliseconds limit) const;

    CompositorPicture picture() const;

    // Registers a listener until the returned id is removed; removing waits for a call running on
    // another thread.
    std::uint64_t addListener(Listener listener);
    void removeListener(std::uint64_t id);

    // The window as the helper has it now (GetWindow); nothing when it is gone or the helper does
    // not answer within the messaging time-out.
    std::optional<CompositorWindow> readWindow(std::uint64_t id) const;
    // Sends a method that acts on window id with further arguments and gives the helper's answer.
    // Throws CompositorError when it refuses or does not answer.
    bool act(const QString& method, std::uint64_t id, const QVariantList& more = {}) const;
    // The same without waiting: sent from the bus thread, and done (may be empty) is told there
    // the helper's answer, or nothing when it refused, did not answer or is not available.
    void actLater(const QString& method, std::uint64_t id, std::function<void(std::optional<bool> done)> done = {},
                  const QVariantList& more = {});
    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const { return std::chrono::milliseconds(timeoutMs_.load()); }
    // Runs task on the bus thread once delay has passed, unless this has gone by then.
    void after(std::chrono::milliseconds delay, std::function<void()> task);

    // The values of the contract, read from their dictionaries; nothing when a key it needs is
    // missing or of another type.
    static std::optional<CompositorWindow> windowFrom(const QVariantMap& values);
    static std::optional<CompositorApp> appFrom(const QVariantMap& values);
    static std::optional<CompositorMonitor> monitorFrom(const QVariantMap& values);
    // An aa{sv} of monitors: the usable ones, the first made primary when none is.
    static std::vector<CompositorMonitor> monitorsFrom(const QVariant& value);
    static std::vector<CompositorMonitor> monitorsFrom(const std::vector<QVariantMap>& dictionaries);
    // The changes that turn before into after, in the order the helper would have sent them.
    static std::vector<CompositorChange> difference(const CompositorPicture& before, const CompositorPicture& after);

private:
    void start(); // bus thread
    void load();
    void signal(const QDBusMessage& message);
    void ownerChanged(const QDBusMessage& message);
    void lose(const std::string& reason);
    void retryLater();
    // Why the helper cannot serve when a program not ours holds a name it needs (the contract's,
    // or the KWin bridge's): any program of the user's may take a free name first. Blocks on the
    // bus daemon's answers.
    std::optional<std::string> heldByAnother() const;
    void loadMonitors(CompositorPicture after, const std::string& helper);
    void apply(std::vector<CompositorChange> changes, CompositorPicture after, std::optional<Availability> state);
    void settle(Availability state);

    BusThread& bus_;
    BusLink session_;
    std::atomic<int> timeoutMs_;
    const std::string absentReason_;

    // The bus thread's.
    std::unique_ptr<BusCalls> calls_;
    std::vector<BusListener> listeners_;
    std::unique_ptr<QObject> timers_; // the context of after()'s timers
    // A helper that did not answer, or refused this copy, is asked again after retryDelay_, which
    // doubles with each try up to lastRetry; loads_ tells a planned retry that a newer load came.
    static constexpr std::chrono::milliseconds firstRetry{1000};
    static constexpr std::chrono::milliseconds lastRetry{60000};
    std::chrono::milliseconds retryDelay_ = firstRetry;
    std::uint64_t loads_ = 0;

    mutable std::mutex lock_;
    mutable std::condition_variable answered_;
    CompositorPicture picture_;
    Availability state_ = Availability::no("the compositor helper has not answered yet");
    bool answeredOnce_ = false;

    std::recursive_mutex listenerLock_;
    std::map<std::uint64_t, Listener> subscribers_;
    std::uint64_t nextListener_ = 1;
};

} // namespace ostrel
