/*
 * Runs a headless GNOME Shell for tests in a scratch home, with its own session and system buses,
 * its own dconf-service and foot terminals as clients. The constructor builds the folders,
 * installs the extension when asked, starts dconf-service, writes the extension settings through
 * gsettings and only then starts the shell, so the shell reads them at its start. Readiness is
 * checked over the session bus by short-lived Probe connections that repeat a call until it
 * answers or the watched program exits. Each client's index in clients_ names its title pipe or
 * server socket, which retitle(), openTerminal() and ended() look up.
 */
#include "support/HeadlessGnome.hpp"

#include "platform/linux/wayland/CompositorClients.hpp"
#include "platform/linux/wayland/CompositorHelperInstaller.hpp"
#include "support/Processes.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::test {

// Checks the four programs in order and reports only the first missing one; nullopt means every
// path exists.
std::optional<std::string> HeadlessGnome::whyNot() {
    for (const char* program : {"/usr/bin/gnome-shell", "/usr/bin/foot", "/usr/libexec/dconf-service", "/usr/bin/gsettings"}) {
        if (!std::filesystem::exists(program)) {
            return std::string(program) + " is not installed (scripts/packages.txt lists gnome-shell, foot, dconf-service, "
                                          "dconf-gsettings-backend and libglib2.0-bin)";
        }
    }
    return std::nullopt;
}

namespace {

// A list of texts in GVariant text, as gsettings takes it.
std::string textList(const std::vector<std::string>& values) {
    // An empty list needs its type written out, since a bare "[]" gives GVariant text no element
    // type; for {"a", "b"} the loop below builds "['a', 'b']".
    if (values.empty()) {
        return "@as []";
    }
    std::string list = "[";
    for (const std::string& value : values) {
        // The comma goes in only once something follows the opening bracket: list.size() is 1
        // before the first value. Values go in as they are, between single quotes.
        list += (list.size() > 1 ? ", '" : "'") + value + "'";
    }
    return list + "]";
}

// Runs GNOME's gsettings in the session; its output, or throws when it fails.
std::string gsettings(const std::vector<std::string>& environment, const std::vector<std::string>& arguments) {
    // The program gets the session's environment, so with GSETTINGS_BACKEND=dconf its reads and
    // writes go through this session's dconf-service.
    StartedProgram program("/usr/bin/gsettings", arguments, environment, std::string());
    const StartedProgram::Result result = program.finish(std::chrono::seconds(30));
    // Any nonzero exit status throws, with what the program wrote to its error output.
    if (result.status != 0) {
        throw std::runtime_error("gsettings failed: " + result.err);
    }
    std::string out = result.out;
    // Trailing newlines are stripped, so a "get" yields the bare GVariant text, such as "['a']".
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// A connection of its own to the session's bus, dropped however the scope is left: a name left
// connected would hand the next session's probe this bus, gone by then.
class Probe {
public:
    // Each probe connects under a name of its own; the destructor disconnects that name, so a
    // later connectToBus with the same name opens a fresh connection instead of reusing this one.
    Probe(const std::string& address, QString name)
        : name_(std::move(name)), bus_(QDBusConnection::connectToBus(QString::fromStdString(address), name_)) {}
    ~Probe() { QDBusConnection::disconnectFromBus(name_); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments, std::chrono::milliseconds limit) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // The call blocks this thread until the reply or the timeout testDeadlineMs derives from
        // limit; a timeout comes back as an error message, not as an exception.
        return bus_.call(message, QDBus::Block, testDeadlineMs(limit));
    }

private:
    QString name_;
    QDBusConnection bus_;
};

} // namespace

