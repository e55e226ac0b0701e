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

// The session as HeadlessGnome's shell finds it at its start.
struct GnomeSessionStart {
    bool installed = true;                                    // our extension in place
    std::vector<std::string> enabled = {"ostrel@ostrel.org"}; // org.gnome.shell enabled-extensions
    std::vector<std::string> disabled = {};                   // and disabled-extensions
};

// GNOME Shell, headless on a virtual 1280x800 monitor, on private session and system buses (the
// shell needs a system bus for logind's proxy, none of whose answers it needs here), with a
// scratch home where our extension (the variant Debian's Shell 43 loads, as the installer writes
// it) is installed and enabled, unless the start says otherwise. Its settings are kept as in a
// desktop session, by dconf: a dconf-service of its own on the private session bus, started by
// us with the scratch home's folders (the bus activates nothing, so no service ever writes the
// user's own settings). Its clients are foot terminals on its Wayland display, whose shells set
// the title they read from a pipe of ours.
//
// The shell, dconf-service and every client are stopped by their pids when this goes. One thread
// at a time.
class HeadlessGnome {
public:
    struct Client {
        int pid = 0;
        std::size_t index = 0; // of the client, for retitle() and ended()
    };

    // Why it cannot run here (gnome-shell or foot are not installed), or nothing.
    static std::optional<std::string> whyNot();

    using Start = GnomeSessionStart;

    // extension: our extension's source folder. prepare is given the home's data folder
    // (~/.local/share) before the shell starts, for the desktop entries a test needs.
    HeadlessGnome(const std::filesystem::path& extension, const std::function<void(const std::filesystem::path&)>& prepare,
                  const Start& start = Start());
    ~HeadlessGnome();

    HeadlessGnome(const HeadlessGnome&) = delete;
    HeadlessGnome& operator=(const HeadlessGnome&) = delete;

    const std::string& address() const { return session_.address(); }
    std::filesystem::path dataFolder() const;

    // The session's environment ("NAME=value"): home, runtime and settings folders, buses, PATH,
    // XDG_CURRENT_DESKTOP and XDG_SESSION_TYPE, as a program the student starts in it has them.
    const std::vector<std::string>& environment() const { return environment_; }
    // The same with the shell's Wayland display: what a client of it starts with.
    std::vector<std::string> clientEnvironment() const;

    // Waits (at most 30 s) until our extension answers on the session bus; false past that or
    // when the shell ended.
    bool answers();
    // Whether our extension answers on the session bus now (served or refused).
    bool answersNow();
    // Waits (at most 30 s) until the shell's Extensions service answers on the session bus; false
    // past that or when the shell ended.
    bool shellStarted();
    // The shell is held by a stop signal (a Shell too busy to answer) until resumed; throws when it
    // does not stop.
    void pauseShell();
    void resumeShell();
    // The shell ends and a new one starts in the same session, as at a new login (the clients are
    // left as they are). Waits until the new shell's Extensions service answers (at most 30 s).
    void restart();
    // What GNOME's own gsettings reads of org.gnome.shell's key, in GVariant text ("['a', 'b']").
    std::string setting(const std::string& key) const;
    // What the running shell's Extensions service says of our extension (GetExtensionInfo): its
    // state number, nothing when the shell does not know it.
    std::optional<double> extensionState();
    // What the shell wrote, for a failing test.
    std::string output() const;

    // A foot terminal showing one window with that app id and title.
    Client open(const std::string& appID, const std::string& title);
    // A foot server: one terminal process showing no window until asked (an app whose first
    // window comes later). Waits (at most 30 s) until it takes clients.
    Client startTerminalServer();
    // The server shows one more window, with that app id and title (through footclient).
    void openTerminal(const Client& server, const std::string& appID, const std::string& title);
    // The client's shell sets the window's title.
    void retitle(const Client& client, const std::string& title);
    bool ended(const Client& client);

private:
    struct Running {
        std::unique_ptr<StartedProgram> program;
        std::filesystem::path pipe; // a terminal's titles; a server's socket
    };

    void startShell();
    // Waits (at most 30 s) until name has an owner on the session bus; false past that.
    bool owned(const std::string& name, const std::function<bool()>& gaveUp);

    TempDir folder_;
    PrivateBus session_;
    PrivateBus system_;
    std::vector<std::string> environment_;
    std::unique_ptr<StartedProgram> settings_; // dconf-service
    std::unique_ptr<StartedProgram> shell_;
    int starts_ = 0;
    std::vector<Running> clients_;
    std::vector<std::unique_ptr<StartedProgram>> terminalClients_; // footclients, before the servers go
};

} // namespace ostrel::test
