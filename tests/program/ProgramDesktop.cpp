/*
 * Gives the program tests a private desktop: it points the home, XDG and bus variables of this
 * process at folders in a temporary directory, builds child environments from that, and polls the
 * application's SQLite store for start records. Call privateDesktop before environmentWith or
 * before starting a program, because both read this process's environ at that moment.
 */
#include "program/ProgramDesktop.hpp"

#include "support/RawDatabase.hpp"
#include "support/TestDeadline.hpp"

#include <cstdlib>
#include <poll.h>
#include <unistd.h>

extern char** environ;

namespace ostrel::test {

void privateDesktop(const TempDir& dir, bool display) {
    for (const char* folder : {"home", "config", "data", "cache", "runtime"}) {
        std::filesystem::create_directories(dir / folder);
    }
    // Replaces every permission bit with the owner's, so the runtime folder ends up at mode 0700,
    // as the XDG base directory rules require of a runtime folder.
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // Unsetting the platform leaves no platform forced; with DISPLAY and WAYLAND_DISPLAY also
    // unset, the program has no display at all.
    if (display) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    } else {
        ::unsetenv("QT_QPA_PLATFORM");
    }
}

std::vector<std::string> environmentWith(const std::vector<std::string>& entries) {
    // A name runs up to the first '='. An entry with no '=' is its own name in full.
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry(*variable);
        bool replaced = false;
        for (const std::string& given : entries) {
            // For example, with DISPLAY=:0 in environ and DISPLAY=:5 given, DISPLAY=:0 is dropped
            // here and DISPLAY=:5 is appended at the end.
            replaced = replaced || nameOf(given) == nameOf(entry);
        }
        if (!replaced) {
            environment.push_back(entry);
        }
    }
    // The given entries go in unchanged and in order. If two of them share a name, both are kept.
    environment.insert(environment.end(), entries.begin(), entries.end());
    return environment;
}

std::filesystem::path database(const TempDir& dir) { return dir / "data" / "Quev" / "quev.sqlite"; }

bool startRecorded(const TempDir& dir, std::chrono::milliseconds limit, int count) {
    return startRecorded(database(dir), limit, count);
}

bool startRecorded(const std::filesystem::path& database, std::chrono::milliseconds limit, int count) {
    // testDeadline scales the limit, so the wait may run longer than the limit given.
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(limit);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(database)) {
            try {
                RawDatabase raw(database);
                // The match is on the exact count as text, so more starts than count also fail:
                // with count 1, a value of "2" never equals "1".
                if (raw.scalar("SELECT count(*) FROM observations WHERE signal = 'quev.start'") == std::to_string(count)) {
                    return true;
                }
            } catch (const std::exception&) {
                // Being created: try again.
            }
        }
        ::poll(nullptr, 0, 50);
    }
    return false;
}

} // namespace ostrel::test
