/*
 * Serves other applications' windows from the compositor helper through the link, and runs the
 * helper's install on a thread of its own. Reads take the link's picture, except while a placement
 * of ours is recorded in asked_ and still within the messaging time-out; then they ask the helper
 * with readWindow. place() records each accepted MoveResize in asked_, and changed() on the bus
 * thread clears that record once the helper reports the asked frame. changed() also keeps
 * lastFocused_ per pid and available_, and calls follow() when the helper stops answering.
 * install() and follow() share the one installThread_ slot through installing_ and installAgain_,
 * all under installLock_. Observer turns the link's changes for one pid into accessibility notices
 * for the names registered with it.
 */
#include "platform/linux/wayland/CompositorWindows.hpp"

#include "platform/linux/ShownDocuments.hpp"
#include "platform/Logs.hpp"
#include "platform/SettingsError.hpp"
#include "platform/SettingsKeys.hpp"

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <cmath>
#include <set>
#include <utility>

namespace ostrel {

namespace {

// Subrole reported for dialogs and transient windows; every other window gets
// accessibility::standardWindow.
constexpr const char* dialogRole = "AXDialog";

// The contract's bounds of a placement, kept here too so that a request the helper would refuse
// is never sent.
bool placeable(const Rect& frame) {
    // isfinite rejects NaN and infinities before the range test; width and height must be at least
    // 1, so x = 40000 or a zero width makes the whole frame unplaceable.
    const auto within = [](double value, double low, double high) { return std::isfinite(value) && value >= low && value <= high; };
    return within(frame.x, -32768, 32767) && within(frame.y, -32768, 32767) && within(frame.width, 1, 32767) &&
           within(frame.height, 1, 32767);
}

} // namespace

// The notices of one process's windows, told from the link's changes.
class CompositorWindows::Observer final : public AccessibilityObserver {
public:
    // One notification name and the window it concerns, carried through notices_ so the callback
    // runs on the observer's executor.
    struct Notice {
        std::string name;
        WindowElement element;
    };

    // owner reads documents again when the recent files change; null: not followed.
    Observer(CompositorLink& link, int pid, Executor& executor, Callback callback,
             const CompositorWindows* owner = nullptr)
        : link_(link), pid_(pid), owner_(owner) {
        // The callback takes only the name and element, so each emitted Notice is unpacked here on
        // the executor.
        subscription_ = notices_.add(executor, [callback = std::move(callback)](const Notice& notice) {
            callback(notice.name, notice.element);
        });
        // Documents are followed only when an owner with RecentDocuments was given; without one,
        // documentsChanged_ stays empty and recheckDocuments never runs.
        if (owner_ != nullptr && owner_->documents_ != nullptr) {
            documentsChanged_ = owner_->documents_->watch(executor, [this] { recheckDocuments(); });
        }
        {
            // Seeds frames_ with this pid's windows already shown, so a first windowMoved for one
            // of them is compared with a known frame and add() accepts its id.
            std::lock_guard guard(lock_);
            for (const CompositorWindow& window : link_.picture().windows) {
                if (window.pid == pid_) {
                    frames_[window.id] = window.frame;
                }
            }
        }
        // The listener is added last because changed() may run on the bus thread at once and uses
        // every member set above.
        listener_ = link_.addListener([this](const CompositorChange& change) { changed(change); });
    }

    // The document watch and the link listener go first, so no new notice is produced while the
    // executor subscription is being cancelled.
    ~Observer() override {
        documentsChanged_.cancel();
        link_.removeListener(listener_);
        subscription_.cancel();
    }

    // Registers name for element: an element of another process is refused, and a window element
    // only when its id is in frames_; an application element is always accepted.
    bool add(WindowElement element, const std::string& name) override {
        if (element.pid != pid_) {
            return false;
        }
        std::lock_guard guard(lock_);
        if (!element.isApplication() && !frames_.contains(element.id)) {
            return false;
        }
        // Inserting a pair already registered changes nothing, so registering a name twice is
        // harmless.
        registrations_.insert({element.id, name});
        return true;
    }

private:
    using Kind = CompositorChange::Kind;

