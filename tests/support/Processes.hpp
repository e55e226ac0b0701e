#pragma once

#include "support/WaitUntil.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace ostrel::test {

// What /proc tells of processes, for tests that check which processes a piece of code left behind.

// No such process, not even a zombie: a child that is gone was reaped.
inline bool reaped(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A process's state letter ('R', 'S', 'Z', ...) and parent from /proc/PID/stat; nothing when it is
// gone.
struct ProcessState {
    char state = '?';
    pid_t parent = -1;
};

inline std::optional<ProcessState> processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // The command name in parentheses may hold anything; what follows its last ')' is " S PPID ...".
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) {
        return std::nullopt;
    }
    return ProcessState{stat[close + 2], static_cast<pid_t>(std::stol(stat.substr(close + 4)))};
}

// Gone, or a zombie waiting for its parent (an orphan's reaping is not the test's).
inline bool ended(pid_t pid) {
    if (reaped(pid)) {
        return true;
    }
    const auto state = processState(pid);
    return !state || state->state == 'Z';
}

// Whether the process is held by a stop signal within a short while: the signal is only queued
// when kill() returns.
inline bool seenStopped(pid_t pid) {
    return waitUntil(
        [pid] {
            const auto state = processState(pid);
            return state && state->state == 'T';
        },
        std::chrono::seconds(2));
}

// The pids of this process's children, zombies included.
inline std::set<pid_t> childrenOfThisProcess() {
    std::set<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (const auto state = processState(pid); state && state->parent == ::getpid()) {
            children.insert(pid);
        }
    }
    return children;
}

} // namespace ostrel::test
