#pragma once

#include "core/foundation/EnumText.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace ostrel {

// The mascot's moods. The text of each case is its name, and names the folder of the mood's
// animation frames, so the texts never change; other code reads them as text.
enum class PetState {
    idle,
    sleep,
    wake,
    learning,
    listening,
    thinking,
    talking,
    working,
    organizing,
    asking,
    celebrating,
    motivating,
    oops,
    peek,
    dragged,
};

// Every mood, in the order above.
inline constexpr std::array<PetState, 15> allPetStates{
    PetState::idle,        PetState::sleep,      PetState::wake,    PetState::learning,   PetState::listening,
    PetState::thinking,    PetState::talking,    PetState::working, PetState::organizing, PetState::asking,
    PetState::celebrating, PetState::motivating, PetState::oops,    PetState::peek,       PetState::dragged,
};

std::string_view toString(PetState state);

// The mood of that text, or nothing for any other text.
template <>
std::optional<PetState> fromString<PetState>(std::string_view text);

} // namespace ostrel