    // Focus changes are sent on their own window id; every other kind needs a nonzero id of this
    // pid.
    void changed(const CompositorChange& change) {
        const CompositorWindow& window = change.window;
        if (change.kind == Kind::windowFocused) {
            if (window.id != 0 && window.pid == pid_) {
                send(accessibility::focusedWindowChanged, window.id);
            }
            return;
        }
        if (window.id == 0 || window.pid != pid_) {
            return;
        }
        switch (change.kind) {
        case Kind::windowOpened: {
            {
                std::lock_guard guard(lock_);
                // Recording the frame on open gives windowMoved a frame to compare with, so it can
                // tell a move from a resize.
                frames_[window.id] = window.frame;
            }
            send(accessibility::windowCreated, window.id);
            break;
        }
        case Kind::windowClosed:
            // Sent before the registrations are erased, because send() checks them and the notice
            // would otherwise be dropped for names registered on this window.
            send(accessibility::elementDestroyed, window.id);
            {
                std::lock_guard guard(lock_);
                frames_.erase(window.id);
                // Drops every name registered on the closed window; pairs registered with id 0
                // stay and still match other windows.
                std::erase_if(registrations_, [&](const auto& entry) { return entry.first == window.id; });
            }
            break;
        case Kind::windowMoved: {
            std::optional<Rect> old;
            {
                std::lock_guard guard(lock_);
                if (const auto found = frames_.find(window.id); found != frames_.end()) {
                    // exchange stores the new frame and returns the old one; for a window not in
                    // frames_, old stays empty and both notices below are sent. Example: old
                    // {10,10,800,600}, new {30,10,800,600} gives windowMoved only.
                    old = std::exchange(found->second, window.frame);
                }
            }
            if (!old || old->x != window.frame.x || old->y != window.frame.y) {
                send(accessibility::windowMoved, window.id);
            }
            if (!old || old->width != window.frame.width || old->height != window.frame.height) {
                send(accessibility::windowResized, window.id);
            }
            break;
        }
        case Kind::windowMinimized:
            send(accessibility::windowMiniaturized, window.id);
            break;
        case Kind::windowRestored:
            send(accessibility::windowDeminiaturized, window.id);
            break;
        case Kind::windowRetitled:
            send(accessibility::titleChanged, window.id);
            break;
        default:
            break;
        }
    }

    // An app lists the file it shows a moment after showing it: a window whose document changed
    // with the recent files is told as retitled, as the document comes with the title elsewhere.
    void recheckDocuments() {
        // windows() gives nothing without trust or without shown windows; an empty list is used
        // then.
        const auto windows = owner_->windows(pid_).value_or(std::vector<WindowElement>{});
        // Each id that ShownDocuments reports as changed is sent as titleChanged; each window's
        // document is read through the owner's document().
        for (const std::uint64_t id : documents_.changed(windows, [this](const WindowElement& window) {
                 return owner_->document(window);
             })) {
            send(accessibility::titleChanged, id);
        }
    }

    // Checks registrations under lock_ but emits after releasing it, so listeners never run while
    // lock_ is held.
    void send(const char* name, std::uint64_t window) {
        {
            std::lock_guard guard(lock_);
            // A pair with id 0 stands for the whole process and matches any of its windows;
            // otherwise the window's own id must be registered for that name.
            if (registrations_.count({0, name}) == 0 && registrations_.count({window, name}) == 0) {
                return;
            }
        }
        notices_.emit({name, WindowElement{pid_, window}});
    }

