#pragma once

#include "platform/linux/wayland/CompositorLink.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace ostrel {

// Keeps windows of our own process above every other window through the compositor helper
// (KeepAbove of org.ostrel.Compositor1), in a Wayland session, where no client can stack itself. A
// window is named by its title: the first window of this process with that title that the helper
// serves within the wait is asked for, once; a window shown again is a new window to the
// compositor and is asked for again when keepAbove() is called for it again.
//
// A helper from before KeepAbove answers that it does not know the method; the window then stays
// where the compositor puts it, and nothing else changes.
//
// Deliberately not here: which window to keep above (the banner's panel says so) and X11, where
// the window manager takes the request from the window itself.
//
// Threading: keepAbove() from any thread; the window is looked for and asked for on the bus
// thread, without waiting for the helper's answer. Destroy it before the link.
class CompositorKeepAbove {
public:
    // pid: the process whose windows are kept above (ours; a test's stand-in client's). The wait
    // is the banner's whole time on screen: a busy compositor may serve the window seconds late,
    // and it is worth keeping above until it goes.
    CompositorKeepAbove(CompositorLink& link, int pid,
                        std::chrono::milliseconds wait = std::chrono::seconds(10));
    ~CompositorKeepAbove();

    CompositorKeepAbove(const CompositorKeepAbove&) = delete;
    CompositorKeepAbove& operator=(const CompositorKeepAbove&) = delete;

    void keepAbove(const std::string& title);

    // The windows asked for so far, and how many the helper said it keeps above, for tests.
    std::set<std::uint64_t> asked() const;
    int kept() const;

private:
    using Clock = std::chrono::steady_clock;

    // What the bus thread's work shares with this object; work still queued once this is gone
    // finds it gone and does nothing.
    struct Shared {
        std::mutex lock;
        std::map<std::string, Clock::time_point> wanted; // title, until when it is looked for
        std::set<std::uint64_t> asked;
        int kept = 0;
    };

    // Asks for every served window of pid whose title is wanted and that was not asked for yet;
    // forgets the titles whose wait is over. Bus thread.
    static void look(const std::weak_ptr<Shared>& weak, CompositorLink& link, int pid);

    CompositorLink& link_;
    int pid_;
    std::chrono::milliseconds wait_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::uint64_t listener_ = 0;
};

} // namespace ostrel
