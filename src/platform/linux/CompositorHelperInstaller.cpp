#include "platform/linux/CompositorHelperInstaller.hpp"

#include "platform/ChildProcess.hpp"
#include "platform/Logs.hpp"
#include "platform/OperationError.hpp"
#include "platform/linux/DesktopExec.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace ostrel {

namespace fs = std::filesystem;

CompositorHelperInstaller::CompositorHelperInstaller(fs::path source, AppInfo::Environment environment)
    : source_(std::move(source)), environment_(std::move(environment)) {}

fs::path CompositorHelperInstaller::extensionSource() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path installed = program.parent_path().parent_path() / "share/ostrel/gnome-shell" / gnomeUUID;
        if (fs::is_regular_file(installed / "extension.js", error)) {
            return installed;
        }
    }
    return fs::path(OSTREL_DESKTOP_SOURCE) / "gnome-shell" / gnomeUUID;
}

fs::path CompositorHelperInstaller::gnomeTarget() const {
    fs::path data;
    if (const auto home = AppInfo::nonEmpty(environment_, "XDG_DATA_HOME")) {
        data = *home;
    } else if (const auto home = AppInfo::nonEmpty(environment_, "HOME")) {
        data = fs::path(*home) / ".local/share";
    }
    return data.empty() ? fs::path() : data / "gnome-shell/extensions" / gnomeUUID;
}

std::optional<std::string> CompositorHelperInstaller::install() const {
    std::string desktop = AppInfo::nonEmpty(environment_, "XDG_CURRENT_DESKTOP").value_or("");
    std::ranges::transform(desktop, desktop.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (desktop.find("GNOME") == std::string::npos) {
        return std::string("no helper of ours serves this desktop's windows yet");
    }
    const fs::path target = gnomeTarget();
    if (target.empty()) {
        return std::string("no home folder to install the GNOME Shell extension in");
    }
    std::error_code error;
    if (!fs::is_regular_file(source_ / "metadata.json", error) || !fs::is_regular_file(source_ / "extension.js", error)) {
        return "the GNOME Shell extension is missing from " + source_.string();
    }
    // A copy next to the target, then swapped in: the shell never reads half a copy.
    const fs::path staging = target.parent_path() / (std::string(gnomeUUID) + ".new");
    fs::remove_all(staging, error);
    fs::create_directories(target.parent_path(), error);
    fs::copy(source_, staging, fs::copy_options::recursive, error);
    if (error) {
        return "couldn't copy the GNOME Shell extension: " + error.message();
    }
    fs::remove_all(target, error);
    fs::rename(staging, target, error);
    if (error) {
        fs::remove_all(staging, error);
        return "couldn't put the GNOME Shell extension in place: " + error.message();
    }
    const auto program = DesktopExec::findProgram("gnome-extensions", environment_);
    if (!program) {
        return std::string("gnome-extensions is not installed, so the extension could not be enabled");
    }
    try {
        ChildProcess::Options options;
        options.program = program->string();
        options.arguments = {"enable", gnomeUUID};
        // It asks the shell over the session bus: the environment's, and nothing else of ours.
        options.environment.emplace();
        for (const char* name : {"PATH", "HOME", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "LANG"}) {
            if (const auto value = AppInfo::nonEmpty(environment_, name)) {
                options.environment->push_back(std::string(name) + "=" + *value);
            }
        }
        options.limits.run = 10;
        ChildProcess child(std::move(options));
        const ChildProcess::Result result = child.wait();
        if (result.shellStatus() != 0) {
            return "gnome-extensions could not enable the extension: " + result.output;
        }
    } catch (const OperationError& failure) {
        return "couldn't run gnome-extensions: " + std::string(failure.what());
    }
    windowsLog().info("The GNOME Shell extension is installed and enabled (the shell loads it at the next login if it did not know it)");
    return std::nullopt;
}

} // namespace ostrel
