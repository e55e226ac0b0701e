/*
 * Runs a private pulseaudio in a temporary folder and drives it through pactl. The constructor
 * creates the folders, saves PULSE_COOKIE and PULSE_CLIENTCONFIG and points them into the folder,
 * then calls start. start launches the server with environment() and waits for its socket and an
 * answer. addSink records each sink's module index in modules_, which removeSink needs to unload
 * it. kill and start may be called again to restart on the same socket; start clears modules_
 * because a new server has no sinks.
 */
#include "support/PrivateSoundServer.hpp"

#include "support/WaitUntil.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace ostrel::test {

namespace {

// Limits both the wait for the socket to appear and each pactl run.
constexpr auto answerLimit = std::chrono::seconds(10);

// A sink property as pulse's module arguments quote it: key="value".
std::string quoted(const std::map<std::string, std::string>& properties) {
    // The map keeps keys sorted, so {"b":"2","a":"1"} gives a="1" b="2".
    std::string text;
    for (const auto& [key, value] : properties) {
        if (!text.empty()) {
            text += ' ';
        }
        text += key + "=\"" + value + "\"";
    }
    return text;
}

} // namespace

// folder_ is declared before address_, so it already exists when the address is built from its
// path.
PrivateSoundServer::PrivateSoundServer() : address_("unix:" + (folder_ / "native").string()) {
    for (const char* folder : {"home", "runtime", "state", "config"}) {
        std::filesystem::create_directories(folder_ / folder);
    }
    // XDG runtime directories are expected to be accessible to their owner only.
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
    // autospawn = no keeps libpulse from starting a server of its own when it finds none.
    const std::string clientConfig = folder_.write("client.conf", "autospawn = no\n");
    const std::map<std::string, std::string> client{{"PULSE_COOKIE", (folder_ / "cookie").string()},
                                                    {"PULSE_CLIENTCONFIG", clientConfig}};
    for (const auto& [name, value] : client) {
        const char* before = std::getenv(name.c_str());
        // An unset variable is saved as nullopt, so restoring it unsets it rather than setting it
        // to empty.
        savedEnvironment_[name] = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // The destructor does not run when a constructor throws, so the environment is restored here
    // before rethrowing.
    try {
        start();
    } catch (...) {
        for (const auto& [name, value] : savedEnvironment_) {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
        throw;
    }
}

PrivateSoundServer::~PrivateSoundServer() {
    kill();
    for (const auto& [name, value] : savedEnvironment_) {
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
}

// The full list of variables given to the server and to pactl. PATH is fixed and every folder
// points into this server's folder.
std::vector<std::string> PrivateSoundServer::environment() const {
    const std::string home = (folder_ / "home").string();
    return {"PATH=/usr/bin:/bin",
            "HOME=" + home,
            "XDG_RUNTIME_DIR=" + (folder_ / "runtime").string(),
            "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
            "PULSE_STATE_PATH=" + (folder_ / "state").string(),
            "PULSE_RUNTIME_PATH=" + (folder_ / "runtime").string(),
            "PULSE_COOKIE=" + (folder_ / "cookie").string(),
            "PULSE_CLIENTCONFIG=" + (folder_ / "client.conf").string(),
            // Neither the user's buses nor display.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/ostrel-test-session",
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/ostrel-test-system",
            "DISPLAY="};
}

// Only clients get PULSE_SERVER; the server is given its socket in its own arguments.
std::vector<std::string> PrivateSoundServer::clientEnvironment() const {
    std::vector<std::string> all = environment();
    all.push_back("PULSE_SERVER=" + address_);
    return all;
}

void PrivateSoundServer::start() {
    const std::filesystem::path socket = folder_ / "native";
    // A socket left by a killed server is removed first, so the wait below cannot take the old
    // file for the new server.
    std::filesystem::remove(socket);
    modules_.clear();
    // -n: no default script, so no sinks but ours and no modules reaching out (no D-Bus, no X11,
    // no hardware). --system=no lets it run as root, as in CI.
    server_ = std::make_unique<StartedProgram>(
        "/usr/bin/pulseaudio",
        std::vector<std::string>{"-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--disable-shm",
                                 "--use-pid-file=no", "--log-target=stderr", "--log-level=error",
                                 "-L", "module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1"},
        environment(), "");
    // Fails when the wait times out, and also when the server exited, even if the socket appeared.
    // finish then supplies the server's stderr for the message.
    if (!waitUntil([&] { return std::filesystem::exists(socket) || server_->hasExited(); }, answerLimit) ||
        server_->hasExited()) {
        const auto result = server_->finish(std::chrono::seconds(5));
        server_.reset();
        throw std::runtime_error("the private pulseaudio did not start: " + result.err);
    }
    // Throws through pactl if the server does not answer on the socket.
    pactl({"info"});
}

void PrivateSoundServer::kill() {
    if (server_) {
        // SIGKILL gives the server no chance to clean up; start removes whatever socket file it
        // leaves.
        server_->signal(SIGKILL);
        server_->finish(std::chrono::seconds(5));
        server_.reset();
    }
}

std::string PrivateSoundServer::pactl(const std::vector<std::string>& arguments) const {
    // Every run is pointed at this server with -s. The error message lists only the caller's
    // arguments.
    std::vector<std::string> all{"-s", address_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    StartedProgram program("/usr/bin/pactl", all, environment(), "");
    const auto result = program.finish(answerLimit);
    if (result.status != 0) {
        std::string command = "pactl";
        for (const std::string& argument : arguments) {
            command += " " + argument;
        }
        throw std::runtime_error(command + " failed: " + result.err);
    }
    return result.out;
}

std::uint32_t PrivateSoundServer::addSink(const std::string& name, const std::map<std::string, std::string>& properties) {
    std::vector<std::string> arguments{"load-module", "module-null-sink", "sink_name=" + name};
    if (!properties.empty()) {
        arguments.push_back("sink_properties='" + quoted(properties) + "'");
    }
    // load-module prints the new module's index; trailing newlines and spaces are trimmed before
    // it is stored.
    std::string module = pactl(arguments);
    while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) {
        module.pop_back();
    }
    modules_[name] = module;
    // "index<TAB>name<TAB>driver..." per sink.
    std::istringstream sinks(pactl({"list", "short", "sinks"}));
    std::string line;
    while (std::getline(sinks, line)) {
        std::istringstream fields(line);
        std::uint32_t index = 0;
        std::string sinkName;
        // >> skips the tabs, so a line "3\tdesk\tmodule-null-sink..." gives index 3 when the name
        // is desk.
        if (fields >> index >> sinkName && sinkName == name) {
            return index;
        }
    }
    // Thrown when no listed sink has this name. The module stays recorded in modules_.
    throw std::runtime_error("the sink " + name + " was not added");
}

void PrivateSoundServer::removeSink(const std::string& name) {
    const auto found = modules_.find(name);
    // Only sinks added through addSink since the last start are known here.
    if (found == modules_.end()) {
        throw std::runtime_error("no sink " + name + " was added");
    }
    pactl({"unload-module", found->second});
    modules_.erase(found);
}

} // namespace ostrel::test
