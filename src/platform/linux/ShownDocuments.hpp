#pragma once

#include "platform/WindowAccessibility.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The document each window of one app showed when last read, so that an observer can tell which
// windows' documents changed when the desktop's recent files change (an app lists the file it
// shows a moment after showing it). Windows that closed stay as keys until the observer goes;
// an app's windows are few.
//
// Threading: every member may be called from any thread; read is called without the lock held.
class ShownDocuments {
public:
    using Read = std::function<std::optional<std::string>(const WindowElement&)>;

    // Reads each window's document again and returns the ids of those whose document differs from
    // the last read (a window read for the first time counts when it shows one).
    std::vector<std::uint64_t> changed(const std::vector<WindowElement>& windows, const Read& read);

private:
    std::mutex lock_;
    std::map<std::uint64_t, std::optional<std::string>> documents_;
};

} // namespace ostrel
