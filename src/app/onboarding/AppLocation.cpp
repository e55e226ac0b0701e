#include "app/onboarding/AppLocation.hpp"

#include "core/foundation/Json.hpp"
#include "platform/BoundedFile.hpp"
#include "platform/FolderCopy.hpp"
#include "platform/Logs.hpp"
#include "platform/linux/browser/BrowserHostManifests.hpp"
#include "platform/linux/xdg/DesktopExec.hpp"
#include "platform/linux/xdg/DesktopTrash.hpp"
#include "platform/linux/xdg/XdgAutostart.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <unistd.h>

namespace ostrel::AppLocation {

namespace fs = std::filesystem;

namespace {

// The path with its links resolved as far as it exists, so that a folder reached through a link
// compares equal to itself.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

// Whether inner is folder itself or lies inside it, compared folder by folder.
bool within(const fs::path& inner, const fs::path& folder) {
    const fs::path a = resolved(inner);
    const fs::path b = resolved(folder);
    auto walk = a.begin();
    for (auto part = b.begin(); part != b.end(); ++part, ++walk) {
        if (part->empty() && std::next(part) == b.end()) {
            break; // a trailing separator
        }
        if (walk == a.end() || *walk != *part) {
            return false;
        }
    }
    return true;
}

bool startsWithAny(const std::string& name) {
    for (const std::string_view prefix : namePrefixes) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// The program inside release that corresponds to executable inside another release folder.
fs::path executableIn(const fs::path& release, const fs::path& executable, const fs::path& otherRelease) {
    return otherRelease / executable.lexically_relative(release);
}

// What the user's home says about the copy follows it from release to destination, its new place
// (after the move into place, or the change of name): the login entry and the browsers' manifests
// that named the copy at release now name it at destination, so that the next login and the next
// browser start the copy that is there. Anything naming another copy (another install, a build) is
// left alone. The old place is judged by its path alone: after a change of name nothing is there any
// more. The copy is in place by then, so a failure here is logged, not reported.
void followCopy(const Places& places, const fs::path& release, const fs::path& destination,
                const fs::path& newExecutable) {
    try {
        if (XdgAutostart(places.autostartFolder, std::nullopt).entryStarts(places.executable)) {
            XdgAutostart(places.autostartFolder, newExecutable).registerApp();
        }
    } catch (const std::exception& failure) {
        autostartLog().error("login entry not moved to the new copy: %{public}s", failure);
    }

    const fs::path newHost = AppInfo::helperProgram(newExecutable, "ostrel-browser-host");
    const fs::path oldHost = executableIn(destination, newHost, release);
    std::set<fs::path> naming;
    for (const fs::path& manifest : BrowserHostManifests::manifestPaths(places.home)) {
        try {
            const json::Value value = json::parse(BoundedFile::text(manifest));
            if (value.is_object() && value.value("path", std::string()) == oldHost.string()) {
                naming.insert(manifest);
            }
        } catch (const std::exception&) {
            // None there, or not ours to read: left alone.
        }
    }
    if (naming.empty()) {
        return;
    }
    try {
        BrowserHostManifests::install(places.home, newHost, [&naming](const BrowserHostManifests::Manifest& manifest) {
            return naming.contains(manifest.path);
        });
    } catch (const std::exception& failure) {
        appLog().error("the browsers still name the old copy's host: %{public}s", failure);
    }
}

// A new folder beside target, made exclusively, for the copy to go into before it takes target's place.
fs::path temporarySibling(const fs::path& target) {
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + "-moving-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw FolderCopyError("Could not write into " + target.parent_path().string() + ": " + std::strerror(errno) +
                              ".");
    }
    return pattern;
}

// Swaps the two paths in one step (both exist), so that no moment passes without a copy at either.
bool exchange(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

} // namespace

std::string_view toString(MoveReason reason) {
    switch (reason) {
    case MoveReason::none:
        return "none";
    case MoveReason::downloads:
        return "downloads";
    case MoveReason::removableMedia:
        return "removableMedia";
    }
    return "none";
}

Places Places::ofThisProcess(const AppInfo::Environment& environment) {
    Places places;
    std::error_code error;
    places.executable = fs::read_symlink("/proc/self/exe", error);
    places.home = AppInfo::nonEmpty(environment, "HOME").value_or("/");
    fs::path configHome = places.home / ".config";
    if (auto config = AppInfo::nonEmpty(environment, "XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute()) {
        configHome = *config;
    }
    places.downloads = downloadsFolder(places.home, configHome);
    places.systemWritable = ::access(places.systemApplications.c_str(), W_OK) == 0;
    places.trash = DesktopTrash::userFolder(environment);
    places.autostartFolder = XdgAutostart::userPaths(environment).folder;
    return places;
}

std::optional<fs::path> releaseFolder(const fs::path& executable) {
    if (executable.empty() || executable.parent_path().filename() != "bin") {
        return std::nullopt;
    }
    const fs::path release = executable.parent_path().parent_path();
    std::error_code error;
    if (!fs::is_directory(release / "share" / "ostrel", error) || !fs::is_regular_file(executable, error)) {
        return std::nullopt;
    }
    // The package manager's prefix (/usr, /usr/local) shares the layout but is no release folder.
    if (!release.has_filename() || !startsWithAny(release.filename().string())) {
        return std::nullopt;
    }
    return release;
}

std::optional<fs::path> downloadsFolder(const fs::path& home, const fs::path& configHome) {
    // A missing or unreadable file is a desktop without the user folders: the usual name then.
    std::string text;
    try {
        text = BoundedFile::text(configHome / "user-dirs.dirs", BoundedFile::LongLines::skip, 64 * 1024);
    } catch (const BoundedFileError&) {
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) {
            continue;
        }
        std::string value = line.substr(start + key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        fs::path folder;
        if (value.starts_with("$HOME")) {
            folder = home / fs::path(value.substr(5)).relative_path();
        } else if (value.starts_with("/")) {
            folder = value;
        } else {
            return std::nullopt; // not a form the desktop writes
        }
        if (folder.lexically_normal() == home.lexically_normal() ||
            (folder / "").lexically_normal() == (home / "").lexically_normal()) {
            return std::nullopt;
        }
        return folder.lexically_normal();
    }
    return home / "Downloads";
}

fs::path target(const Places& places) {
    return (places.systemWritable ? places.systemApplications : places.userApplications()) / folderName;
}

Verdict verdict(const Places& places) {
    Verdict result;
    result.release = releaseFolder(places.executable);
    result.target = target(places);
    if (!result.release) {
        return result;
    }
    if (places.downloads && within(*result.release, *places.downloads)) {
        result.reason = MoveReason::downloads;
    } else {
        for (const fs::path& media : places.removableMedia) {
            if (within(*result.release, media)) {
                result.reason = MoveReason::removableMedia;
                break;
            }
        }
    }
    return result;
}

bool needsMove(const Places& places) {
    return verdict(places).needsMove();
}

MoveResult moveNow(const Places& places, std::chrono::steady_clock::duration limit, Date now) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    MoveResult result;
    const auto release = releaseFolder(places.executable);
    if (!release) {
        result.error = "This copy of Ostrel is not a release folder, so it cannot be moved.";
        return result;
    }
    const fs::path destination = target(places);
    // Never over, inside or around the running copy.
    if (within(destination, *release) || within(*release, destination)) {
        result.error = "Ostrel already runs from " + destination.string() + ".";
        return result;
    }
    const fs::path parent = destination.parent_path();
    std::error_code error;
    const bool madeParent = !fs::exists(parent, error) && fs::create_directories(parent, error);
    if (error) {
        result.error = "Could not make the folder " + parent.string() + ": " + error.message() + ".";
        return result;
    }
    std::optional<fs::path> copy;
    const auto undo = [&](const std::string& why) {
        std::error_code ignored;
        if (copy) {
            fs::remove_all(*copy, ignored);
        }
        if (madeParent) {
            fs::remove(parent, ignored); // only when still empty
        }
        result.error = why;
        appLog().error("the copy was not moved into place: %{public}s", why);
        return result;
    };
    try {
        copy = temporarySibling(destination);
        fs::remove(*copy); // the copy makes the folder itself
        FolderCopy::copy(*release, *copy, deadline);
        FolderCopy::checkSame(*release, *copy);
    } catch (const std::exception& failure) {
        return undo(failure.what());
    }
    if (fs::exists(fs::symlink_status(destination, error))) {
        if (!exchange(*copy, destination)) {
            return undo("Could not replace " + destination.string() + ": " + std::strerror(errno) + ".");
        }
        // *copy now holds the previous copy; it goes to the trash, or everything goes back.
        try {
            result.trashed = DesktopTrash(places.trash).put(*copy, destination, now);
        } catch (const TrashError& failure) {
            if (!exchange(*copy, destination)) {
                // Both are whole copies of the application: the new one stays in place, the previous
                // one beside it under the temporary name, nothing is lost.
                result.error = std::string("The previous copy stays at ") + copy->string() + ": " + failure.what();
                appLog().error("%{public}s", result.error);
                return result;
            }
            return undo(std::string("The previous copy could not go to the trash: ") + failure.what());
        }
    } else if (::renameat2(AT_FDCWD, copy->c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        return undo("Could not move the copy to " + destination.string() + ": " + std::strerror(errno) + ".");
    }
    result.moved = true;
    result.executable = executableIn(*release, places.executable, destination);
    followCopy(places, *release, destination, result.executable);
    appLog().notice("copied into place at %{public}s", destination.string());
    return result;
}

void moveToApplications(const Places& places, Executor& worker, Executor& main,
                        std::chrono::steady_clock::duration limit, std::function<void(MoveResult)> done) {
    worker.post([places, limit, &main, done = std::move(done)]() mutable {
        MoveResult result = moveNow(places, limit, main.clock().now());
        main.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
    });
}

void moveAndHandOver(const Places& places, Executor& worker, Executor& main,
                     std::function<void(const fs::path&)> start, std::function<void()> quit,
                     std::function<void(bool)> done) {
    moveToApplications(places, worker, main, moveLimit,
                       [start = std::move(start), quit = std::move(quit), done = std::move(done)](MoveResult result) {
                           if (!result.moved) {
                               done(false);
                               return;
                           }
                           try {
                               start(result.executable);
                           } catch (const std::exception& failure) {
                               // The new copy is in place; this one runs on and the next start is
                               // the user's to make.
                               appLog().error("the moved copy did not start: %{public}s", failure);
                               done(false);
                               return;
                           }
                           done(true);
                           quit();
                       });
}

std::optional<fs::path> fixName(const Places& places) {
    const auto release = releaseFolder(places.executable);
    if (!release || needsMove(places)) {
        return std::nullopt;
    }
    const std::string name = release->filename().string();
    if (name == folderName || !startsWithAny(name)) {
        return std::nullopt;
    }
    const fs::path parent = release->parent_path();
    if (resolved(parent) != resolved(places.userApplications()) &&
        resolved(parent) != resolved(places.systemApplications)) {
        return std::nullopt;
    }
    const fs::path renamed = parent / folderName;
    if (::renameat2(AT_FDCWD, release->c_str(), AT_FDCWD, renamed.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EEXIST) {
            appLog().error("the copy at %{public}s keeps its name: %{public}s", release->string(), std::strerror(errno));
        }
        return std::nullopt;
    }
    const fs::path executable = executableIn(*release, places.executable, renamed);
    followCopy(places, *release, renamed, executable);
    appLog().notice("renamed the copy at %{public}s to %{public}s", release->string(), renamed.string());
    return executable;
}

void relaunch(const fs::path& executable) {
    DesktopExec::spawnDetached({executable.string(), "--replace"}, AppInfo::processEnvironment());
}

} // namespace ostrel::AppLocation
