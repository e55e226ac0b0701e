/*
 * Starts KWin on a virtual 1280x800 output in a scratch folder and lets tests wait for it, read
 * its output and end it. The constructor builds a home and runtime folder under folder_, copies
 * the KWin binary there and launches it through a shell that sends all output to kwin.log, which
 * log() reads back. ready() probes the socket that KWin creates in that runtime folder, and stop()
 * ends the process with SIGTERM.
 */
#include "support/VirtualKWin.hpp"

#include "support/WaitUntil.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace ostrel::test {

namespace {

// Passed to --socket; KWin creates it inside XDG_RUNTIME_DIR, which is why socket() joins the
// runtime folder with this name.
constexpr const char* socketName = "ostrel-kwin";

// Whether a client's connect() to the socket at path is taken.
bool accepts(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // The zeroed address keeps sun_path NUL-terminated after strncpy.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Success means something is listening; the probe connection is dropped at once.
    const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return taken;
}

} // namespace

std::optional<std::string> VirtualKWin::missing() {
    if (!std::filesystem::exists("/usr/bin/kwin_wayland")) {
        return "/usr/bin/kwin_wayland is not installed (scripts/packages.txt lists kwin-wayland)";
    }
    return std::nullopt;
}

VirtualKWin::VirtualKWin() {
    const std::filesystem::path home = folder_ / "home";
    const std::filesystem::path runtime = folder_ / "runtime";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // The only variables KWin gets, so it sees the scratch home and private bus, never the test's
    // own session.
    const std::vector<std::string> environment{"HOME=" + home.string(),
                                               "XDG_RUNTIME_DIR=" + runtime.string(),
                                               "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                               "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                               "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                               "XDG_DATA_DIRS=/usr/share",
                                               "PATH=/usr/bin:/bin",
                                               "LANG=C.UTF-8",
                                               "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1",
                                               "DBUS_SESSION_BUS_ADDRESS=" + bus_.address()};
    // Debian's kwin_wayland carries a file capability (CAP_SYS_RESOURCE) that a container's
    // bounding set may lack, and then it cannot be started at all; a plain copy runs without it.
    const std::filesystem::path kwin = folder_ / "kwin_wayland";
    std::filesystem::copy_file("/usr/bin/kwin_wayland", kwin);
    // Run through sh only for the log redirection; exec replaces the shell, so the pid held is
    // KWin's own and SIGTERM and kill reach it.
    kwin_ = std::make_unique<StartedProgram>(
        "/bin/sh",
        std::vector<std::string>{"-c", "exec '" + kwin.string() +
                                           "' --virtual --no-lockscreen --no-global-shortcuts --no-kactivities --socket " +
                                           socketName + " --width 1280 --height 800 >'" + (folder_ / "kwin.log").string() +
                                           "' 2>&1"},
        environment, std::string());
}

VirtualKWin::~VirtualKWin() = default;

bool VirtualKWin::ready() {
    const std::string path = socket();
    // Exiting also stops the wait, so a KWin that dies at start fails at once instead of after 30
    // seconds; the last check turns that case into false.
    return waitUntil([&] { return accepts(path) || kwin_->hasExited(); }, std::chrono::seconds(30)) && !kwin_->hasExited();
}

std::string VirtualKWin::socket() const { return (folder_ / "runtime" / socketName).string(); }

std::string VirtualKWin::log() const {
    std::ifstream file(folder_ / "kwin.log");
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void VirtualKWin::stop() {
    // finish() then waits for the process, so KWin is gone once this returns.
    kwin_->signal(SIGTERM);
    kwin_->finish();
}

} // namespace ostrel::test
