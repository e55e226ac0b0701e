#pragma once

#include "support/StartedProgram.hpp"

#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

// A real GTK 4 app for the tests that place windows: one normal, resizable window with the app id
// and title given (gtk-window/window.js, run by gjs), drawn with GTK's own decorations and
// answering each of the compositor's or window manager's configures as GTK does. It runs wherever
// its environment points it: WAYLAND_DISPLAY on a compositor, or DISPLAY with GDK_BACKEND=x11 on
// an X server. It ends when its window is closed, and is killed by its pid when this goes.
//
// Threading: one test thread at a time.
class GtkWindowProgram {
public:
    // Why it cannot run here (gjs or GTK 4's introspection data, which gnome-shell brings, is
    // missing), or nothing.
    static std::optional<std::string> missing();

    // Starts it with exactly this environment (nothing inherited) and a renderer that needs no
    // GPU. Throws std::runtime_error when gjs cannot be started.
    GtkWindowProgram(std::vector<std::string> environment, const std::string& appID, const std::string& title);

    int pid() const { return program_.pid(); }
    bool ended() { return program_.hasExited(); }
    // What it wrote, once it ended (for a failure's message).
    std::string output();

private:
    StartedProgram program_;
};

} // namespace ostrel::test
