#pragma once

#include <cstdint>
#include <optional>

namespace ostrel {

// The start time of the process pid (clock ticks since boot, /proc/PID/stat): with the pid it tells
// a process apart from a later one that got the same pid. Absent when there is no such process.
// Safe from any thread.
std::optional<std::uint64_t> processStart(int pid);

} // namespace ostrel
