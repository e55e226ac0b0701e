/*
 * Answers the window-accessibility interface from the shared simulated machine state, and every
 * call takes the core's lock before it touches that state. Reads and changes go through
 * readable(). A call that core_->fails reports as failing, or any call made while trust is off,
 * finds no app or window. read() and change() gather that check, the window lookup and the result
 * in one place. Frame changes send the resize and move notices through core_->notify. observe()
 * puts an ObserverEntry in core_->observers, where the notices look for registrations.
 * requestTrust() may install the window helper and may grant trust, and each of these steps sends
 * its own trust notice.
 */
#include "platform/sim/SimAccessibility.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <algorithm>
#include <mutex>

namespace ostrel {

namespace {

// One app's accessibility observer: its registrations live in the machine's list of observers, where
// the notices look for them, and go with it.
class SimObserver final : public AccessibilityObserver {
public:
    SimObserver(std::shared_ptr<SimulatedMachine::Core> core,
                std::shared_ptr<SimulatedMachine::Core::ObserverEntry> entry, Subscription subscription)
        : core_(std::move(core)), entry_(std::move(entry)), subscription_(std::move(subscription)) {}

    // The subscription is cancelled first, then the registrations the notices look for are emptied
    // under the lock. The entry stays in core_->observers, but it is left with no registrations.
    ~SimObserver() override {
        subscription_.cancel();
        std::lock_guard guard(core_->lock);
        entry_->registrations.clear();
    }

