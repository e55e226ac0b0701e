/*
 * Answers where a portable copy of the application stands and whether it should move, and can
 * carry out that move. appLocationCommand reads the options, starts from the places of this
 * process and replaces each one the options name. It then hands the places either to
 * AppLocation::verdict, printing one JSON line of the verdict, or to AppLocation::moveNow,
 * printing one JSON line of the outcome. With --home, every user place is derived from that
 * folder, so the places must be fully assembled before either call.
 */
#include "Commands.hpp"
#include "Options.hpp"
#include "app/onboarding/AppLocation.hpp"
#include "core/foundation/Json.hpp"
#include "platform/Clock.hpp"
#include "platform/linux/xdg/DesktopTrash.hpp"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace ostrel::dev {

namespace {

namespace fs = std::filesystem;

// An absent path becomes JSON null, so the printed line keeps each key and carries a value only
// when one is known.
json::Value pathOrNull(const std::optional<fs::path>& path) {
    return path ? json::Value(path->string()) : json::Value(nullptr);
}

} // namespace

// Where the portable copy at --exe stands: whether it must move and where to. `move` does the move,
// never starting the new copy; with --home every place it writes (the Applications folder, the
// trash, the login entry) is under that folder, and the system folder is only --opt when given.
int appLocationCommand(const Arguments& arguments) {
    const Options options("app-location", arguments, {"--exe", "--downloads", "--home", "--opt", "--limit"});
    const auto& positional = options.positional();
    // Only no positional word (report only) or exactly the word move is accepted; "move extra" or
    // any other word fails.
    if (positional.size() > 1 || (positional.size() == 1 && positional.front() != "move")) {
        throw options.error("expects nothing or move");
    }
    const bool move = positional.size() == 1;
    const auto executable = options.text("--exe");
    if (!executable || executable->empty()) {
        throw options.error("needs --exe PATH");
    }
    const auto home = options.text("--home");
    // A real move writes into home folders, so it is refused unless a scratch home replaces the
    // process's own.
    if (move && !home) {
        throw options.error("move needs --home DIR, the scratch home it moves into");
    }

    AppLocation::Places places = AppLocation::Places::ofThisProcess();
    places.executable = fs::absolute(*executable);
    if (home) {
        places.home = fs::absolute(*home);
        // Downloads, trash and autostart are all derived again from the new home, so none keeps
        // pointing at the real home; --downloads below can still override the downloads folder.
        places.downloads = AppLocation::downloadsFolder(places.home, places.home / ".config");
        // The trash lookup sees an environment holding only HOME, set to the scratch home; every
        // other variable reads as unset.
        places.trash = DesktopTrash::userFolder([&](const std::string& name) -> std::optional<std::string> {
            return name == "HOME" ? std::optional(places.home.string()) : std::nullopt;
        });
        places.autostartFolder = places.home / ".config/autostart";
        // Under a scratch home the system folder counts as not writable unless --opt below
        // recomputes it.
        places.systemWritable = false;
    }
    if (const auto opt = options.text("--opt")) {
        places.systemApplications = fs::absolute(*opt);
        // Writability is probed with access(W_OK) for the real user, so the verdict reflects
        // whether this process could write there.
        places.systemWritable = ::access(places.systemApplications.c_str(), W_OK) == 0;
    }
    if (const auto downloads = options.text("--downloads")) {
        places.downloads = fs::absolute(*downloads);
    }

    if (!move) {
        const AppLocation::Verdict verdict = AppLocation::verdict(places);
        const json::Value line{{"needsMove", verdict.needsMove()},
                               {"reason", std::string(toString(verdict.reason))},
                               {"release", pathOrNull(verdict.release)},
                               {"downloads", pathOrNull(places.downloads)},
                               {"target", verdict.target.string()}};
        std::cout << json::encode(line) << '\n';
        return 0;
    }
    // --limit must lie between 0 and 86,400 seconds; when absent it is 120, and it is passed to
    // moveNow with the current system time.
    const auto limit = options.integer("--limit", 0, 86'400).value_or(120);
    const AppLocation::MoveResult result =
        AppLocation::moveNow(places, std::chrono::seconds(limit), SystemClock().now());
    const json::Value line{
        {"moved", result.moved},
        {"executable", result.moved ? json::Value(result.executable.string()) : json::Value(nullptr)},
        {"trashed", pathOrNull(result.trashed)},
        {"error", result.moved ? json::Value(nullptr) : json::Value(result.error)}};
    std::cout << json::encode(line) << '\n';
    // Exit status 1 reports a failed move; the JSON line then carries the error and a null
    // executable.
    return result.moved ? 0 : 1;
}

} // namespace ostrel::dev