HeadlessGnome::HeadlessGnome(const std::filesystem::path& extension,
                             const std::function<void(const std::filesystem::path&)>& prepare, const Start& start) {
    const std::filesystem::path home = folder_ / "home";
    const std::filesystem::path data = dataFolder();
    const std::filesystem::path runtime = folder_ / "runtime";
    // The runtime folder is made 0700 because the XDG base directory rules require XDG_RUNTIME_DIR
    // to be private to its user.
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    std::filesystem::create_directories(data / "gnome-shell/extensions");
    std::filesystem::create_directories(home / ".config");
    // When start.installed is false no extension files are written, though its UUID may still be
    // listed in enabled-extensions.
    if (start.installed) {
        if (const auto failure = CompositorHelperInstaller::writeVariant(extension, CompositorHelperInstaller::GnomeVariant::legacy,
                                                                        data / "gnome-shell/extensions/ostrel@ostrel.org",
                                                                        CompositorClients::ours())) {
            throw std::runtime_error(*failure);
        }
    }
    // prepare runs after the extension folder exists and before any program starts, so the files
    // it writes are there when the shell first looks.
    prepare(data);
    environment_ = {"HOME=" + home.string(),
                    "XDG_RUNTIME_DIR=" + runtime.string(),
                    "XDG_CONFIG_HOME=" + (home / ".config").string(),
                    "XDG_DATA_HOME=" + data.string(),
                    "XDG_CACHE_HOME=" + (home / ".cache").string(),
                    "XDG_DATA_DIRS=/usr/share",
                    "XDG_CURRENT_DESKTOP=GNOME",
                    "XDG_SESSION_TYPE=wayland",
                    "GSETTINGS_BACKEND=dconf",
                    "PATH=/usr/bin:/bin",
                    "LANG=C.UTF-8",
                    "DBUS_SESSION_BUS_ADDRESS=" + session_.address(),
                    "DBUS_SYSTEM_BUS_ADDRESS=" + system_.address()};
    // The session's settings service, with this session's folders: it writes
    // $XDG_CONFIG_HOME/dconf/user of the scratch home and nothing else.
    settings_ = std::make_unique<StartedProgram>("/usr/libexec/dconf-service", std::vector<std::string>{}, environment_,
                                                 std::string());
    // Waits until dconf-service owns its bus name, stopping early if the service exited. The
    // gsettings writes below need it up, since nothing on the private bus starts it on demand.
    if (!owned("ca.desrt.dconf", [this] { return settings_->hasExited(); })) {
        throw std::runtime_error("dconf-service did not come up on the private bus");
    }
    // These three writes happen before startShell, so the shell starts with the test's extension
    // lists; disable-user-extensions is set to false so that user extensions load at all.
    gsettings(environment_, {"set", "org.gnome.shell", "enabled-extensions", textList(start.enabled)});
    gsettings(environment_, {"set", "org.gnome.shell", "disabled-extensions", textList(start.disabled)});
    gsettings(environment_, {"set", "org.gnome.shell", "disable-user-extensions", "false"});
    // startShell does not wait; callers use answers() or shellStarted() to learn when the shell
    // serves.
    startShell();
}

void HeadlessGnome::startShell() {
    // Its output goes to a file: a pipe nobody reads would stop it once full.
    const std::string log = (folder_ / ("shell-" + std::to_string(starts_++) + ".log")).string();
    shell_ = std::make_unique<StartedProgram>(
        "/bin/sh",
        std::vector<std::string>{"-c", "exec gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 >" + log + " 2>&1"},
        environment_, std::string());
}

// The clients go before the shell, the shell before its settings and its buses.
HeadlessGnome::~HeadlessGnome() {
    // Footclients are dropped before the servers in clients_ that they attached to.
    terminalClients_.clear();
    clients_.clear();
    shell_->signal(SIGCONT); // a paused shell would not take its stop signal
    shell_.reset();
    // The buses and the scratch folder are members, so they go only after this body has stopped
    // every program.
    settings_.reset();
}

std::filesystem::path HeadlessGnome::dataFolder() const { return folder_ / "home/.local/share"; }

// Each try asks the bus daemon NameHasOwner with a one-second limit, for up to 30 seconds. gaveUp
// ends the wait early and is checked again at the end, so a program that exited yields false even
// if its name was seen.
bool HeadlessGnome::owned(const std::string& name, const std::function<bool()>& gaveUp) {
    Probe probe(session_.address(), QStringLiteral("headless-gnome-owner"));
    const bool ok = waitUntil(
        [&] {
            const QDBusMessage reply = probe.call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"),
                                                  {QString::fromStdString(name)}, std::chrono::seconds(1));
            // A failed call, such as a timeout, counts as not yet owned rather than as an error.
            return (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool()) || gaveUp();
        },
        std::chrono::seconds(30));
    return ok && !gaveUp();
}