    bool add(WindowElement element, const std::string& name) override {
        std::lock_guard guard(core_->lock);
        // An observer registers only elements of its own app's pid. A failed call, trust being
        // off, or another app's element returns false and registers nothing.
        if (core_->fails("add") || !core_->state.trusted || element.pid != entry_->pid) {
            return false;
        }
        // An application element is checked against the running apps and a window element against
        // their windows, so an element of an app that has quit returns false.
        const bool exists = element.isApplication() ? core_->state.findApp(element.pid) != nullptr
                                                    : core_->state.findWindow(element) != nullptr;
        if (!exists) {
            return false;
        }
        // Each (element, name) pair is stored once. Adding the same notice twice still returns
        // true but leaves a single registration.
        const std::pair registration(element, name);
        if (std::ranges::find(entry_->registrations, registration) == entry_->registrations.end()) {
            entry_->registrations.push_back(registration);
        }
        return true;
    }

private:
    std::shared_ptr<SimulatedMachine::Core> core_;
    std::shared_ptr<SimulatedMachine::Core::ObserverEntry> entry_;
    Subscription subscription_;
};

} // namespace

SimAccessibility::SimAccessibility(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimAccessibility::availability() const {
    return core_->availability("accessibility");
}

// When the role is unavailable but a window helper can be installed, this reports yes with "a
// window helper", since requestTrust() would put the helper in place. Otherwise it passes on
// availability() unchanged.
Availability SimAccessibility::requestable() const {
    Availability now = availability();
    std::lock_guard guard(core_->lock);
    return now.available || !core_->windowHelperInstallable ? now : Availability::yes("a window helper");
}

WindowHelperStatus SimAccessibility::helperStatus() const {
    std::lock_guard guard(core_->lock);
    return core_->windowHelper;
}

bool SimAccessibility::isTrusted() const {
    std::lock_guard guard(core_->lock);
    // A failed call and trust being off both give false, so a caller cannot tell them apart.
    return !core_->fails("isTrusted") && core_->state.trusted;
}

Subscription SimAccessibility::subscribeTrust(Executor& executor, TrustCallback callback) {
    // Trust notices carry nothing, so the wrapper drops the notice and calls the callback with no
    // arguments.
    return core_->trustNotices.add(
        executor, [callback = std::move(callback)](const Core::TrustNotice&) { callback(); });
}

void SimAccessibility::requestTrust() {
    // Read before the lock is taken; it decides below whether the helper is installed.
    const bool roleAvailable = availability().available;
    std::lock_guard guard(core_->lock);
    if (core_->fails("requestTrust")) {
        return;
    }
    // When the helper can be installed and the role is unavailable, the helper is marked due at
    // next login. One trust notice goes out even if trust itself does not change.
    if (core_->windowHelperInstallable && !roleAvailable) {
        core_->windowHelper = {WindowHelperStatus::State::nextLogin, {}};
        core_->trustNotices.emit({});
    }
    // Trust is granted only while it is off and core_->trustAnswer is set. A call that both
    // installs the helper and grants trust therefore emits two notices.
    if (core_->state.trusted || !core_->trustAnswer) {
        return;
    }
    core_->state.trusted = true;
    core_->trustNotices.emit({});
}

void SimAccessibility::setMessagingTimeout(double seconds) {
    std::lock_guard guard(core_->lock);
    // A failed call keeps the previous timeout. The value is not checked, so zero or a negative
    // number is stored as given.
    if (!core_->fails("setMessagingTimeout")) {
        core_->state.messagingTimeout = seconds;
    }
}

std::unique_ptr<AccessibilityObserver> SimAccessibility::observe(int pid, Executor& executor,
                                                                 AccessibilityObserver::Callback callback) {
    std::lock_guard guard(core_->lock);
    // A failed call, an untrusted machine, or a pid that no running app has all give nullptr.
    if (core_->fails("observe") || !core_->state.trusted || core_->state.findApp(pid) == nullptr) {
        return nullptr;
    }
    // The entry is shared: core_->observers holds it for the notices, and the SimObserver holds it
    // so it can clear the registrations. It lives until both let go.
    auto entry = std::make_shared<Core::ObserverEntry>();
    entry->pid = pid;
    // Each notice on the entry is passed on as (name, element), on the executor given here.
    Subscription subscription = entry->subscribers.add(
        executor, [callback = std::move(callback)](const Core::AccessibilityNotice& notice) {
            callback(notice.name, notice.element);
        });
    core_->observers.push_back(entry);
    return std::make_unique<SimObserver>(core_, std::move(entry), std::move(subscription));
}

std::optional<std::vector<WindowElement>> SimAccessibility::windows(int pid) const {
    std::lock_guard guard(core_->lock);
    // A failed call or trust being off yields no app, so the result is nullopt, exactly as for an
    // unknown pid. A known app with no windows returns an empty vector.
    const MachineState::App* app = readable("windows") ? core_->state.findApp(pid) : nullptr;
    if (app == nullptr) {
        return std::nullopt;
    }
    std::vector<WindowElement> elements;
    // The elements keep the app's front-to-back window order.
    for (const MachineState::Window& window : app->windows) {
        elements.push_back({pid, window.id});
    }
    return elements;
}

std::optional<WindowElement> SimAccessibility::focusedWindow(int pid) const {
    std::lock_guard guard(core_->lock);
    const MachineState::App* app = readable("focusedWindow") ? core_->state.findApp(pid) : nullptr;
    // Also nullopt when the app has no focused window.
    if (app == nullptr || !app->focusedWindow) {
        return std::nullopt;
    }
    return WindowElement{pid, *app->focusedWindow};
}

std::optional<std::string> SimAccessibility::subrole(WindowElement element) const {
    // subrole and minimized always have a value in the state, so they are wrapped in optional.
    // title, document and frame pass on their own absence.
    return read("subrole", element,
                [](const MachineState::Window& window) { return std::optional(window.subrole); });
}

std::optional<std::string> SimAccessibility::title(WindowElement element) const {
    return read("title", element, [](const MachineState::Window& window) { return window.title; });
}

std::optional<std::string> SimAccessibility::document(WindowElement element) const {
    return read("document", element, [](const MachineState::Window& window) { return window.document; });
}

std::optional<Rect> SimAccessibility::frame(WindowElement element) const {
    return read("frame", element, [](const MachineState::Window& window) { return window.frame; });
}

std::optional<bool> SimAccessibility::minimized(WindowElement element) const {
    return read("minimized", element,
                [](const MachineState::Window& window) { return std::optional(window.minimized); });
}

bool SimAccessibility::setSize(WindowElement element, double width, double height) {
    return change(
        "setSize", element,
        [&](Rect& frame) {
            frame.width = width;
            frame.height = height;
        },
        accessibility::windowResized);
}

bool SimAccessibility::setPosition(WindowElement element, double x, double y) {
    return change(
        "setPosition", element,
        [&](Rect& frame) {
            frame.x = x;
            frame.y = y;
        },
        accessibility::windowMoved);
}

bool SimAccessibility::setFrame(WindowElement element, Rect to) {
    std::lock_guard guard(core_->lock);
    MachineState::Window* window = readable("setFrame") ? core_->state.findWindow(element) : nullptr;
    if (window == nullptr) {
        return false;
    }
    // A window without a frame is compared as a default Rect. For example, {0,0,100,100} to
    // {10,0,100,100} sends only windowMoved, and an unchanged rect sends nothing yet still returns
    // true.
    const Rect from = window->frame.value_or(Rect{});
    window->frame = to;
    // One change, told as a user's drag of each half would be, only for the halves that changed.
    if (from.width != to.width || from.height != to.height) {
        core_->notify(accessibility::windowResized, element);
    }
    if (from.x != to.x || from.y != to.y) {
        core_->notify(accessibility::windowMoved, element);
    }
    return true;
}

bool SimAccessibility::closeWindow(WindowElement element) {
    std::lock_guard guard(core_->lock);
    // Only the check is done here; core_->closeWindow does the closing.
    if (!readable("closeWindow") || core_->state.findWindow(element) == nullptr) {
        return false;
    }
    core_->closeWindow(element);
    return true;
}

template <class Change>
bool SimAccessibility::change(const std::string& name, WindowElement element, Change change,
                              const char* notice) {
    std::lock_guard guard(core_->lock);
    MachineState::Window* window = readable(name) ? core_->state.findWindow(element) : nullptr;
    if (window == nullptr) {
        return false;
    }
    // A frameless window starts from a default Rect, so setSize leaves its position at Rect{}'s
    // values. Unlike setFrame, the notice goes out even when the new values equal the old ones.
    Rect frame = window->frame.value_or(Rect{});
    change(frame);
    window->frame = frame;
    core_->notify(notice, element);
    return true;
}

bool SimAccessibility::readable(const std::string& name) const {
    // Trust being off fails every read and change, not only the creation of observers.
    return !core_->fails(name) && core_->state.trusted;
}

template <class Read>
auto SimAccessibility::read(const std::string& name, WindowElement element, Read read) const
    -> decltype(read(std::declval<const MachineState::Window&>())) {
    std::lock_guard guard(core_->lock);
    // The lambda must return an optional, since the failure path returns nullopt in the lambda's
    // own return type.
    const MachineState::Window* window = readable(name) ? core_->state.findWindow(element) : nullptr;
    if (window == nullptr) {
        return std::nullopt;
    }
    return read(*window);
}

} // namespace ostrel