    CompositorLink& link_;
    const int pid_;
    const CompositorWindows* const owner_;
    std::mutex lock_;
    std::map<std::uint64_t, Rect> frames_;
    std::set<std::pair<std::uint64_t, std::string>> registrations_; // (element id, name)
    ShownDocuments documents_;
    Subscribers<Notice> notices_;
    Subscription subscription_;
    std::uint64_t listener_ = 0;
    Subscription documentsChanged_;
};

// ---- CompositorWindows ----

CompositorWindows::CompositorWindows(CompositorLink& link, Settings& settings, Installer installer,
                                     Availability installable, const RecentDocuments* documents, Standing standing)
    : link_(link), settings_(settings), installer_(std::move(installer)), installable_(std::move(installable)),
      documents_(documents), standing_(std::move(standing)) {
    // Seeds lastFocused_ from the windows focused at start, so focusedWindow has a fallback before
    // any focus change arrives.
    for (const CompositorWindow& window : link_.picture().windows) {
        if (window.focused) {
            lastFocused_[window.pid] = window.id;
        }
    }
    // Set before the listener is added, so the first availabilityChanged is compared with the
    // state at start.
    available_ = link_.availability().available;
    listener_ = link_.addListener([this](const CompositorChange& change) { changed(change); });
    // The helper the consent put in place may have been turned off or removed since: it is put
    // back at every start.
    if (installer_ && settings_.boolean(settingsKeys::windowConsent) == std::optional<bool>(true)) {
        // install() only starts the thread and returns, so construction does not wait for the
        // installer.
        install();
    }
}

CompositorWindows::~CompositorWindows() {
    // Removed first so changed() cannot start a new follow() thread during destruction.
    link_.removeListener(listener_);
    std::thread running;
    {
        std::lock_guard guard(installLock_);
        // Clearing installAgain_ lets a running installs() loop end after its current run instead
        // of starting another.
        installAgain_ = false;
        running = std::move(installThread_);
    }
    if (running.joinable()) {
        // Joined outside installLock_, because the thread takes that lock itself before it ends.
        running.join();
    }
}

void CompositorWindows::install() {
    std::thread finished;
    {
        std::lock_guard guard(installLock_);
        // Only one run at a time: a request during one is kept as installAgain_ and picked up by
        // the loop in installs().
        if (installing_) {
            installAgain_ = true;
            return;
        }
        installing_ = true;
        status_ = {WindowHelperStatus::State::settingUp, {}};
        // A previous thread in the slot has already cleared installing_, so it is only finishing;
        // it is joined after the lock is released.
        finished = std::move(installThread_);
        installThread_ = std::thread([this] { installs(); });
    }
    if (finished.joinable()) {
        finished.join(); // it told its outcome already
    }
    // Tells watchers of the settingUp status stored above.
    trustNotices_.emit({});
}

void CompositorWindows::installs() {
    for (;;) {
        WindowHelperStatus outcome;
        try {
            // The installer runs without installLock_; a thrown exception becomes a failed status
            // with its message.
            outcome = installer_();
        } catch (const std::exception& failure) {
            outcome = {WindowHelperStatus::State::failed, failure.what()};
        }
        std::lock_guard guard(installLock_);
        // A run asked meanwhile discards this outcome and runs the installer again, so the stored
        // status is the one from the newest request.
        if (std::exchange(installAgain_, false)) {
            continue;
        }
        installing_ = false;
        status_ = std::move(outcome);
        break;
    }
    trustNotices_.emit({});
}

void CompositorWindows::follow() {
    std::thread finished;
    {
        std::lock_guard guard(installLock_);
        // An install under way tells its own outcome; a status of "none" is no helper of ours.
        if (!standing_ || installing_ || status_.state == WindowHelperStatus::State::none) {
            return;
        }
        installing_ = true;
        finished = std::move(installThread_);
        installThread_ = std::thread([this] {
            std::optional<WindowHelperStatus> now;
            try {
                now = standing_();
            } catch (const std::exception& failure) {
                // A failed read is only logged; now stays empty and the status is kept.
                windowsLog().info("Couldn't read how the window helper stands: %{public}s", std::string(failure.what()));
            }
            bool installNow = false;
            bool changed = false;
            {
                std::lock_guard guard(installLock_);
                if (std::exchange(installAgain_, false)) {
                    // An install was asked meanwhile: it runs now, on this thread, and tells.
                    status_ = {WindowHelperStatus::State::settingUp, {}};
                    installNow = true;
                } else {
                    installing_ = false;
                    // What the helper's answering says wins: it came back while this read.
                    if (now && *now != status_ && !link_.availability().available) {
                        status_ = std::move(*now);
                        changed = true;
                    }
                }
            }
            if (installNow) {
                trustNotices_.emit({});
                // installs() continues on this thread and clears installing_ when its loop ends.
                installs();
            } else if (changed) {
                trustNotices_.emit({});
            }
        });
    }
    if (finished.joinable()) {
        finished.join();
    }
}

// Returns a copy under installLock_, so the caller never sees a status half written by the install
// thread.
WindowHelperStatus CompositorWindows::helperStatus() const {
    std::lock_guard guard(installLock_);
    return status_;
}

void CompositorWindows::changed(const CompositorChange& change) {
    if (change.kind == CompositorChange::Kind::windowMoved) {
        std::lock_guard guard(lock_);
        // A move to exactly the frame asked means the placement settled; any other frame keeps the
        // record, so reads still ask the helper until the time-out.
        if (const auto found = asked_.find(change.window.id); found != asked_.end() && found->second.frame == change.window.frame) {
            asked_.erase(found);
        }
    } else if (change.kind == CompositorChange::Kind::windowFocused && change.window.id != 0) {
        std::lock_guard guard(lock_);
        lastFocused_[change.window.pid] = change.window.id;
    } else if (change.kind == CompositorChange::Kind::windowClosed) {
        std::lock_guard guard(lock_);
        asked_.erase(change.window.id);
        // The pid's last focus is forgotten only when it pointed at the closed window.
        if (const auto found = lastFocused_.find(change.window.pid); found != lastFocused_.end() && found->second == change.window.id) {
            lastFocused_.erase(found);
        }
    } else if (change.kind == CompositorChange::Kind::availabilityChanged) {
        const bool available = link_.availability().available;
        bool notify = false;
        {
            std::lock_guard guard(lock_);
            // Notifies only on a real flip of the value, so repeated availabilityChanged changes
            // with the same state give one notice.
            notify = std::exchange(available_, available) != available;
        }
        if (notify) {
            trustNotices_.emit({});
        }
        // Not answering (it went, or the desktop told of a change): the status says what is true
        // now, not "starting" for good.
        if (!available) {
            // Called outside lock_; follow() takes installLock_ and may start the install thread.
            follow();
        }
    }
}

Availability CompositorWindows::requestable() const {
    Availability now = link_.availability();
    // Without an installer, the link's availability is all there is to say.
    if (now.available || !installer_) {
        return now;
    }
    return installable_;
}

bool CompositorWindows::isTrusted() const {
    return settings_.boolean(settingsKeys::windowConsent) == std::optional<bool>(true) && link_.availability().available;
}

Subscription CompositorWindows::subscribeTrust(Executor& executor, TrustCallback callback) {
    return trustNotices_.add(executor, [callback = std::move(callback)](const TrustNotice&) { callback(); });
}

void CompositorWindows::requestTrust() {
    {
        // Held while storing, so that two requests at once give one notice.
        std::lock_guard guard(consentLock_);
        // Stored and announced only when not already true, so repeated requests give no extra
        // notice.
        if (settings_.boolean(settingsKeys::windowConsent) != std::optional<bool>(true)) {
            try {
                settings_.set(settingsKeys::windowConsent, true);
                trustNotices_.emit({});
            } catch (const SettingsError& error) {
                windowsLog().error("Couldn't keep the window consent: %{public}s", error);
                // A consent that could not be kept also starts no install.
                return;
            }
        }
    }
    // The helper answering later is told as a trust notice of its own.
    if (installer_ && !link_.availability().available) {
        install();
    }
}

void CompositorWindows::setMessagingTimeout(double seconds) {
    if (std::isfinite(seconds) && seconds > 0) {
        // Clamped to 60 s and rounded up to whole milliseconds: 0.0004 s gives 1 ms, 90 s gives
        // 60000 ms; non-finite or non-positive values are ignored.
        link_.setTimeout(std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(std::min(seconds, 60.0) * 1000))));
    }
}

