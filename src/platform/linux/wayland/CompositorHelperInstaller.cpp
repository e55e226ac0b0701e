#include "platform/linux/wayland/CompositorHelperInstaller.hpp"

#include "core/foundation/Json.hpp"
#include "platform/AtomicFile.hpp"
#include "platform/ChildProcess.hpp"
#include "platform/Logs.hpp"
#include "platform/OperationError.hpp"
#include "platform/linux/wayland/CompositorClients.hpp"
#include "platform/linux/xdg/DesktopExec.hpp"
#include "platform/linux/wayland/GnomeShellExtensions.hpp"
#include "platform/linux/wayland/KWinBridge.hpp"
#include "platform/linux/xdg/XdgAutostart.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <chrono>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace ostrel {

namespace fs = std::filesystem;

namespace {

bool sameHelperFiles(const fs::path& one, const fs::path& other);

fs::path dataHome(const AppInfo::Environment& environment) {
    if (const auto home = AppInfo::nonEmpty(environment, "XDG_DATA_HOME")) {
        return *home;
    }
    if (const auto home = AppInfo::nonEmpty(environment, "HOME")) {
        return fs::path(*home) / ".local/share";
    }
    return {};
}

// Puts the folder staging (a sibling of target, written whole) at target in one step: a reader of
// target (the compositor loading the helper, the bridge reading its clients file) finds either the
// old folder or the new one, never none nor half of one. The old one is taken away after. Nothing
// when done, else why not; staging is gone either way.
std::optional<std::string> swapInFolder(const fs::path& staging, const fs::path& target) {
    std::error_code error;
    std::optional<std::string> failure;
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT && !fs::exists(target, error)) {
            fs::rename(staging, target, error); // nothing there yet to exchange with
            if (error) {
                failure = error.message();
            }
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system that cannot exchange: the old folder is moved aside just before, the
            // shortest gap there is without it.
            const fs::path old = target.parent_path() / (target.filename().string() + ".old");
            fs::remove_all(old, error);
            fs::rename(target, old, error);
            if (!error) {
                fs::rename(staging, target, error);
            }
            if (error) {
                failure = error.message();
            }
            fs::remove_all(old, error);
        } else {
            failure = std::generic_category().message(errno);
        }
    }
    fs::remove_all(staging, error); // the old folder after the exchange
    return failure;
}

// The folder source copied beside target, finished by complete (files of this install: the
// clients, a metadata change), then swapped in unless target already holds the same. Nothing when
// done, else why not.
std::optional<std::string> replaceFolder(const fs::path& source, const fs::path& target,
                                         const std::function<std::optional<std::string>(const fs::path&)>& complete) {
    std::error_code error;
    const fs::path staging = target.parent_path() / (target.filename().string() + ".new");
    fs::remove_all(staging, error);
    fs::create_directories(target.parent_path(), error);
    fs::copy(source, staging, fs::copy_options::recursive, error);
    if (error) {
        fs::remove_all(staging, error);
        return error.message();
    }
    if (auto failure = complete(staging)) {
        fs::remove_all(staging, error);
        return failure;
    }
    if (sameHelperFiles(staging, target)) {
        fs::remove_all(staging, error);
        return std::nullopt;
    }
    return swapInFolder(staging, target);
}

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("can't read " + path.string());
    }
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A KDE configuration file's text with key=value in [group]: an existing key of the group is
// replaced, a missing one added at the group's end, a missing group appended; every other line
// stays as it was.
std::string withConfigKey(const std::string& text, const std::string& group, const std::string& key, const std::string& value) {
    std::vector<std::string> lines;
    std::istringstream input(text);
    for (std::string line; std::getline(input, line);) {
        lines.push_back(line);
    }
    const auto trimmed = [](const std::string& line) {
        const auto first = line.find_first_not_of(" \t");
        const auto last = line.find_last_not_of(" \t\r");
        return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    };
    const std::string header = "[" + group + "]";
    const std::string entry = key + "=" + value;
    std::optional<std::size_t> lastOfGroup;
    bool inGroup = false;
    bool done = false;
    for (std::size_t index = 0; index < lines.size() && !done; ++index) {
        const std::string line = trimmed(lines[index]);
        if (!line.empty() && line.front() == '[') {
            if (inGroup) {
                break;
            }
            inGroup = line == header;
            if (inGroup) {
                lastOfGroup = index;
            }
            continue;
        }
        if (!inGroup) {
            continue;
        }
        if (const auto equals = line.find('='); equals != std::string::npos && trimmed(line.substr(0, equals)) == key) {
            lines[index] = entry;
            done = true;
        } else if (!line.empty()) {
            lastOfGroup = index;
        }
    }
    if (!done && lastOfGroup) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*lastOfGroup) + 1, entry);
    } else if (!done) {
        if (!lines.empty() && !trimmed(lines.back()).empty()) {
            lines.emplace_back();
        }
        lines.push_back(header);
        lines.push_back(entry);
    }
    std::string result;
    for (const std::string& line : lines) {
        result += line + "\n";
    }
    return result;
}

} // namespace

