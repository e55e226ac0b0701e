#pragma once

#include "platform/Displays.hpp"
#include "platform/linux/wayland/CompositorLink.hpp"

#include <vector>

namespace ostrel {

// The screens of a Wayland session as our compositor helper serves its monitors (CompositorLink,
// GetMonitors): each monitor is a Screen whose id is the compositor's monitor index, the primary
// first and the others in the compositor's order, frames and work areas turned into the
// bottom-left space of the primary monitor (y' = H - (y + h)) as RandRDisplays gives them on
// X11. The compositor knows no EDID: screens have no uuid, their name is "Monitor N" (N counted
// from 1 in the compositor's order) and none is known to be built in.
//
// A helper that serves no monitors (one from before they were in the contract), or none at all,
// leaves the screens to the fallback when one is given (the application's own toolkit), else
// lists none and says why.
//
// Threading: every member may be called from any thread; reads take the link's picture. Notices
// follow the link's monitor and availability changes (and the fallback's) and reach each
// subscriber on its executor. The link and the fallback outlive this object.
class CompositorDisplays final : public Displays {
public:
    explicit CompositorDisplays(CompositorLink& link, Displays* fallback = nullptr);
    ~CompositorDisplays() override;

    CompositorDisplays(const CompositorDisplays&) = delete;
    CompositorDisplays& operator=(const CompositorDisplays&) = delete;

    Availability availability() const override;
    std::vector<Screen> screens() const override;
    Subscription subscribe(Executor& executor, Callback callback) override;

    // The helper's monitors as screens, in the order and space above.
    static std::vector<Screen> screensOf(const std::vector<CompositorMonitor>& monitors);

private:
    CompositorLink& link_;
    Displays* const fallback_;
    Subscribers<ScreensChanged> notices_;
    std::uint64_t listener_ = 0;
};

} // namespace ostrel