std::unique_ptr<AccessibilityObserver> CompositorWindows::observe(int pid, Executor& executor,
                                                                  AccessibilityObserver::Callback callback) {
    if (!isTrusted()) {
        return nullptr;
    }
    const CompositorPicture picture = link_.picture();
    // An observer is made only for a process with at least one shown window, matching add()
    // accepting only known window ids.
    if (std::ranges::none_of(picture.windows, [pid](const CompositorWindow& window) { return window.pid == pid; })) {
        return nullptr;
    }
    return std::make_unique<Observer>(link_, pid, executor, std::move(callback), this);
}

std::optional<std::vector<WindowElement>> CompositorWindows::windows(int pid) const {
    if (!isTrusted()) {
        return std::nullopt;
    }
    const CompositorPicture picture = link_.picture();
    std::vector<WindowElement> elements;
    for (const CompositorWindow& window : picture.windows) {
        if (window.pid == pid) {
            // Elements keep the picture's order, top first.
            elements.push_back({pid, window.id});
        }
    }
    if (elements.empty()) {
        return std::nullopt; // no such app: a read that fails
    }
    return elements;
}

std::optional<WindowElement> CompositorWindows::focusedWindow(int pid) const {
    const std::optional<std::vector<WindowElement>> all = windows(pid);
    if (!all) {
        return std::nullopt;
    }
    const CompositorPicture picture = link_.picture();
    // The compositor's active window wins when it belongs to pid.
    if (const CompositorWindow* active = picture.window(picture.active); active != nullptr && active->pid == pid) {
        return WindowElement{pid, active->id};
    }
    {
        std::lock_guard guard(lock_);
        if (const auto last = lastFocused_.find(pid);
            last != lastFocused_.end() && std::ranges::find(*all, WindowElement{pid, last->second}) != all->end()) {
            return WindowElement{pid, last->second};
        }
    }
    // windows() never returns an empty list, so front() is the top window.
    return all->front();
}