CompositorHelperInstaller::KWinParts CompositorHelperInstaller::KWinParts::shipped(const AppInfo::Environment& environment) {
    KWinParts parts;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    parts.script = fs::path(OSTREL_DESKTOP_SOURCE) / "kwin" / KWinBridge::scriptID;
    if (!error) {
        const fs::path installed = program.parent_path().parent_path() / "share/ostrel/kwin" / KWinBridge::scriptID;
        if (fs::is_regular_file(installed / "metadata.json", error)) {
            parts.script = installed;
        }
    }
    parts.bridge = AppInfo::helperProgram(error ? fs::path("ostrel") : program, "ostrel-kwin-bridge");
    parts.start = [environment](const fs::path& bridge) -> std::optional<std::string> {
        try {
            DesktopExec::spawnDetached({bridge.string()}, environment);
        } catch (const std::exception& failure) {
            return std::string(failure.what());
        }
        return std::nullopt;
    };
    return parts;
}

CompositorHelperInstaller::CompositorHelperInstaller(fs::path source, AppInfo::Environment environment, std::optional<KWinParts> kwin)
    : source_(std::move(source)), environment_(std::move(environment)),
      kwin_(kwin ? std::move(*kwin) : KWinParts::shipped(environment_)) {}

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
    const fs::path data = dataHome(environment_);
    return data.empty() ? fs::path() : data / "gnome-shell/extensions" / gnomeUUID;
}

fs::path CompositorHelperInstaller::kwinTarget() const { return KWinBridge::installedScript(environment_); }

