#pragma once

#include "support/TempDir.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct wl_display;

namespace ostrel::test {

// A Wayland compositor of the tests' own, on libwayland-server, with no output and no surfaces: a
// seat and, when asked for, the standard idle notifier, whose notifications idle and resume as a
// compositor's do: each counts its timeout from its making and from every input, says "idled" when
// it runs out and "resumed" at the first input after. input() is an input on the seat. For the
// idle role's failures it also comes without the notifier, and can go away under its clients.
//
// It listens on a socket in a scratch folder of its own (socket(), an absolute path a client
// connects to as its display name) and runs on a thread of its own; every member may be called
// from any thread.
class SmallCompositor {
public:
    struct Offers {
        bool seat = true;
        bool idleNotifier = true;
    };
    explicit SmallCompositor(Offers offers);
    SmallCompositor() : SmallCompositor(Offers{}) {}
    ~SmallCompositor();

    SmallCompositor(const SmallCompositor&) = delete;
    SmallCompositor& operator=(const SmallCompositor&) = delete;

    std::string socket() const { return socket_; }

    // An input on the seat; returns once every notification heard it.
    void input();
    // The timeouts of the notifications that live now, in the order they were made.
    std::vector<std::uint32_t> notifications();
    // How many clients are connected.
    std::size_t clients();
    // Closes every client's connection and stops listening: the compositor went.
    void stop();

private:
    struct Server;
    // Runs task on the compositor's thread and waits for it.
    void onThread(std::function<void(Server&)> task);

    TempDir folder_;
    std::string socket_;
    Server* server_; // owned; lives on the thread
    std::thread thread_;
};

} // namespace ostrel::test
