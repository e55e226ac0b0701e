#pragma once

#include "support/StartedProgram.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ostrel::test {

// One stand-in desktop application (the ostrel-test-window program) on a test display: it opens
// real top-level windows with a WM_CLASS, _NET_WM_PID, names and a window type, and closes a window
// when the window manager asks it to (WM_DELETE_WINDOW), quitting when its last window went that
// way, as a real application does.
//
// Every command waits for the program's answer, which comes once the X server (and, for open and
// iconify, the window manager) has handled it; a command that fails, times out or finds the
// program gone throws std::runtime_error. The program gets its display by argument only, never a
// DISPLAY of the test process, and an environment of nothing else. It is killed by its pid when
// this goes.
//
// Threading: one test thread at a time.
class TestWindowProgram {
public:
    // The window's type (_NET_WM_WINDOW_TYPE).
    enum class Type { normal, dialog, utility, splash };
    // Whether the window offers WM_DELETE_WINDOW: one that does not is never closed politely.
    enum class Deletable { yes, no };

    // What a window is opened with; chain the setters: Window().typed(Type::dialog).transientFor("main").
    struct Window {
        struct Geometry {
            int width = 0;
            int height = 0;
            int x = 0;
            int y = 0;
        };
        std::string title;               // empty: the window's name
        Type type = Type::normal;
        std::string parent;              // WM_TRANSIENT_FOR: another window of this program, or empty
        Deletable deletable = Deletable::yes;
        // Size and position asked for, as the user gave them (the frame's top-left goes to x, y
        // under a window manager); absent: 200x150 placed by the window manager.
        std::optional<Geometry> geometry;
        // UTF8_STRING properties set before the window is mapped: name -> text.
        std::map<std::string, std::string> properties;
        // A WM_CLASS of this window's own (empty: the program's), and its instance (empty: the class).
        std::string wmClass;
        std::string wmInstance;

        Window& titled(std::string text) { title = std::move(text); return *this; }
        Window& typed(Type kind) { type = kind; return *this; }
        Window& transientFor(std::string name) { parent = std::move(name); return *this; }
        Window& refusingDelete() { deletable = Deletable::no; return *this; }
        Window& at(int width, int height, int x, int y) { geometry = Geometry{width, height, x, y}; return *this; }
        Window& stating(std::string name, std::string text) { properties[std::move(name)] = std::move(text); return *this; }
        Window& classed(std::string className, std::string instance = {}) {
            wmClass = std::move(className);
            wmInstance = std::move(instance);
            return *this;
        }
    };

    // Starts the program on display (":N") with this WM_CLASS class and instance (empty: the class).
    // Throws std::runtime_error when it cannot be started.
    TestWindowProgram(const std::string& display, const std::string& className, const std::string& instance = {});
    ~TestWindowProgram();

    TestWindowProgram(const TestWindowProgram&) = delete;
    TestWindowProgram& operator=(const TestWindowProgram&) = delete;

    pid_t pid() const { return program_->pid(); }

    // Opens and maps a window called name (one word, unique in this program) and returns its id
    // once the window manager has mapped it.
    std::uint32_t open(const std::string& name, const Window& window);
    std::uint32_t open(const std::string& name);
    // Sets the window's _NET_WM_NAME and WM_NAME.
    void title(const std::string& name, const std::string& text);
    // Gives the shown window another WM_CLASS (its instance the class when empty).
    void setClass(const std::string& name, const std::string& className, const std::string& instance = {});
    // Asks the window manager to iconify the window (ICCCM WM_CHANGE_STATE); returns once its
    // WM_STATE is iconic.
    void iconify(const std::string& name);
    // Destroys the window, as an application closing it by itself does.
    void close(const std::string& name);
    std::uint32_t windowId(const std::string& name);

    // Waits for an event line the program prints of itself (e.g. "deleted main"), skipping none:
    // the events come in order, and an earlier different one throws. Throws on time-out too.
    void waitFor(const std::string& event, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The event lines printed while commands ran and not yet taken by waitFor(), oldest first.
    const std::deque<std::string>& pendingEvents() const { return events_; }
    // Asks the program to quit and waits for it to end.
    void quit();
    // Waits for the program to end of itself (after its last window was deleted); returns its exit
    // status (-1 when killed). Throws when it is still running at the limit.
    int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool hasExited() { return program_->hasExited(); }

private:
    std::string command(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::optional<std::string> nextLine(std::chrono::steady_clock::time_point deadline);
    [[noreturn]] void fail(const std::string& what);

    std::unique_ptr<StartedProgram> program_;
    std::deque<std::string> events_;
};

} // namespace ostrel::test
