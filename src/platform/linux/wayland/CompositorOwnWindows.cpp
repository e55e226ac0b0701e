#include "platform/linux/wayland/CompositorOwnWindows.hpp"

#include "platform/Logs.hpp"

#include <cmath>
#include <vector>

namespace ostrel {

namespace {

// How often a place is asked of the helper before the window is left where the compositor keeps
// it, and how long after each ask the window is looked at again.
constexpr int sendsAtMost = 3;
constexpr std::chrono::milliseconds checkAgain{400};

// Where the window is, to the whole pixel the move asks for.
bool landed(const Rect& shown, const Rect& asked) {
    return std::lround(shown.x) == std::lround(asked.x) && std::lround(shown.y) == std::lround(asked.y);
}

} // namespace

CompositorOwnWindows::CompositorOwnWindows(CompositorLink& link, int pid, std::chrono::milliseconds wait)
    : link_(link), pid_(pid), wait_(wait) {
    listener_ = link_.addListener([weak = std::weak_ptr(shared_), &link, pid](const CompositorChange& change) {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared) {
            return;
        }
        if (change.kind == CompositorChange::Kind::windowOpened || change.kind == CompositorChange::Kind::windowRetitled ||
            change.kind == CompositorChange::Kind::availabilityChanged) {
            placeWanted(weak, link, pid);
        }
        if ((change.kind == CompositorChange::Kind::windowOpened || change.kind == CompositorChange::Kind::windowMoved ||
             change.kind == CompositorChange::Kind::windowRetitled) &&
            change.window.pid == pid) {
            shared->shown.emit(change.window);
        }
    });
}

CompositorOwnWindows::~CompositorOwnWindows() {
    link_.removeListener(listener_);
}

std::optional<CompositorWindow> CompositorOwnWindows::newest(const CompositorPicture& picture, int pid,
                                                             const std::string& title) {
    // The picture lists windows top first; a window shown again is a new one to the compositor, and
    // the old one may linger a moment: the highest id is the newest.
    std::optional<CompositorWindow> found;
    for (const CompositorWindow& window : picture.windows) {
        if (window.pid == pid && window.title == title && (!found || window.id > found->id)) {
            found = window;
        }
    }
    return found;
}

std::optional<Rect> CompositorOwnWindows::frame(const std::string& title) const {
    if (const auto window = newest(link_.picture(), pid_, title)) {
        return window->frame;
    }
    return std::nullopt;
}

Subscription CompositorOwnWindows::watch(const std::string& title, Executor& executor, FrameCallback callback) {
    return shared_->shown.add(executor, [title, callback = std::move(callback)](const CompositorWindow& window) {
        if (window.title == title) {
            callback(window.frame);
        }
    });
}

void CompositorOwnWindows::place(const std::string& title, const Rect& frame) {
    {
        std::lock_guard guard(shared_->lock);
        shared_->wanted[title] = {frame, Clock::now() + wait_, 0};
    }
    link_.after(std::chrono::milliseconds(0), [weak = std::weak_ptr(shared_), &link = link_, pid = pid_] {
        placeWanted(weak, link, pid);
    });
    // Past the wait the place is forgotten, so a window of that title opened much later is not put there.
    link_.after(wait_ + std::chrono::milliseconds(1), [weak = std::weak_ptr(shared_), &link = link_, pid = pid_] {
        placeWanted(weak, link, pid);
    });
}

void CompositorOwnWindows::placeWanted(const std::weak_ptr<Shared>& weak, CompositorLink& link, int pid) {
    const std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) {
        return;
    }
    const CompositorPicture picture = link.picture();
    std::vector<std::pair<std::uint64_t, Rect>> send;
    {
        std::lock_guard guard(shared->lock);
        const Clock::time_point now = Clock::now();
        std::erase_if(shared->wanted, [now](const auto& entry) { return entry.second.until < now; });
        for (auto entry = shared->wanted.begin(); entry != shared->wanted.end();) {
            Shared::Wanted& wanted = entry->second;
            const auto window = newest(picture, pid, entry->first);
            const bool due = wanted.sent == 0 || now - wanted.lastSent >= checkAgain;
            if (window && wanted.sent > 0 && landed(window->frame, wanted.frame)) {
                entry = shared->wanted.erase(entry);
            } else if (window && due && wanted.sent < sendsAtMost) {
                send.emplace_back(window->id, wanted.frame);
                ++wanted.sent;
                wanted.lastSent = now;
                ++entry;
            } else if (window && due) {
                entry = shared->wanted.erase(entry); // the compositor keeps it elsewhere
            } else {
                ++entry;
            }
        }
    }
    if (!send.empty()) {
        // Looked at again a moment later, whether or not the compositor says it moved it.
        link.after(checkAgain + std::chrono::milliseconds(10), [weak, &link, pid] { placeWanted(weak, link, pid); });
    }
    for (const auto& [id, frame] : send) {
        // One move-resize, as the placement of other windows asks: the size and the place land together.
        link.actLater(
            QStringLiteral("MoveResize"), id,
            [](std::optional<bool> done) {
                if (done != true) {
                    windowsLog().info("the compositor helper did not place our window");
                }
            },
            {int(std::lround(frame.x)), int(std::lround(frame.y)), int(std::lround(frame.width)),
             int(std::lround(frame.height))});
    }
}

} // namespace ostrel
