#pragma once

#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

// A PulseAudio server of the test's own, listening on a socket in a temporary folder, with its
// home, runtime, state and configuration folders there too: never the user's sound server. It
// starts without sinks; the test adds null sinks with the properties a real device would have.
// Killed by its pid when this goes.
//
// While it lives, the process's PULSE_COOKIE and PULSE_CLIENTCONFIG point into its folder (and are
// restored after), since libpulse reads them only from the environment and would otherwise write
// a cookie into the real home. One at a time per test process.
class PrivateSoundServer {
public:
    // Throws std::runtime_error when the server does not start or answer in time.
    PrivateSoundServer();
    ~PrivateSoundServer();

    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // The address to give libpulse ("unix:/tmp/.../native"); it stays the same across restarts.
    const std::string& address() const { return address_; }

    // The whole environment for a program that is to reach this server through libpulse's
    // default (PULSE_SERVER), with its home and runtime folders in this server's folder.
    std::vector<std::string> clientEnvironment() const;

    // Runs pactl against this server; gives its output, throws std::runtime_error when it fails.
    std::string pactl(const std::vector<std::string>& arguments) const;
    // Adds a null sink called name with these sink properties; gives the sink's pulse index.
    std::uint32_t addSink(const std::string& name, const std::map<std::string, std::string>& properties = {});
    // Removes the sink called name (unloads its module).
    void removeSink(const std::string& name);

    // Kills the server (as a crash would) and waits for it to end.
    void kill();
    // Starts a new server on the same socket, without sinks.
    void start();

private:
    std::vector<std::string> environment() const;

    TempDir folder_;
    std::string address_;
    std::unique_ptr<StartedProgram> server_;
    std::map<std::string, std::string> modules_; // sink name -> module index
    std::map<std::string, std::optional<std::string>> savedEnvironment_;
};

} // namespace ostrel::test
