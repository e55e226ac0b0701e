#pragma once

#include "support/PrivateBus.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

// KWin on a virtual output as a Plasma session has it with window watching on: a private session
// bus and a scratch home where our installer put the KWin script and the bridge's autostart entry
// and turned the script on in kwinrc, and our bridge serving org.ostrel.Compositor1 from the
// script's reports. Its clients are our Wayland test window (ostrel-test-wayland-window) on Qt's
// Wayland platform, taking commands on their standard input.
//
// KWin, the bridge and every client are stopped by their pids when this goes. One thread at a time.
class KWinWithHelper {
public:
    // Which comes first: the bridge (as at login, where KWin then loads the script from kwinrc) or
    // KWin (as when window watching is turned on, where the bridge has KWin load it afresh).
    enum class Order { bridgeFirst, kwinFirst };

    // Our parts: the GNOME extension's source (the installer's), the KWin script's folder, the
    // bridge program and the Wayland test window program.
    struct Parts {
        std::filesystem::path extension;
        std::filesystem::path script;
        std::filesystem::path bridge;
        std::filesystem::path window;
    };

    struct Client {
        int pid = 0;
        std::size_t index = 0; // of the client, for command(), retitle() and ended()
    };

    // Why KWin cannot run here (its packages are missing), or nothing.
    static std::optional<std::string> missing();

    // prepare is given the home's data folder (~/.local/share) before anything starts, for the
    // desktop entries a test needs. screenLocker: KWin runs its screen locker, which serves
    // org.freedesktop.ScreenSaver. Throws std::runtime_error when the installer or the bridge fails.
    KWinWithHelper(const Parts& parts, const std::function<void(const std::filesystem::path&)>& prepare,
                   Order order = Order::bridgeFirst, bool screenLocker = false);
    ~KWinWithHelper();

    KWinWithHelper(const KWinWithHelper&) = delete;
    KWinWithHelper& operator=(const KWinWithHelper&) = delete;

    static constexpr const char* display = "ostrel-kwin";
    // KWin's Wayland socket, for a client of our own outside the test window's environment.
    std::string socket() const;
    const std::string& address() const { return session_.address(); }
    std::filesystem::path dataFolder() const;
    // The session's environment ("NAME=value") the test windows get, without WAYLAND_DISPLAY.
    const std::vector<std::string>& environment() const { return environment_; }

    // Waits until KWin runs and the bridge serves the contract from the script's greeting; false
    // past the limit or when KWin ended.
    bool answers();
    // Sends the bridge's process sig (SIGSTOP, SIGCONT: a bridge that stalls and runs again).
    void signalBridge(int sig);
    // What KWin printed, for a failing test.
    std::string log() const;

    // A test window process under that app id showing one window with that title; with windowless,
    // the process runs showing none until told ("open TITLE").
    Client open(const std::string& appID, const std::string& title, bool windowless = false);
    // Sends the client one command line (see the test window's program); false when it ended.
    bool command(const Client& client, const std::string& line);
    // The client changes its first window's title.
    void retitle(const Client& client, const std::string& title);
    bool ended(const Client& client);

private:
    void waitForBridgeName();
    void startBridge();

    Parts parts_;
    Order order_;
    TempDir folder_;
    std::filesystem::path runtime_;
    PrivateBus session_;
    std::vector<std::string> environment_;
    std::unique_ptr<StartedProgram> kwin_;
    std::unique_ptr<StartedProgram> bridge_;
    std::vector<std::unique_ptr<StartedProgram>> clients_;
};

} // namespace ostrel::test