bool HeadlessGnome::answers() {
    // Both must hold: the name has an owner, and one real Describe call gets an answer.
    return owned("org.ostrel.Compositor1", [this] { return shell_->hasExited(); }) && answersNow();
}

bool HeadlessGnome::answersNow() {
    Probe probe(session_.address(), QStringLiteral("headless-gnome-probe"));
    const QString service = QStringLiteral("org.ostrel.Compositor1");
    const QDBusMessage reply =
        probe.call(service, QStringLiteral("/org/ostrel/Compositor1"), service, QStringLiteral("Describe"), {}, std::chrono::seconds(5));
    // A refusal is an answer too: the extension serves the program that installed it, which need
    // not be this one (a test may install it through a program of its own).
    const bool ok =
        reply.type() == QDBusMessage::ReplyMessage || reply.errorName() == QStringLiteral("org.ostrel.Compositor1.Error.AccessDenied");
    // Even a good reply is rejected if the shell has exited meanwhile.
    return ok && !shell_->hasExited();
}

bool HeadlessGnome::shellStarted() {
    // The shell takes its name before it serves its objects: its Extensions service is asked.
    Probe probe(session_.address(), QStringLiteral("headless-gnome-started"));
    // Repeats ListExtensions with a one-second limit for up to 30 seconds; any reply ends the
    // wait, as does the shell's exit, which then makes the result false.
    const bool ok = waitUntil(
        [&] {
            const QDBusMessage reply = probe.call(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                                                  QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("ListExtensions"), {},
                                                  std::chrono::seconds(1));
            return reply.type() == QDBusMessage::ReplyMessage || shell_->hasExited();
        },
        std::chrono::seconds(30));
    return ok && !shell_->hasExited();
}

void HeadlessGnome::pauseShell() {
    // After SIGSTOP, seenStopped is asked about the shell's pid; if it reports false, the shell
    // gets SIGCONT before the throw, so a failed pause does not leave it held.
    shell_->signal(SIGSTOP);
    if (!seenStopped(shell_->pid())) {
        shell_->signal(SIGCONT);
        throw std::runtime_error("the shell did not stop");
    }
}

// SIGCONT to a process that is not stopped changes nothing, so resuming twice is harmless.
void HeadlessGnome::resumeShell() { shell_->signal(SIGCONT); }

void HeadlessGnome::restart() {
    // The old shell gets SIGTERM and up to 20 seconds to end before a new one starts with the same
    // environment; the result of finish is not looked at.
    shell_->signal(SIGTERM);
    shell_->finish(std::chrono::seconds(20));
    startShell();
    // On failure the message carries the new shell's log, since startShell already advanced
    // starts_.
    if (!shellStarted()) {
        throw std::runtime_error("the shell did not come back:\n" + output());
    }
}

// Reads through the same dconf-service the constructor wrote to, so it sees what the shell or
// extension saved since.
std::string HeadlessGnome::setting(const std::string& key) const { return gsettings(environment_, {"get", "org.gnome.shell", key}); }

std::optional<double> HeadlessGnome::extensionState() {
    Probe probe(session_.address(), QStringLiteral("headless-gnome-extensions"));
    const QDBusMessage reply =
        probe.call(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"), QStringLiteral("org.gnome.Shell.Extensions"),
                   QStringLiteral("GetExtensionInfo"), {QStringLiteral("ostrel@ostrel.org")}, std::chrono::seconds(10));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw std::runtime_error("the shell's Extensions service did not answer: " + reply.errorMessage().toStdString());
    }
    // GetExtensionInfo answers with a dictionary of variants, so the first argument arrives as a
    // QDBusArgument and is streamed into a QVariantMap.
    QVariantMap info;
    reply.arguments().value(0).value<QDBusArgument>() >> info;
    // A missing "state" key yields nullopt rather than 0, so a caller can tell an unknown
    // extension from a state of 0.
    if (!info.contains(QStringLiteral("state"))) {
        return std::nullopt;
    }
    return info.value(QStringLiteral("state")).toDouble();
}

