#pragma once

#include "platform/WindowAccessibility.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// The running apps' windows under the trust permission: without it every read fails and no
// observer can be made. setSize, setPosition and setFrame change a window's frame with the
// notices the driver's moves send. While the role is not available, a request of trust may put
// the window helper in place, as our compositor helper does.
class SimAccessibility final : public WindowAccessibility {
public:
    using Core = SimulatedMachine::Core;

    explicit SimAccessibility(std::shared_ptr<Core> core);

    Availability availability() const override;
    Availability requestable() const override;
    WindowHelperStatus helperStatus() const override;
    bool isTrusted() const override;
    Subscription subscribeTrust(Executor& executor, TrustCallback callback) override;

    // As the system asks: only while the permission is off; a change sends the trust notice.
    void requestTrust() override;
    void setMessagingTimeout(double seconds) override;
    std::unique_ptr<AccessibilityObserver> observe(int pid, Executor& executor,
                                                   AccessibilityObserver::Callback callback) override;
    std::optional<std::vector<WindowElement>> windows(int pid) const override;
    std::optional<WindowElement> focusedWindow(int pid) const override;
    std::optional<std::string> subrole(WindowElement element) const override;
    std::optional<std::string> title(WindowElement element) const override;
    std::optional<std::string> document(WindowElement element) const override;
    std::optional<Rect> frame(WindowElement element) const override;
    std::optional<bool> minimized(WindowElement element) const override;
    bool setSize(WindowElement element, double width, double height) override;
    bool setPosition(WindowElement element, double x, double y) override;
    bool setFrame(WindowElement element, Rect to) override;

    // As the window's close button: it closes, as the driver's closeWindow() does.
    bool closeWindow(WindowElement element) override;

private:
    // Changes a window's frame as the driver's move and resize do, with their notice.
    template <class Change>
    bool change(const std::string& name, WindowElement element, Change change, const char* notice);

    // Counts the call; false when it fails or the permission is off. Caller holds the lock.
    bool readable(const std::string& name) const;

    template <class Read>
    auto read(const std::string& name, WindowElement element, Read read) const
        -> decltype(read(std::declval<const MachineState::Window&>()));

    std::shared_ptr<Core> core_;
};

} // namespace ostrel
