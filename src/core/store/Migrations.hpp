#pragma once

#include <array>
#include <string_view>

namespace ostrel {

// The schema scripts in order: script n turns a version n - 1 file into a version n file. Stored
// files depend on these texts; they never change, a new version only appends a script.
extern const std::array<std::string_view, 4> migrationScripts;

// The rows the autopilot records about itself, the answers, runs and undos that every planning
// pass and every refresh of the menu counts: a few hundred among hundreds of thousands.
inline constexpr std::string_view autopilotRecordsCondition =
    "signal IN ('quev.answer', 'quev.run', 'quev.undo')";

// Indexes made beside the numbered scripts whenever a writer opens the file and finds them
// missing. They change no table, so the file keeps its version and every reader of that version
// reads it with or without them, only more slowly without. SQLite uses the partial index only for
// a query whose WHERE clause holds autopilotRecordsCondition word for word.
extern const std::array<std::string_view, 1> unversionedIndexes;

} // namespace ostrel