std::optional<CompositorWindow> CompositorWindows::read(const WindowElement& element) const {
    if (element.isApplication() || !isTrusted()) {
        return std::nullopt;
    }
    std::optional<CompositorWindow> window;
    // During an unsettled placement the picture may still hold the old frame, so the helper is
    // asked directly.
    if (placing(element.id)) {
        // Where the compositor put it is its own word until it told of the frame asked.
        window = link_.readWindow(element.id);
    } else {
        // The picture follows every change the helper announced: no round trip to a shell that
        // may be busy drawing the very change the caller is reading about.
        const CompositorPicture picture = link_.picture();
        if (const CompositorWindow* shown = picture.window(element.id)) {
            window = *shown;
        }
    }
    // A window whose pid differs from the element's is treated as not found.
    if (!window || window->pid != element.pid) {
        return std::nullopt;
    }
    return window;
}

bool CompositorWindows::placing(std::uint64_t id) const {
    std::lock_guard guard(lock_);
    const auto found = asked_.find(id);
    // A placement older than the link's time-out counts as settled even if no matching move was
    // reported.
    return found != asked_.end() && std::chrono::steady_clock::now() - found->second.at <= link_.timeout();
}

std::optional<std::string> CompositorWindows::subrole(WindowElement element) const {
    const auto window = read(element);
    if (!window) {
        return std::nullopt;
    }
    // A window that is a dialog or transient for another gets the dialog role.
    return std::string(window->dialog || window->transient ? dialogRole : accessibility::standardWindow);
}

std::optional<std::string> CompositorWindows::title(WindowElement element) const {
    const auto window = read(element);
    return window ? std::optional(window->title) : std::nullopt;
}

