#include "core/assistant/PetState.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The texts name the animation folders, so they are pinned here letter by letter, in order.
TEST(PetState, EachMoodIsItsNameInOrderAndReadsBack) {
    const std::vector<std::string> names{"idle",        "sleep",      "wake",    "learning",   "listening",
                                         "thinking",    "talking",    "working", "organizing", "asking",
                                         "celebrating", "motivating", "oops",    "peek",       "dragged"};
    ASSERT_EQ(allPetStates.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(toString(allPetStates[i]), names[i]);
        EXPECT_EQ(fromString<PetState>(names[i]), allPetStates[i]) << names[i];
    }
}

TEST(PetState, AnyOtherTextIsNoMood) {
    for (const char* text : {"", "Idle", "idle ", " sleep", "celebrate", "peeking", "drag", "motivating\n"}) {
        EXPECT_EQ(fromString<PetState>(text), std::nullopt) << '"' << text << '"';
    }
}

} // namespace
} // namespace ostrel
