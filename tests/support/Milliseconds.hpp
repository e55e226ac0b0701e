#pragma once

// Lengths of time in milliseconds, the unit of every timestamp the store keeps, and the ends of the
// range a timestamp is held in. Shared, so that tests compiled together (unity builds) do not each
// define their own.

#include <cstdint>
#include <limits>

namespace ostrel::test {

inline constexpr std::int64_t minute = 60'000;
inline constexpr std::int64_t hour = 60 * minute;
inline constexpr std::int64_t day = 24 * hour;
inline constexpr std::int64_t week = 7 * day;

inline constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

} // namespace ostrel::test
