/*
 * Runs an arrangement as a chain of passes on the main executor. start() builds the object and
 * posts the first pass. Each pass reads back the windows the previous pass moved, then looks for
 * each pending target's window among the running apps, reporting and placing each one it finds. It
 * then posts the next pass, until nothing waits or maxPasses is reached. A callback may stop or
 * destroy the object in the middle of a pass; the shared stopped_ flag is how the pass notices and
 * leaves at once.
 */
#include "app/autopilot/Arrangement.hpp"

#include "app/autopilot/Windows.hpp"
#include "core/foundation/Text.hpp"

#include <algorithm>
#include <utility>

namespace ostrel {

std::unique_ptr<Arrangement> Arrangement::start(std::vector<Target> targets, Workspace& workspace,
                                                WindowAccessibility& accessibility, Displays& displays,
                                                Executor& main, Moved moved, Opened opened) {
    // Taken before the targets are moved into the constructor.
    const bool any = !targets.empty();
    std::unique_ptr<Arrangement> arrangement(new Arrangement(std::move(targets), workspace, accessibility, displays,
                                                             main, std::move(moved), std::move(opened)));
    if (any) {
        // The raw pointer is only used while next_ is pending; stop(), which the destructor calls,
        // cancels it.
        arrangement->next_ = main.postAfter(0, [raw = arrangement.get()] { raw->pass(); });
    }
    return arrangement;
}

std::unique_ptr<Arrangement> Arrangement::start(const RoutineEdits::Layout& layout, Workspace& workspace,
                                                WindowAccessibility& accessibility, Displays& displays,
                                                Executor& main, Moved moved) {
    std::vector<Target> targets;
    // Layout targets have no document and no before, so they are only placed and never reported.
    for (const auto& [appID, placement] : layout) {
        targets.push_back({appID, std::nullopt, placement, std::nullopt});
    }
    return start(std::move(targets), workspace, accessibility, displays, main, std::move(moved));
}

Arrangement::Arrangement(std::vector<Target> targets, Workspace& workspace, WindowAccessibility& accessibility,
                         Displays& displays, Executor& main, Moved moved, Opened opened)
    : pending_(std::move(targets)), workspace_(workspace), accessibility_(accessibility), displays_(displays),
      main_(main), moved_(std::move(moved)), opened_(std::move(opened)) {}

Arrangement::~Arrangement() { stop(); }

void Arrangement::stop() {
    *stopped_ = true;
    // Cancelling the posted pass and emptying both lists makes isRunning() false right away.
    next_.cancel();
    pending_.clear();
    asked_.clear();
}

bool Arrangement::isRunning() const { return !*stopped_ && (!pending_.empty() || !asked_.empty()); }

void Arrangement::restore(WindowAccessibility& accessibility, WindowElement window, Rect frame) {
    accessibility.setFrame(window, frame);
}

void Arrangement::readBack() {
    // Read back once, after the first move: the second is the last try, whatever it shows.
    for (const Asked& asked : std::exchange(asked_, {})) {
        const auto now = Windows::frame(accessibility_, asked.window);
        // A window that closed meanwhile, or that is where it was asked to be, is done.
        if (now && *now != asked.target) {
            restore(accessibility_, asked.window, asked.target);
        }
    }
}

std::optional<WindowElement> Arrangement::find(const Target& target, const std::vector<RunningApp>& running) const {
    // A window newly showing the document wins; otherwise the first matching window that was among
    // before is used.
    std::optional<WindowElement> shownBefore;
    for (const RunningApp& app : running) {
        if (!app.bundleID || !text::equal(*app.bundleID, target.appID)) {
            continue;
        }
        if (!target.document) {
            return Windows::front(accessibility_, app.pid); // the first running start of the app
        }
        // Any start of the app may show it: some apps open each document in a process of its own.
        for (const WindowElement& window : Windows::showing(accessibility_, app.pid, *target.document)) {
            // Without before, every window counts as new.
            const bool old = target.before && std::ranges::find(*target.before, window) != target.before->end();
            if (!old) {
                return window;
            }
            shownBefore = shownBefore.value_or(window);
        }
    }
    return shownBefore;
}

bool Arrangement::act(const Target& target, WindowElement window) {
    // A local copy keeps the flag alive even if a callback destroys this object.
    const std::shared_ptr<bool> stopped = stopped_;
    const bool opened = target.before && std::ranges::find(*target.before, window) == target.before->end();
    if (opened && opened_) {
        // A copy: the callback may destroy this object, and with it opened_.
        const Opened report = opened_;
        report(window);
        if (*stopped) {
            return false;
        }
    }
    if (!target.placement) {
        return true;
    }
    const auto current = Windows::frame(accessibility_, window);
    // No place, or a window already at its place, finishes the target with no move.
    const auto place = Windows::target(*target.placement, current, usableAreas(displays_.screens()));
    if (!place || (current && *current == *place)) {
        return true;
    }
    // Only a readable frame is reported; a window whose frame cannot be read is moved without a
    // record.
    if (current && moved_) {
        const Moved moved = moved_;
        moved(window, *current);
        if (*stopped) {
            return false;
        }
    }
    restore(accessibility_, window, *place);
    asked_.push_back({window, *place});
    return true;
}

void Arrangement::pass() {
    ++passes_;
    readBack();
    // A pass that only reads windows back asks nothing of the workspace.
    const std::vector<RunningApp> running = pending_.empty() ? std::vector<RunningApp>() : workspace_.runningApps();
    // A running list is fetched only when some target is still pending. Passes run at 0, 0.5, and
    // so on up to 9.5 s, which makes 20 passes.
    for (auto entry = pending_.begin(); entry != pending_.end();) {
        const auto window = find(*entry, running);
        if (!window) {
            ++entry;
            continue;
        }
        const Target target = std::move(*entry);
        // The target is erased before act(), because a callback that calls stop() clears pending_
        // and invalidates entry.
        entry = pending_.erase(entry);
        if (!act(target, *window)) {
            return; // stopped from a callback: this may be gone
        }
    }
    // Reaching the pass limit drops whatever is still pending, along with the windows waiting to
    // be read back.
    if ((pending_.empty() && asked_.empty()) || passes_ >= maxPasses) {
        pending_.clear();
        asked_.clear();
        return;
    }
    next_ = main_.postAfter(passInterval, [this] { pass(); });
}

} // namespace ostrel
