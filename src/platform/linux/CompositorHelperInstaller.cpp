#include "platform/linux/CompositorHelperInstaller.hpp"

#include "platform/ChildProcess.hpp"
#include "platform/Logs.hpp"
#include "platform/OperationError.hpp"
#include "platform/linux/DesktopExec.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string_view>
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
        if (fs::is_regular_file(installed / "service.js", error)) {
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

CompositorHelperInstaller::GnomeVariant CompositorHelperInstaller::variantFor(const std::string& versionAnswer) {
    // "GNOME Shell 45.2", "GNOME Shell 46.alpha": the first number after the name.
    const std::string name = "GNOME Shell ";
    const std::size_t at = versionAnswer.find(name);
    if (at == std::string::npos) {
        return GnomeVariant::legacy;
    }
    int major = 0;
    bool digits = false;
    for (std::size_t index = at + name.size(); index < versionAnswer.size() && std::isdigit(static_cast<unsigned char>(versionAnswer[index])); ++index) {
        major = std::min(major * 10 + (versionAnswer[index] - '0'), 10000);
        digits = true;
    }
    return digits && major >= 45 ? GnomeVariant::modules : GnomeVariant::legacy;
}

std::optional<std::string> CompositorHelperInstaller::writeVariant(const fs::path& source, GnomeVariant variant,
                                                                   const fs::path& folder) {
    const fs::path entry = source / (variant == GnomeVariant::modules ? "modules" : "legacy");
    std::error_code error;
    if (!fs::is_regular_file(source / "service.js", error) || !fs::is_regular_file(entry / "metadata.json", error) ||
        !fs::is_regular_file(entry / "extension.js", error)) {
        return "the GNOME Shell extension is missing from " + source.string();
    }
    std::ifstream in(source / "service.js", std::ios::binary);
    std::string service((std::istreambuf_iterator<char>(in)), {});
    if (!in.good() && !in.eof()) {
        return "couldn't read the GNOME Shell extension's service.js";
    }
    if (variant == GnomeVariant::legacy) {
        // A legacy import sees a script's top-level functions; `export` is an ES-module word.
        for (std::size_t at = 0; (at = service.find("\nexport function ", at)) != std::string::npos;) {
            service.erase(at + 1, std::string_view("export ").size());
        }
        if (service.starts_with("export function ")) {
            service.erase(0, std::string_view("export ").size());
        }
    }
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    fs::copy_file(entry / "metadata.json", folder / "metadata.json", error);
    if (!error) {
        fs::copy_file(entry / "extension.js", folder / "extension.js", error);
    }
    if (error) {
        return "couldn't copy the GNOME Shell extension: " + error.message();
    }
    std::ofstream out(folder / "service.js", std::ios::binary | std::ios::trunc);
    out << service;
    out.close();
    if (!out) {
        return "couldn't write the GNOME Shell extension's service.js";
    }
    return std::nullopt;
}

CompositorHelperInstaller::GnomeVariant CompositorHelperInstaller::shellVariant() const {
    const auto program = DesktopExec::findProgram("gnome-shell", environment_);
    if (!program) {
        return GnomeVariant::legacy;
    }
    try {
        ChildProcess::Options options;
        options.program = program->string();
        options.arguments = {"--version"};
        options.environment.emplace();
        if (const auto path = AppInfo::nonEmpty(environment_, "PATH")) {
            options.environment->push_back("PATH=" + *path);
        }
        options.limits.run = 10;
        ChildProcess child(std::move(options));
        const ChildProcess::Result result = child.wait();
        return result.shellStatus() == 0 ? variantFor(result.output) : GnomeVariant::legacy;
    } catch (const OperationError& failure) {
        windowsLog().info("Couldn't ask gnome-shell its version: %{public}s", std::string(failure.what()));
        return GnomeVariant::legacy;
    }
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
    // A copy next to the target, then swapped in: the shell never reads half a copy.
    const fs::path staging = target.parent_path() / (std::string(gnomeUUID) + ".new");
    if (auto failure = writeVariant(source_, shellVariant(), staging)) {
        fs::remove_all(staging, error);
        return failure;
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
