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

// GNOME Shell, headless on a virtual 1280x800 monitor, on private session and system buses (the
// shell needs a system bus for logind's proxy, none of whose answers it needs here), with a
// scratch home where our extension (the variant Debian's Shell 43 loads, as the installer writes
// it) is installed and enabled through keyfile settings. Its clients are foot terminals on its
// Wayland display, whose shells set the title they read from a pipe of ours.
//
// The shell and every client are stopped by their pids when this goes. One thread at a time.
class HeadlessGnome {
public:
    struct Client {
        int pid = 0;
        std::size_t index = 0; // of the client, for retitle() and ended()
    };

    // Why it cannot run here (gnome-shell or foot are not installed), or nothing.
    static std::optional<std::string> whyNot();

    // extension: our extension's source folder. prepare is given the home's data folder
    // (~/.local/share) before the shell starts, for the desktop entries a test needs.
    HeadlessGnome(const std::filesystem::path& extension, const std::function<void(const std::filesystem::path&)>& prepare);
    ~HeadlessGnome();

    HeadlessGnome(const HeadlessGnome&) = delete;
    HeadlessGnome& operator=(const HeadlessGnome&) = delete;

    const std::string& address() const { return session_.address(); }
    std::filesystem::path dataFolder() const;

    // Waits (at most 30 s) until our extension answers on the session bus; false past that or
    // when the shell ended.
    bool answers();
    // What the shell wrote, for a failing test.
    std::string output() const;

    // A foot terminal showing one window with that app id and title.
    Client open(const std::string& appID, const std::string& title);
    // The client's shell sets the window's title.
    void retitle(const Client& client, const std::string& title);
    bool ended(const Client& client);

private:
    struct Running {
        std::unique_ptr<StartedProgram> program;
        std::filesystem::path pipe;
    };

    TempDir folder_;
    PrivateBus session_;
    PrivateBus system_;
    std::vector<std::string> environment_;
    std::unique_ptr<StartedProgram> shell_;
    std::vector<Running> clients_;
};

} // namespace ostrel::test
