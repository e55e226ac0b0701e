#include "app/autopilot/Arrangement.hpp"

#include "app/autopilot/Windows.hpp"

#include <algorithm>
#include <utility>

namespace ostrel {

std::unique_ptr<Arrangement> Arrangement::start(const RoutineEdits::Layout& layout, Workspace& workspace,
                                                WindowAccessibility& accessibility, Displays& displays,
                                                Executor& main, Moved moved) {
    std::unique_ptr<Arrangement> arrangement(
        new Arrangement(layout, workspace, accessibility, displays, main, std::move(moved)));
    if (!layout.empty()) {
        arrangement->next_ = main.postAfter(0, [raw = arrangement.get()] { raw->pass(); });
    }
    return arrangement;
}

Arrangement::Arrangement(const RoutineEdits::Layout& layout, Workspace& workspace,
                         WindowAccessibility& accessibility, Displays& displays, Executor& main, Moved moved)
    : pending_(layout), workspace_(workspace), accessibility_(accessibility), displays_(displays), main_(main),
      moved_(std::move(moved)) {}

Arrangement::~Arrangement() { stop(); }

void Arrangement::stop() {
    *stopped_ = true;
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

void Arrangement::pass() {
    const std::shared_ptr<bool> stopped = stopped_;
    ++passes_;
    readBack();
    // A pass that only reads windows back asks nothing of the workspace.
    const std::vector<RunningApp> running = pending_.empty() ? std::vector<RunningApp>() : workspace_.runningApps();
    const auto sameID = [less = pending_.key_comp()](const std::string& a, const std::string& b) {
        return !less(a, b) && !less(b, a);
    };
    for (auto entry = pending_.begin(); entry != pending_.end();) {
        const auto app = std::ranges::find_if(running, [&](const RunningApp& candidate) {
            return candidate.bundleID && sameID(*candidate.bundleID, entry->first);
        });
        const auto window = app != running.end() ? Windows::front(accessibility_, app->pid) : std::nullopt;
        if (!window) {
            ++entry;
            continue;
        }
        const RoutineEdits::Placement placement = entry->second;
        entry = pending_.erase(entry);

        const auto current = Windows::frame(accessibility_, *window);
        const auto target = Windows::target(placement, current, usableAreas(displays_.screens()));
        if (!target || (current && *current == *target)) {
            continue;
        }
        if (current && moved_) {
            // A copy: the callback may destroy this object, and with it moved_.
            const Moved moved = moved_;
            moved(*window, *current);
            if (*stopped) {
                return;
            }
        }
        restore(accessibility_, *window, *target);
        asked_.push_back({*window, *target});
    }
    if ((pending_.empty() && asked_.empty()) || passes_ >= maxPasses) {
        pending_.clear();
        asked_.clear();
        return;
    }
    next_ = main_.postAfter(passInterval, [this] { pass(); });
}

} // namespace ostrel
