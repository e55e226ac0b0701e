#pragma once

#include "core/foundation/Rect.hpp"
#include "platform/Executor.hpp"
#include "platform/Subscription.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel {

// Where the compositor shows windows of our own process and where it is asked to put them,
// through the compositor helper (the picture's frames and MoveResize of org.ostrel.Compositor1), in
// a Wayland session, where a client can neither read nor set its window's place. A window is named
// by its title, as CompositorKeepAbove names it: the newest window of this process with that title
// that the helper serves.
//
// Frames are the helper's: outer frames in layout pixels, top-left origin, y downward.
//
// Threading: every member from any thread; the helper is asked on the bus thread without waiting
// for its answer, and watchers are told on their executors. Destroy it before the link.
class CompositorOwnWindows {
public:
    using FrameCallback = std::function<void(const Rect& frame)>;

    // pid: the process whose windows these are (ours; a test's stand-in client's).
    // wait: how long a place asked for a window the helper does not serve yet is kept for it; a
    // busy compositor may serve a new window seconds late.
    CompositorOwnWindows(CompositorLink& link, int pid, std::chrono::milliseconds wait = std::chrono::seconds(10));
    ~CompositorOwnWindows();

    CompositorOwnWindows(const CompositorOwnWindows&) = delete;
    CompositorOwnWindows& operator=(const CompositorOwnWindows&) = delete;

    // Where the compositor shows the window now; nothing when the helper does not serve it.
    std::optional<Rect> frame(const std::string& title) const;
    // Tells callback on executor the window's frame whenever the helper reports it opened or moved
    // (a move of the student's hand through the compositor's own move included).
    [[nodiscard]] Subscription watch(const std::string& title, Executor& executor, FrameCallback callback);
    // Asks the helper to put the window at frame; a window that has not reached the helper yet is
    // put there once it does, within the wait. A later place for the same title replaces it.
    void place(const std::string& title, const Rect& frame);

private:
    using Clock = std::chrono::steady_clock;

    struct Shared {
        std::mutex lock;
        struct Wanted {
            Rect frame;
            Clock::time_point until;
            int sent = 0; // times asked of the helper so far
            Clock::time_point lastSent{};
        };
        std::map<std::string, Wanted> wanted; // by title
        Subscribers<CompositorWindow> shown; // our windows as they open and move
    };

    static std::optional<CompositorWindow> newest(const CompositorPicture& picture, int pid, const std::string& title);
    // Sends the places still wanted for windows the helper serves now, and again, a few times, for
    // a window not yet where it was asked: a busy compositor may place a window it maps after the
    // move it was asked. Bus thread.
    static void placeWanted(const std::weak_ptr<Shared>& weak, CompositorLink& link, int pid);

    CompositorLink& link_;
    int pid_;
    std::chrono::milliseconds wait_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::uint64_t listener_ = 0;
};

} // namespace ostrel
