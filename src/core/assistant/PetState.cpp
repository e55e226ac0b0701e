/*
 * Turns each mood into its fixed text name and back: toString maps through a switch, and
 * fromString tries every mood in allPetStates until one's name matches, so names must stay
 * distinct.
 */
#include "core/assistant/PetState.hpp"

namespace ostrel {

std::string_view toString(PetState state) {
    switch (state) {
    case PetState::idle:
        return "idle";
    case PetState::sleep:
        return "sleep";
    case PetState::wake:
        return "wake";
    case PetState::learning:
        return "learning";
    case PetState::listening:
        return "listening";
    case PetState::thinking:
        return "thinking";
    case PetState::talking:
        return "talking";
    case PetState::working:
        return "working";
    case PetState::organizing:
        return "organizing";
    case PetState::asking:
        return "asking";
    case PetState::celebrating:
        return "celebrating";
    case PetState::motivating:
        return "motivating";
    case PetState::oops:
        return "oops";
    case PetState::peek:
        return "peek";
    case PetState::dragged:
        return "dragged";
    }
    // A value outside the listed cases, such as one cast from an out-of-range integer, reads as
    // "idle".
    return "idle";
}

template <>
std::optional<PetState> fromString<PetState>(std::string_view text) {
    // Exact, case-sensitive comparison: "Idle" or " idle" gives nothing.
    for (const PetState state : allPetStates) {
        if (toString(state) == text) {
            return state;
        }
    }
    return std::nullopt;
}

} // namespace ostrel