fs::path CompositorHelperInstaller::configHome() const {
    if (const auto config = AppInfo::nonEmpty(environment_, "XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute()) {
        return *config;
    }
    if (const auto home = AppInfo::nonEmpty(environment_, "HOME")) {
        return fs::path(*home) / ".config";
    }
    return {};
}

fs::path CompositorHelperInstaller::kwinConfig() const {
    const fs::path config = configHome();
    return config.empty() ? fs::path() : config / "kwinrc";
}

fs::path CompositorHelperInstaller::bridgeAutostart() const {
    const fs::path config = configHome();
    return config.empty() ? fs::path() : config / "autostart/org.ostrel.KWinBridge.desktop";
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
                                                                   const fs::path& folder, const std::vector<fs::path>& clients) {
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
    return CompositorClients::write(folder, clients);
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

namespace {

enum class HelperDesktop { gnome, kde, none };

HelperDesktop helperDesktop(const AppInfo::Environment& environment) {
    std::string desktop = AppInfo::nonEmpty(environment, "XDG_CURRENT_DESKTOP").value_or("");
    std::ranges::transform(desktop, desktop.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (desktop.find("GNOME") != std::string::npos) {
        return HelperDesktop::gnome;
    }
    if (desktop.find("KDE") != std::string::npos) {
        return HelperDesktop::kde;
    }
    return HelperDesktop::none;
}

constexpr const char* noHelper = "no helper of ours serves this desktop's windows yet";

// How long the running Shell may take to answer. At login, or on a slow machine, its main loop can
// be busy for many seconds; this runs on a thread of its own, so waiting costs the student nothing.
constexpr std::chrono::milliseconds shellAnswerLimit{20000};

WindowHelperStatus helperFailed(std::string why) { return {WindowHelperStatus::State::failed, std::move(why)}; }

// The session bus the environment names, else the user's bus socket.
std::optional<std::string> helperSessionBus(const AppInfo::Environment& environment) {
    if (auto address = AppInfo::nonEmpty(environment, "DBUS_SESSION_BUS_ADDRESS")) {
        return address;
    }
    if (const auto runtime = AppInfo::nonEmpty(environment, "XDG_RUNTIME_DIR")) {
        return "unix:path=" + *runtime + "/bus";
    }
    return std::nullopt;
}

// Whether the regular files of two folders are the same, byte for byte, and no others are there.
bool sameHelperFiles(const fs::path& one, const fs::path& other) {
    std::error_code error;
    const auto listing = [&error](const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file(error)) {
                std::ifstream file(it->path(), std::ios::binary);
                files[fs::relative(it->path(), folder, error).string()] = std::string(std::istreambuf_iterator<char>(file), {});
            } else if (!it->is_directory(error)) {
                files[it->path().string()] = "?"; // something else: never the same
            }
        }
        return files;
    };
    if (!fs::is_directory(other, error)) {
        return false;
    }
    const auto first = listing(one);
    const auto second = listing(other);
    return !error && first == second;
}

} // namespace

WindowHelperStatus CompositorHelperInstaller::install() const {
    switch (helperDesktop(environment_)) {
    case HelperDesktop::gnome:
        return installGnome();
    case HelperDesktop::kde:
        return installKWin();
    case HelperDesktop::none:
        break;
    }
    return helperFailed(noHelper);
}

Availability CompositorHelperInstaller::installable(const AppInfo::Environment& environment) {
    switch (helperDesktop(environment)) {
    case HelperDesktop::gnome:
        return Availability::yes("our GNOME Shell extension");
    case HelperDesktop::kde:
        return Availability::yes("our KWin script");
    case HelperDesktop::none:
        break;
    }
    return Availability::no(noHelper);
}

WindowHelperStatus CompositorHelperInstaller::installGnome() const {
    const fs::path target = gnomeTarget();
    if (target.empty()) {
        return helperFailed("there is no home folder to put it in");
    }
    std::error_code error;
    // A copy next to the target, then swapped in: the shell never reads half a copy. A copy in
    // place that is the same stays as it is.
    const fs::path staging = target.parent_path() / (std::string(gnomeUUID) + ".new");
    if (auto failure = writeVariant(source_, shellVariant(), staging, CompositorClients::ours())) {
        fs::remove_all(staging, error);
        return helperFailed(*failure);
    }
    if (sameHelperFiles(staging, target)) {
        fs::remove_all(staging, error);
    } else if (const auto failure = swapInFolder(staging, target)) {
        return helperFailed("couldn't put the GNOME Shell extension in place: " + *failure);
    }
    const std::optional<std::string> settings = GnomeShellExtensions::enableInSettings(gnomeUUID);
    using Kind = GnomeShellExtensions::ShellAnswer::Kind;
    const GnomeShellExtensions::ShellAnswer shell =
        helperSessionBus(environment_) ? GnomeShellExtensions::enableInShell(*helperSessionBus(environment_), gnomeUUID, shellAnswerLimit)
                                 : GnomeShellExtensions::ShellAnswer{Kind::noShell, "no session bus"};
    windowsLog().info("GNOME Shell extension: settings %{public}s, shell answer %{public}d %{public}s",
                      settings.value_or("enabled"), static_cast<int>(shell.kind), shell.detail);
    // A key this process could not write is still on when the Shell took it (it keeps the same key
    // itself); with the user's extensions turned off it runs none of them.
    const bool shellTookIt = shell.kind == Kind::running || shell.kind == Kind::starting;
    if (settings && (!shellTookIt || GnomeShellExtensions::keys().value_or(GnomeShellExtensions::Keys{}).userExtensionsOff)) {
        return helperFailed(*settings);
    }
    switch (shell.kind) {
    case Kind::running:
    case Kind::starting:
        return {WindowHelperStatus::State::starting, {}};
    case Kind::unknown:
    case Kind::noShell:
    case Kind::busy: // the keys are stored: the next login runs it, if this Shell does not first
        return {WindowHelperStatus::State::nextLogin, {}};
    case Kind::failed:
        break;
    }
    return helperFailed("GNOME Shell could not start it: " + shell.detail);
}

WindowHelperStatus CompositorHelperInstaller::installKWin() const {
    const fs::path target = kwinTarget();
    const fs::path config = kwinConfig();
    if (target.empty() || config.empty()) {
        return helperFailed("there is no home folder to put it in");
    }
    std::error_code error;
    if (!fs::is_regular_file(kwin_.script / "metadata.json", error) ||
        !fs::is_regular_file(kwin_.script / "contents/code/main.js", error)) {
        return helperFailed("the KWin script is missing from " + kwin_.script.string());
    }
    if (!fs::is_regular_file(kwin_.bridge, error)) {
        return helperFailed("the KWin bridge is missing at " + kwin_.bridge.string());
    }
    // The clients file and Plasma 6's mark go into the copy before it is swapped in: the bridge
    // reads the clients file while Ostrel's first call may be on its way.
    const int plasma = std::atoi(AppInfo::nonEmpty(environment_, "KDE_SESSION_VERSION").value_or("5").c_str());
    const auto complete = [plasma](const fs::path& copy) -> std::optional<std::string> {
        if (auto failure = CompositorClients::write(copy, CompositorClients::ours())) {
            return failure;
        }
        if (plasma >= 6) {
            // Plasma 6 loads only scripts that say they were written for its scripting.
            try {
                json::Value metadata = json::parse(readText(copy / "metadata.json"));
                metadata["X-Plasma-API-Minimum-Version"] = "6.0";
                writeFileAtomically(copy / "metadata.json", metadata.dump(4) + "\n", 0644);
            } catch (const std::exception& failure) {
                return "couldn't mark the KWin script for Plasma 6: " + std::string(failure.what());
            }
        }
        return std::nullopt;
    };
    if (const auto failure = replaceFolder(kwin_.script, target, complete)) {
        return helperFailed("couldn't put the KWin script in place: " + *failure);
    }
    try {
        fs::create_directories(config.parent_path());
        const std::string kwinrc = fs::exists(config) ? readText(config) : std::string();
        writeFileAtomically(config, withConfigKey(kwinrc, "Plugins", std::string(KWinBridge::scriptID) + "Enabled", "true"), 0600);
        fs::create_directories(bridgeAutostart().parent_path());
        writeFileAtomically(bridgeAutostart(),
                            "[Desktop Entry]\nType=Application\nName=Ostrel window helper\n"
                            "Comment=Lets Ostrel see your apps and windows in Plasma on Wayland\nExec=" +
                                XdgAutostart::execValue(kwin_.bridge) + "\nOnlyShowIn=KDE;\nNoDisplay=true\nTerminal=false\n",
                            0644);
    } catch (const std::exception& failure) {
        return helperFailed("couldn't turn the KWin script on: " + std::string(failure.what()));
    }
    if (const auto failure = kwin_.start(kwin_.bridge)) {
        return helperFailed("couldn't start the KWin bridge: " + *failure);
    }
    windowsLog().info("The KWin script and its bridge are installed and started");
    return {WindowHelperStatus::State::starting, {}};
}

} // namespace ostrel
