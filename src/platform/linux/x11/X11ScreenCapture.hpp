#pragma once

#include "platform/Displays.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/Settings.hpp"
#include "platform/Workspace.hpp"
#include "platform/linux/x11/X11Connection.hpp"

#include <mutex>

namespace ostrel {

// Screenshots on an X11 desktop, read from the root window (GetImage) of the X server: the
// screen a request names is the RandR monitor of that id as the Displays role lists it (none
// listed: the whole root). Which windows are hidden follows the workspace: the windows of its
// own pid, and of every running app whose id (as the workspace identifies the app of each
// process) is on the request's exclusion list: their managed windows with the manager's frame
// around them (the title bar holds the window's title), and their unmanaged ones (menus, pop-ups).
// A window is painted over wherever it is, also where another covers it. The server is grabbed
// while the windows are found and the screen is read, so none moves in between.
//
// X11 has no permission of its own for this: the permission is our own consent setting
// ("screenConsent"), which requestAccess() grants at once. It is available with the X display
// and an EWMH window manager (without one the apps and their windows are not known, so nothing
// could be hidden); a Wayland session has no such role (LinuxPlatform says why).
//
// Threading: every member may be called from any thread; take() blocks on the X server, for a
// few round trips and the screen's pixels.
class X11ScreenCapture final : public ScreenCapture {
public:
    // Why a Wayland session has no screenshots: its portal asks the user at every shot (or hands
    // over a stream the user picks), and the assistant takes its picture without a question.
    static constexpr const char* waylandReason =
        "in a Wayland session only the desktop's portal takes screenshots, and it asks the user at every shot";

    // All must outlive this. workspace: the running apps and this process's pid; displays: the
    // screens by id; settings: where the consent is kept.
    X11ScreenCapture(X11Connection& x11, const Workspace& workspace, const Displays& displays, Settings& settings);

    X11ScreenCapture(const X11ScreenCapture&) = delete;
    X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

    Availability availability() const override;
    bool isAllowed() const override;
    // Grants the consent: stored. When it cannot be stored nothing changes (logged).
    void requestAccess() override;

protected:
    Picture capture(const ScreenshotRequest& request) const override;

private:
    X11Connection& x11_;
    const Workspace& workspace_;
    const Displays& displays_;
    Settings& settings_;
    std::mutex consentLock_;
};

} // namespace ostrel