std::optional<std::string> CompositorWindows::document(WindowElement element) const {
    if (documents_ == nullptr) {
        return std::nullopt;
    }
    const auto window = read(element);
    if (!window || window->title.empty()) {
        return std::nullopt;
    }
    // The app id serves as both id and class; it is listed as a stated id only when not empty.
    WindowOwner owner{window->appID, window->appID, std::nullopt, {}};
    if (!window->appID.empty()) {
        owner.statedIDs.push_back(window->appID);
    }
    std::error_code error;
    const std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(window->pid) + "/exe", error);
    if (!error) {
        owner.executable = exe;
    }
    return documents_->document(owner, window->pid, window->title);
}

std::optional<Rect> CompositorWindows::frame(WindowElement element) const {
    const auto window = read(element);
    return window ? std::optional(window->frame) : std::nullopt;
}

std::optional<bool> CompositorWindows::minimized(WindowElement element) const {
    const auto window = read(element);
    return window ? std::optional(window->minimized) : std::nullopt;
}

bool CompositorWindows::place(const WindowElement& element, const Rect& frame) {
    if (!placeable(frame)) {
        return false;
    }
    // Rounded to the nearest integer, halves away from zero: 10.6 becomes 11 and -2.5 becomes -3.
    const Rect rounded{double(std::lround(frame.x)), double(std::lround(frame.y)), double(std::lround(frame.width)),
                       double(std::lround(frame.height))};
    try {
        const bool done = link_.act(QStringLiteral("MoveResize"), element.id,
                                    {static_cast<int>(rounded.x), static_cast<int>(rounded.y), static_cast<int>(rounded.width),
                                     static_cast<int>(rounded.height)});
        std::lock_guard guard(lock_);
        if (done) {
            // Records the frame actually sent, so pendingOr and the settled check in changed()
            // compare rounded values.
            asked_[element.id] = {rounded, std::chrono::steady_clock::now()};
        } else {
            // A refused request drops any earlier record, so reads go back to the picture.
            asked_.erase(element.id);
        }
        return done;
    } catch (const CompositorError& error) {
        windowsLog().info("Couldn't place a window: %{public}s", std::string(error.what()));
        return false;
    }
}

Rect CompositorWindows::pendingOr(std::uint64_t id, const Rect& now) const {
    std::lock_guard guard(lock_);
    const auto found = asked_.find(id);
    if (found == asked_.end() || std::chrono::steady_clock::now() - found->second.at > link_.timeout()) {
        return now;
    }
    return found->second.frame;
}

bool CompositorWindows::setSize(WindowElement window, double width, double height) {
    const auto now = read(window);
    if (!now) {
        return false;
    }
    // The base is the last asked frame while one is pending: setPosition(100,50) then
    // setSize(800,600) before the compositor settles ends at {100,50,800,600}.
    const Rect base = pendingOr(window.id, now->frame);
    return place(window, Rect{base.x, base.y, width, height});
}

bool CompositorWindows::setPosition(WindowElement window, double x, double y) {
    const auto now = read(window);
    if (!now) {
        return false;
    }
    const Rect base = pendingOr(window.id, now->frame);
    // The size comes from the pending frame too, so a position never restores an older size.
    return place(window, Rect{x, y, base.width, base.height});
}

bool CompositorWindows::setFrame(WindowElement window, Rect frame) {
    // read() checks trust and the element's pid before the whole frame is sent.
    return read(window) && place(window, frame);
}

bool CompositorWindows::closeWindow(WindowElement window) {
    // read() refuses an application element, a window of another pid and any call without trust.
    if (!read(window)) {
        return false;
    }
    try {
        // Answers what the helper answered; a link error is logged and answers false.
        return link_.act(QStringLiteral("Close"), window.id);
    } catch (const CompositorError& error) {
        windowsLog().info("Couldn't ask a window to close: %{public}s", std::string(error.what()));
        return false;
    }
}

} // namespace ostrel
