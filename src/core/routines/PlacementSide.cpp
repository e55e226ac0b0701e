/*
 * Maps the exact texts "left", "right" and "full" to their placements; any other text, including
 * different letter case, gives nothing.
 */
#include "core/routines/PlacementSide.hpp"

namespace ostrel {

std::optional<RoutineEdits::Placement> placementSide(std::string_view name) {
    if (name == "left") {
        return RoutineEdits::Placement::left();
    }
    if (name == "right") {
        return RoutineEdits::Placement::right();
    }
    if (name == "full") {
        return RoutineEdits::Placement::full();
    }
    return std::nullopt;
}

} // namespace ostrel
