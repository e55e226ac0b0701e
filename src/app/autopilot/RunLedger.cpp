/*
 * Keeps each run's launches, moves and opened windows in three maps keyed by run id, appended as
 * the setup runner's callbacks report them.
 */
#include "app/autopilot/RunLedger.hpp"

namespace ostrel {

void RunLedger::launched(const AppInstance& app, const std::string& run) {
    // operator[] creates the run's entry on its first append.
    apps_[run].push_back(app);
}

void RunLedger::moved(WindowElement window, Rect from, const std::string& run) {
    frames_[run].push_back({window, from});
}

void RunLedger::opened(WindowElement window, const std::string& run) {
    windows_[run].push_back(window);
}

std::vector<AppInstance> RunLedger::apps(const std::string& run) const {
    // find rather than operator[], so asking about an unknown run adds no entry; the result is
    // returned as a copy.
    const auto found = apps_.find(run);
    return found == apps_.end() ? std::vector<AppInstance>{} : found->second;
}

std::vector<RunLedger::Move> RunLedger::moves(const std::string& run) const {
    const auto found = frames_.find(run);
    return found == frames_.end() ? std::vector<Move>{} : found->second;
}

std::vector<WindowElement> RunLedger::windows(const std::string& run) const {
    const auto found = windows_.find(run);
    return found == windows_.end() ? std::vector<WindowElement>{} : found->second;
}

} // namespace ostrel
