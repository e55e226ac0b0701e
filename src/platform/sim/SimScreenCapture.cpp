/*
 * Gates screen pictures on the "screenCapture" permission in the machine state and draws them with
 * SimulatedScreen for the chosen screen. Each public method takes the core's lock. permission()
 * reads the map without locking, so it is called only from inside those methods.
 */
#include "platform/sim/SimScreenCapture.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"
#include "platform/sim/SimulatedScreen.hpp"

#include <mutex>
#include <optional>
#include <utility>

namespace ostrel {

SimScreenCapture::SimScreenCapture(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimScreenCapture::availability() const {
    return core_->availability("screenCapture");
}

bool SimScreenCapture::isAllowed() const {
    std::lock_guard guard(core_->lock);
    // Any value other than granted, including a missing entry, means capture is not allowed.
    return !core_->fails("screenCaptureAllowed") && permission() == MachineState::Permission::granted;
}

void SimScreenCapture::requestAccess() {
    std::lock_guard guard(core_->lock);
    // Only an undetermined permission is changed, and it is always changed to granted; denied
    // stays denied.
    if (!core_->fails("requestScreenCapture") && permission() == MachineState::Permission::notDetermined) {
        core_->state.permissions["screenCapture"] = MachineState::Permission::granted;
    }
}

ScreenCapture::Picture SimScreenCapture::capture(const ScreenshotRequest& request) const {
    std::lock_guard guard(core_->lock);
    if (core_->fails("captureScreen")) {
        throw ScreenCaptureError("the screen could not be read (simulated)");
    }
    // When chosenScreen finds nothing among the current screens for request.display, capture
    // throws ScreenCaptureError.
    const std::optional<Rect> screen = chosenScreen(core_->screens(), request.display);
    if (!screen) {
        throw ScreenCaptureError("no screen is connected");
    }
    return SimulatedScreen::draw(core_->state, *screen, request.exclusions);
}

MachineState::Permission SimScreenCapture::permission() const {
    const auto found = core_->state.permissions.find("screenCapture");
    // A missing entry counts as notDetermined.
    return found == core_->state.permissions.end() ? MachineState::Permission::notDetermined : found->second;
}

} // namespace ostrel
