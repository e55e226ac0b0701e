#pragma once

#include "platform/linux/wayland/CompositorClients.hpp"
#include "support/FakeBusService.hpp"

#include <QVariantMap>

#include <array>
#include <filesystem>
#include <cstdint>
#include <optional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel::test {

// A compositor's side of org.ostrel.Compositor1 (src/platform/linux/README.md), written with
// QtDBus on a private bus: windows the test opens, changes and closes as clients and the user
// would, served and announced as our helpers do, with every method's checks and refusals. A
// method that acts changes the window as a compositor would and announces it. Like our helpers it
// serves only Ostrel's programs (CompositorClients: here the test program itself) and tells its
// signals to those callers alone.
//
// Safe from any thread (the methods run on QtDBus's own thread).
class FakeCompositor {
public:
    struct Window {
        std::string appID;
        int pid = 0;
        std::string title;
        bool dialog = false;
        bool transient = false;
        int x = 0, y = 0, width = 200, height = 150;
        bool minimized = false;
        bool maximized = false;
        bool resizable = true; // false: a MoveResize that changes its size is declined
        bool closable = true;  // false: Close is declined
        // A Wayland client that takes a new size only when it acknowledges it (ack()): until then
        // a MoveResize that changes the size is held, position included, the latest replacing
        // the one before, and GetWindow gives the frame as it was.
        bool acksLate = false;
    };

    // A monitor in layout pixels, with the part its panels leave to windows.
    struct Monitor {
        int x = 0, y = 0, width = 1280, height = 800;
        int workX = 0, workY = 32, workWidth = 1280, workHeight = 768; // a top panel
        bool primary = true;
    };

    // Owns the name on the bus at address. version: what Describe answers. servesMonitors: false
    // for a helper from before monitors were in the contract (GetMonitors is then unknown).
    // others: programs it serves besides the test program itself (CompositorClients), e.g. our
    // tool run as a child.
    explicit FakeCompositor(const std::string& address, std::uint32_t version = 1, bool servesMonitors = true,
                            std::vector<std::filesystem::path> others = {});

    FakeBusService& service() { return service_; }

    // A window shown by a client: announced with WindowOpened, on top (under the windows kept
    // above, as KeepAbove keeps them), and then, when it is its
    // app's first, AppStarted listing it. Gives its id.
    std::uint64_t open(const Window& window);
    // The client closed it: WindowClosed, and AppQuit with its app's last.
    void close(std::uint64_t id);
    void retitle(std::uint64_t id, const std::string& title);
    // The user focused it (0: none); focusing raises.
    void focus(std::uint64_t id);
    void maximize(std::uint64_t id);
    // The client acknowledged the size held for it: the frame last asked is applied and announced.
    void ack(std::uint64_t id);
    // The monitors were rearranged (or a panel moved): MonitorsChanged.
    void setMonitors(std::vector<Monitor> monitors);

    Window window(std::uint64_t id) const;
    bool has(std::uint64_t id) const;
    std::uint64_t active() const;
    // The ids windows that were asked to close (Close answered true).
    std::vector<std::uint64_t> closeRequests() const;
    // How many GetWindow calls it answered.
    int windowReads() const;

private:
    struct Served {
        std::uint64_t id = 0;
        Window window;
        std::optional<std::array<int, 4>> held; // x, y, width, height waiting for the client
        bool above = false;                     // KeepAbove: over every window that is not
    };

    // Answers method for admitted callers; refuses anyone else.
    void serve(const QString& method, FakeBusService::Method answer);
    // The signal, to each admitted caller.
    void announce(const QString& name, const QVariantList& arguments);
    QVariantMap value(const Served& served) const;       // caller holds lock_
    std::vector<Served>::iterator find(std::uint64_t id); // caller holds lock_
    QVariantMap appValue(const std::string& appID, int pid) const; // caller holds lock_
    QList<QVariantMap> monitorValues() const;                       // caller holds lock_
    std::optional<QDBusMessage> acting(const QDBusMessage& call, const QString& signature);
    void announceMove(const Served& served);
    // Puts the window on top of its layer: the windows kept above stay over all others. Caller
    // holds lock_.
    void raise(std::vector<Served>::iterator found);
    // As our helpers do: a frame wholly inside a monitor's work area as asked; any other on the
    // work area holding the largest part of it (off every one: the nearest to its centre), its
    // size capped to that area. Caller holds lock_.
    std::array<int, 4> onWorkArea(const std::array<int, 4>& frame) const;
    // The window takes the frame (x, y, width, height), unmaximised, and the move is announced.
    void settle(Served& served, const std::array<int, 4>& frame); // caller holds lock_

    FakeBusService service_;
    CompositorClients clients_;
    mutable std::mutex lock_;
    std::vector<Served> windows_; // top first
    std::vector<std::pair<std::string, int>> apps_;
    std::uint64_t active_ = 0;
    std::vector<Monitor> monitors_{Monitor{}};
    std::uint64_t nextID_ = 1001;
    std::vector<std::uint64_t> closeRequests_;
    int windowReads_ = 0;
};

} // namespace ostrel::test
