#pragma once

#include "support/PrivateBus.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include <xcb/xcb.h>

namespace ostrel::test {

// A virtual X server of the test's own (Xvfb) with a real EWMH window manager (openbox) on it, for
// the tests of the window back ends, plus a client connection of the test's own to read what the
// manager publishes and to act as another client would.
//
// openbox runs with a configuration written by this fixture into a temporary folder, where its
// HOME and XDG folders point too; DISPLAY is set in its environment only, never in the test
// process. No session manager, no autostart, no key or mouse bindings, one desktop, no animations
// (unless the options ask for openbox's minimise animation), and predictable placement: a window
// without a position of its own goes to the top-left of the free area of the primary monitor (the
// next one below it), a window with a user-given position has its frame's top-left there. Windows
// keep their decorations, so frames have real extents.
//
// What openbox 3.6 does that a back end has to bear (seen on Debian 12): a normal window's
// _NET_FRAME_EXTENTS are 1, 1, 20, 5 (left, right, top, bottom), a splash window has no frame
// (0, 0, 0, 0) and is still in _NET_CLIENT_LIST; a new window is focused and made active;
// iconifying the active window makes another one active; when the active window closes and no
// other can take the focus, _NET_ACTIVE_WINDOW keeps naming the destroyed window. Stopped
// politely it empties _NET_CLIENT_LIST but leaves _NET_SUPPORTING_WM_CHECK on the root naming its
// destroyed window, and _NET_ACTIVE_WINDOW as it was; killed, it leaves every root property as it
// was. A manager started again may get the same supporting-window id as the one before.
//
// A compositing manager (xcompmgr) can be started and stopped as a desktop's effects are turned on
// and off.
//
// The window manager can be stopped and started again; the server and the manager are killed by
// their pids when this goes. Every wait is bounded and throws std::runtime_error past its limit.
//
// Threading: one test thread at a time.
class ManagedDisplay {
public:
    enum class Monitors {
        one,           // the whole screen
        twoSideBySide  // the screen split in a left (primary) and a right half, as RandR 1.5 monitors
    };
    enum class Animation {
        none,
        // openbox's (minimise and restore move the frame towards and from where the window's icon
        // would be, a titlebar only, for a moment before the window's own place)
        iconify
    };
    struct Options {
        int width = 1280;
        int height = 1024;
        Monitors monitors = Monitors::one;
        Animation animation = Animation::none;

        // A width x height screen split in two monitors.
        static Options sideBySide(int width = 2560, int height = 1024) {
            return {width, height, Monitors::twoSideBySide, Animation::none};
        }
        static Options animated() { return {1280, 1024, Monitors::one, Animation::iconify}; }
    };
    enum class Stop {
        politely,  // SIGTERM: the manager gives the windows back to the root and removes its own
        crash      // SIGKILL: the manager leaves without cleaning up anything
    };
    struct Rectangle {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Rectangle&) const = default;
    };

    // Starts the server, defines the monitors, and starts the window manager; returns once the
    // manager is ready. Throws std::runtime_error when any of it fails or takes too long.
    explicit ManagedDisplay(Options options);
    ManagedDisplay() : ManagedDisplay(Options{}) {}
    ~ManagedDisplay();

    ManagedDisplay(const ManagedDisplay&) = delete;
    ManagedDisplay& operator=(const ManagedDisplay&) = delete;

    // The display name (":N") to hand to the back end and to the test's window programs.
    const std::string& name() const { return name_; }
    xcb_connection_t* connection() const { return connection_.get(); }
    xcb_window_t root() const { return root_; }
    xcb_atom_t atom(const std::string& name) const;

    // Stops the window manager and returns once its supporting window is gone.
    void stopWindowManager(Stop how = Stop::politely);
    // Holds the window manager still (SIGSTOP), as a manager busy elsewhere: the server keeps
    // what the manager would read until resumeWindowManager() (SIGCONT). Nothing without one.
    // Never while the manager holds the server grabbed, which would hold every client still.
    void pauseWindowManager();
    void resumeWindowManager();
    // Starts the window manager again (after stopWindowManager()) and returns once it announces
    // itself and has taken in the windows already shown. Throws when one runs already.
    void startWindowManager();
    bool windowManagerRunning() const { return manager_ != nullptr; }
    // The manager's pid, or -1 when none runs.
    pid_t windowManagerPid() const { return manager_ ? manager_->pid() : -1; }
    // What the window manager wrote on its standard output and error so far, for a failing test.
    std::string windowManagerLog() const;

    // The window the manager names in the root's _NET_SUPPORTING_WM_CHECK when that window names
    // itself too; XCB_NONE otherwise (no manager, or one that left without cleaning up).
    xcb_window_t supportingWindow() const;
    // The root's _NET_CLIENT_LIST, in the order the manager gives it.
    std::vector<xcb_window_t> clientList() const;
    // The root's _NET_ACTIVE_WINDOW (XCB_NONE when none or unset).
    xcb_window_t activeWindow() const;
    // The RandR monitors of the screen, left to right.
    std::vector<Rectangle> monitors() const;

    // Starts a compositing manager (xcompmgr) on the display and returns once it owns the
    // _NET_WM_CM_S0 selection; stopCompositor() kills it and returns once the selection has no
    // owner. Throws when one runs already, or past the limit.
    void startCompositor();
    void stopCompositor();
    bool compositing() const;

    // A window's _NET_WM_NAME, else its WM_NAME; empty when it has neither or is gone.
    std::string windowName(xcb_window_t window) const;
    // The first of clientList() named name; XCB_NONE when none is.
    xcb_window_t clientNamed(const std::string& name) const;
    // Whether the process pid has a connection to the server open (the X-Resource extension's
    // client ids).
    bool hasClientOf(pid_t pid) const;

    // Sends WM_DELETE_WINDOW to the window as a window manager (or a back end) asks it to close,
    // and returns once the server has delivered it.
    void askToClose(xcb_window_t window) const;

    // Gives the root window a background of one colour (0xRRGGBB, the 24-bit visual's pixel), so
    // that whatever no window covers shows it, also where a window has just closed. Returns once
    // the server has painted it.
    void paintBackground(std::uint32_t rgb) const;

    // Types the key of keysym (an X keysym, 0xff0d for Return) on the server's keyboard through
    // XTEST, Shift held when asked, and returns once the server has handled it: the window with
    // the keyboard's focus gets it. Throws std::runtime_error when no key of the keymap has it.
    void typeKey(std::uint32_t keysym, bool shift = false) const;

    // Pings the window as a window manager does (_NET_WM_PING) and waits up to limit (scaled) for
    // its client to answer, which it does from its event loop: whether the loop turned by then.
    bool answersPing(xcb_window_t window, std::chrono::milliseconds limit) const;

private:
    bool answersWithin(std::chrono::milliseconds limit);
    struct Closer {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    void defineMonitors(Monitors monitors);
    void waitForManager(const std::vector<xcb_window_t>& shown, std::chrono::steady_clock::time_point deadline);
    std::vector<xcb_window_t> shownClients() const;
    bool takenIn(const std::vector<xcb_window_t>& windows) const;
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;
    void roundTrip() const;

    TempDir folder_;
    std::unique_ptr<VirtualDisplay> display_;
    std::string name_;
    std::unique_ptr<xcb_connection_t, Closer> connection_;
    xcb_window_t root_ = XCB_NONE;
    std::string configFile_;
    std::unique_ptr<StartedProgram> manager_;
    xcb_window_t managerWindow_ = XCB_NONE;
    std::unique_ptr<StartedProgram> compositor_;
};

} // namespace ostrel::test
