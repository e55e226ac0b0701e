#include "support/HeadlessGnome.hpp"

#include "platform/linux/CompositorHelperInstaller.hpp"
#include "support/WaitUntil.hpp"

#include <QDBusConnection>
#include <QDBusMessage>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::test {

std::optional<std::string> HeadlessGnome::whyNot() {
    if (!std::filesystem::exists("/usr/bin/gnome-shell") || !std::filesystem::exists("/usr/bin/foot")) {
        return "gnome-shell and foot are not installed (scripts/packages.txt lists them)";
    }
    return std::nullopt;
}

HeadlessGnome::HeadlessGnome(const std::filesystem::path& extension,
                             const std::function<void(const std::filesystem::path&)>& prepare) {
    const std::filesystem::path home = folder_ / "home";
    const std::filesystem::path data = dataFolder();
    const std::filesystem::path runtime = folder_ / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    std::filesystem::create_directories(data / "gnome-shell/extensions");
    if (const auto failure = CompositorHelperInstaller::writeVariant(extension, CompositorHelperInstaller::GnomeVariant::legacy,
                                                                    data / "gnome-shell/extensions/ostrel@ostrel.org")) {
        throw std::runtime_error(*failure);
    }
    std::filesystem::create_directories(home / ".config/glib-2.0/settings");
    std::ofstream(home / ".config/glib-2.0/settings/keyfile")
        << "[org/gnome/shell]\nenabled-extensions=['ostrel@ostrel.org']\ndisable-user-extensions=false\n";
    prepare(data);
    environment_ = {"HOME=" + home.string(),
                    "XDG_RUNTIME_DIR=" + runtime.string(),
                    "XDG_CONFIG_HOME=" + (home / ".config").string(),
                    "XDG_DATA_HOME=" + data.string(),
                    "XDG_CACHE_HOME=" + (home / ".cache").string(),
                    "XDG_DATA_DIRS=/usr/share",
                    "GSETTINGS_BACKEND=keyfile",
                    "PATH=/usr/bin:/bin",
                    "LANG=C.UTF-8",
                    "DBUS_SESSION_BUS_ADDRESS=" + session_.address(),
                    "DBUS_SYSTEM_BUS_ADDRESS=" + system_.address()};
    // Its output goes to a file: a pipe nobody reads would stop it once full.
    const std::string log = (folder_ / "shell.log").string();
    shell_ = std::make_unique<StartedProgram>(
        "/bin/sh",
        std::vector<std::string>{"-c", "exec gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x800 >" + log + " 2>&1"},
        environment_, std::string());
}

// The clients go before the shell, the shell before its buses.
HeadlessGnome::~HeadlessGnome() {
    clients_.clear();
    shell_.reset();
}

std::filesystem::path HeadlessGnome::dataFolder() const { return folder_ / "home/.local/share"; }

bool HeadlessGnome::answers() {
    const QString name = QStringLiteral("headless-gnome-probe");
    const QString service = QStringLiteral("org.ostrel.Compositor1");
    bool ok = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session_.address()), name);
        ok = waitUntil(
            [&] {
                QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/ostrel/Compositor1"), service,
                                                                   QStringLiteral("Describe"));
                return bus.call(call, QDBus::Block, 1000).type() == QDBusMessage::ReplyMessage || shell_->hasExited();
            },
            std::chrono::seconds(30));
    }
    QDBusConnection::disconnectFromBus(name);
    return ok && !shell_->hasExited();
}

std::string HeadlessGnome::output() const {
    std::ifstream file(folder_ / "shell.log");
    return std::string(std::istreambuf_iterator<char>(file), {});
}

HeadlessGnome::Client HeadlessGnome::open(const std::string& appID, const std::string& title) {
    const std::size_t index = clients_.size();
    const std::filesystem::path pipe = folder_ / ("title-" + std::to_string(index));
    if (::mkfifo(pipe.c_str(), 0600) != 0) {
        throw std::runtime_error("no pipe for the client's titles");
    }
    std::vector<std::string> environment = environment_;
    environment.push_back("WAYLAND_DISPLAY=wayland-0");
    // The shell holds its pipe open for reading and writing, so our writes never wait.
    const std::string script = "exec 3<>'" + pipe.string() + "'; while read -r t <&3; do printf '\\033]2;%s\\007' \"$t\"; done";
    auto program = std::make_unique<StartedProgram>(
        "/usr/bin/foot",
        std::vector<std::string>{"--log-level=error", "--app-id=" + appID, "--title=" + title, "/bin/sh", "-c", script},
        environment, std::string());
    const int pid = program->pid();
    clients_.push_back({std::move(program), pipe});
    return {pid, index};
}

void HeadlessGnome::retitle(const Client& client, const std::string& title) {
    const int fd = ::open(clients_.at(client.index).pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
        throw std::runtime_error("the client does not read its pipe");
    }
    const std::string line = title + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) {
        throw std::runtime_error("the client's pipe took no title");
    }
}

bool HeadlessGnome::ended(const Client& client) { return clients_.at(client.index).program->hasExited(); }

} // namespace ostrel::test
