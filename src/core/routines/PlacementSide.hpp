#pragma once

#include "core/routines/RoutineEdits.hpp"

#include <optional>
#include <string_view>

namespace ostrel {

// The placement a side's name means: "left", "right" or "full", exactly as the stored form and the
// assistant's answers write them; nothing for any other text.
std::optional<RoutineEdits::Placement> placementSide(std::string_view name);

} // namespace ostrel