std::string HeadlessGnome::output() const {
    // Each start of the shell wrote a log of its own; the last is what a failure is about.
    std::ifstream file(folder_ / ("shell-" + std::to_string(std::max(starts_ - 1, 0)) + ".log"));
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::string> HeadlessGnome::clientEnvironment() const {
    std::vector<std::string> environment = environment_;
    // The shell's Wayland socket is looked up as wayland-0 in this session's XDG_RUNTIME_DIR.
    environment.push_back("WAYLAND_DISPLAY=wayland-0");
    return environment;
}

HeadlessGnome::Client HeadlessGnome::open(const std::string& appID, const std::string& title) {
    // The index is taken before push_back, so the pipe name title-N and Client.index both equal
    // the slot this client takes.
    const std::size_t index = clients_.size();
    const std::filesystem::path pipe = folder_ / ("title-" + std::to_string(index));
    // mkfifo fails if the path already exists, so each index gets a pipe of its own.
    if (::mkfifo(pipe.c_str(), 0600) != 0) {
        throw std::runtime_error("no pipe for the client's titles");
    }
    const std::vector<std::string> environment = clientEnvironment();
    // The shell holds its pipe open for reading and writing, so our writes never wait.
    const std::string script = "exec 3<>'" + pipe.string() + "'; while read -r t <&3; do printf '\\033]2;%s\\007' \"$t\"; done";
    auto program = std::make_unique<StartedProgram>(
        "/usr/bin/foot",
        std::vector<std::string>{"--log-level=error", "--app-id=" + appID, "--title=" + title, "/bin/sh", "-c", script},
        environment, std::string());
    const int pid = program->pid();
    // The pipe path is kept with the program, so retitle() can find it by index.
    clients_.push_back({std::move(program), pipe});
    return {pid, index};
}

HeadlessGnome::Client HeadlessGnome::startTerminalServer() {
    const std::size_t index = clients_.size();
    // The server's socket path goes into the entry's pipe field, which openTerminal() reads as the
    // server socket.
    const std::filesystem::path socket = folder_ / ("foot-" + std::to_string(index) + ".sock");
    std::vector<std::string> environment = environment_;
    environment.push_back("WAYLAND_DISPLAY=wayland-0");
    auto program = std::make_unique<StartedProgram>(
        "/usr/bin/foot", std::vector<std::string>{"--log-level=error", "--server=" + socket.string()}, environment, std::string());
    const int pid = program->pid();
    // The reference stays valid after the move into clients_, since only the pointer moves, not
    // the StartedProgram.
    StartedProgram& server = *program;
    clients_.push_back({std::move(program), socket});
    // The wait ends when the socket appears or the server exits; an exit, even after the socket
    // appeared, throws. The server stays in clients_ either way, so it is stopped with the rest.
    if (!waitUntil([&] { return std::filesystem::exists(socket) || server.hasExited(); }, std::chrono::seconds(30)) ||
        server.hasExited()) {
        throw std::runtime_error("the foot server did not come up");
    }
    return {pid, index};
}

void HeadlessGnome::openTerminal(const Client& server, const std::string& appID, const std::string& title) {
    // server must come from startTerminalServer(), whose entry's pipe field holds the socket path;
    // clients_.at throws std::out_of_range for an index past the end. The footclient is not waited
    // for.
    std::vector<std::string> environment = environment_;
    environment.push_back("WAYLAND_DISPLAY=wayland-0");
    // The terminal's shell reads its input until the terminal goes.
    terminalClients_.push_back(std::make_unique<StartedProgram>(
        "/usr/bin/footclient",
        std::vector<std::string>{"--log-level=error", "--server-socket=" + clients_.at(server.index).pipe.string(), "--app-id=" + appID,
                                 "--title=" + title, "/bin/cat"},
        environment, std::string()));
}

void HeadlessGnome::retitle(const Client& client, const std::string& title) {
    // O_NONBLOCK makes the open fail at once, with ENXIO, when no process has the FIFO open for
    // reading, instead of waiting for a reader.
    const int fd = ::open(clients_.at(client.index).pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
        throw std::runtime_error("the client does not read its pipe");
    }
    const std::string line = title + "\n";
    // A short or failed write counts as no title; the line ends with the newline the script's read
    // waits for.
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) {
        throw std::runtime_error("the client's pipe took no title");
    }
}

// True once the client's program has ended, whether a terminal or a server.
bool HeadlessGnome::ended(const Client& client) { return clients_.at(client.index).program->hasExited(); }

} // namespace ostrel::test
