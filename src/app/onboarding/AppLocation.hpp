#pragma once

#include "core/foundation/Date.hpp"
#include "platform/AppInfo.hpp"
#include "platform/Executor.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Where the portable copy of the application lives, and putting it where programs belong.
//
// The portable copy is a release folder named "Ostrel" that holds bin/ostrel, its resources under
// share/ostrel and any library it brings. Unpacked into the Downloads folder or run from removable
// media it needs a move: a copy into ~/Applications/Ostrel (or /opt/Ostrel where the user may write
// there), a previous copy at that place into the desktop's trash, the login entry pointed at the new
// place, then the new copy started and this one quit. A release folder already in one of those two
// folders under another name beginning with "Ostrel" or "Quev" (an unpacked "Ostrel-0.2") is given
// the name "Ostrel" at start-up. A program installed by the package manager (/usr/bin/ostrel) or
// run from a build folder is no release folder: it never moves and is never renamed.
//
// The move never touches the running copy, and changes nothing unless it succeeds: it copies into
// a temporary sibling of the target, checks the copy against the original, and only then swaps it
// into place; a failure anywhere on the way removes the temporary copy and leaves everything else
// as it was.
//
// Stateless functions over an explicit description of the places (Places), so tests and the
// developer tool run them in a scratch home. needsMove and fixName are quick and run on the caller's
// thread; the copy runs on a worker (moveToApplications) or on the caller's thread (moveNow).
namespace AppLocation {

// The release folder's name, and the name prefixes fixName gives that name to.
inline constexpr std::string_view folderName = "Ostrel";
inline constexpr std::string_view namePrefixes[] = {"Ostrel", "Quev"};

// The places the decisions read, each given rather than looked up, so that nothing here reads the
// environment or the real home behind the caller's back.
struct Places {
    std::filesystem::path executable;              // the running program, resolved (/proc/self/exe)
    std::filesystem::path home;                    // the user's home folder
    std::optional<std::filesystem::path> downloads; // the Downloads folder, when the user has one
    std::filesystem::path systemApplications = "/opt";
    bool systemWritable = false;                   // whether the user may write into systemApplications
    std::vector<std::filesystem::path> removableMedia{"/media", "/run/media", "/mnt"};
    std::filesystem::path trash;                   // the freedesktop trash folder
    std::filesystem::path autostartFolder;         // where the login entry lives

    // ~/Applications
    std::filesystem::path userApplications() const { return home / "Applications"; }

    // This process's places: its executable, the home, the Downloads folder (downloadsFolder), /opt
    // and whether it is writable, the trash and the autostart folder of the environment.
    static Places ofThisProcess(const AppInfo::Environment& environment = AppInfo::processEnvironment());
};

// The release folder that holds executable: the folder above its "bin" when that folder has
// share/ostrel. Nothing for a build folder, or for the package manager's /usr (which is no folder
// of ours: its folder is not named after the application), or when executable is empty.
std::optional<std::filesystem::path> releaseFolder(const std::filesystem::path& executable);

// The user's Downloads folder as the desktop names it (what `xdg-user-dir DOWNLOAD` prints): the
// XDG_DOWNLOAD_DIR line of user-dirs.dirs in configHome ("$HOME/..." or an absolute path); a line
// naming the home itself means the user has none (the desktop's way of turning a folder off); without
// a line, ~/Downloads.
std::optional<std::filesystem::path> downloadsFolder(const std::filesystem::path& home,
                                                     const std::filesystem::path& configHome);

enum class MoveReason { none, downloads, removableMedia };
std::string_view toString(MoveReason reason);

struct Verdict {
    std::optional<std::filesystem::path> release; // the running release folder, if it is one
    MoveReason reason = MoveReason::none;          // why it must move; none: it stays
    std::filesystem::path target;                  // where a move would put it
    bool needsMove() const { return reason != MoveReason::none; }
};

// Whether the running copy must move, and where it would go. A release folder inside the Downloads
// folder (compared folder by folder, after links are resolved: "~/Downloads-old" is not inside
// "~/Downloads") or inside one of the removable media folders must; nothing else does.
Verdict verdict(const Places& places);
bool needsMove(const Places& places);

// Where the release goes: systemApplications/Ostrel when it is writable, else ~/Applications/Ostrel.
std::filesystem::path target(const Places& places);

struct MoveResult {
    bool moved = false;
    std::filesystem::path executable; // the new copy's program, when moved
    std::optional<std::filesystem::path> trashed; // the previous copy's place in the trash
    std::string error;                // a short sentence, when not moved
};

// The move, on the calling thread, within `limit` (the copy stops when it runs out). `now` is the
// moment recorded for a previous copy put in the trash. Never throws.
MoveResult moveNow(const Places& places, std::chrono::steady_clock::duration limit, Date now);

// The same on worker; done gets the result on main. done is not called when the move's owner has gone
// (the caller wraps it in its LifetimeGuard).
void moveToApplications(const Places& places, Executor& worker, Executor& main,
                        std::chrono::steady_clock::duration limit, std::function<void(MoveResult)> done);

// How long the set-up flow's move may take before it gives up: far more than copying a release folder
// takes on any disk, short enough that a stuck removable disk does not hold the flow for long.
inline constexpr std::chrono::seconds moveLimit{120};

// The set-up flow's move step: the move on worker (moveToApplications, within moveLimit); once it
// succeeded, start(new program) on main, then quit(), and done(true); when the move or the start
// failed, done(false) and this copy runs on (the step stays, its button can be pressed again). start
// is relaunch in the application. done and quit run on main and are not called once the caller's
// guard has gone, when the caller wraps them.
void moveAndHandOver(const Places& places, Executor& worker, Executor& main,
                     std::function<void(const std::filesystem::path&)> start, std::function<void()> quit,
                     std::function<void(bool)> done);

// A release folder directly inside ~/Applications or systemApplications whose name begins with
// "Ostrel" or "Quev" but is not "Ostrel" gets that name, unless something already has it or the
// copy needs a move first. The login entry and the browsers' manifests in the home that named the
// copy under its old name follow it, as after a move. Returns the renamed copy's program when it
// renamed one; nothing when it changed nothing (a failure to rename is logged and tried again at
// the next start).
std::optional<std::filesystem::path> fixName(const Places& places);

// Starts executable as a new process of its own that takes over once this one has quit
// (`--replace`). Throws OperationError when it cannot be started.
void relaunch(const std::filesystem::path& executable);

} // namespace AppLocation

} // namespace ostrel
