#pragma once

#include "platform/ScreenCapture.hpp"

#include <string>
#include <utility>

namespace ostrel {

// The screenshot role where a desktop has none: not available with the reason, never allowed,
// and every take() gives no file and says why.
class UnavailableScreenCapture final : public ScreenCapture {
public:
    explicit UnavailableScreenCapture(std::string reason) : reason_(std::move(reason)) {}

    Availability availability() const override { return Availability::no(reason_); }
    bool isAllowed() const override { return false; }
    void requestAccess() override {}

protected:
    Picture capture(const ScreenshotRequest&) const override { throw ScreenCaptureError(reason_); }

private:
    std::string reason_;
};

} // namespace ostrel
