#include "app/assistant/CodexEvents.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(CodexEventsTest, ALineIsReadOnceWhenItsLineFeedHasComeWhateverTheCuts) {
    const std::string stream = R"({"type":"item.completed","item":{"type":"agent_message","text":"Caf\u00e9 \u2713"}})"
                               "\n"
                               R"({"type":"item.completed","item":{"type":"agent_message","text":"caf)"
                               "\xC3\xA9"
                               R"("}})"
                               "\n";
    // Every way of cutting the stream in two, inside a character too, gives the same two steps.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<std::string> steps;
        CodexEvents events([&](const std::string& step) { steps.push_back(step); });
        events.feed(stream.substr(0, cut));
        events.feed(stream.substr(cut));
        EXPECT_THAT(steps, ElementsAre("Caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9"));
        EXPECT_EQ(events.said(), "caf\xC3\xA9");
    }
}

TEST(CodexEventsTest, AnUnfinishedLineWaitsUntilTheEndOfTheStream) {
    std::vector<std::string> steps;
    CodexEvents events([&](const std::string& step) { steps.push_back(step); });
    events.feed(R"({"type":"item.started","item":{"type":"command_execution"}})");
    EXPECT_THAT(steps, IsEmpty());
    events.finish();
    EXPECT_THAT(steps, ElementsAre("Running a command\u2026"));
    EXPECT_EQ(events.said(), std::nullopt);
    EXPECT_EQ(events.failure(), std::nullopt);
}

TEST(CodexEventsTest, AnErrorObjectWithoutATextMessageFallsBackToTheTopLevelMessage) {
    CodexEvents events({});
    events.feed(R"({"type":"error","error":{"message":7},"message":"top"})" "\n");
    EXPECT_EQ(events.failure(), "top");
    events.feed(R"({"type":"turn.failed","error":"text, not an object"})" "\n");
    EXPECT_EQ(events.failure(), std::nullopt);
    events.feed(R"({"type":"turn.failed","item":{"type":"agent_message","text":"x"},"error":{"message":"m"}})" "\n");
    EXPECT_EQ(events.failure(), "m");
    EXPECT_EQ(events.said(), std::nullopt) << "the first matching row only";
}

} // namespace
} // namespace ostrel
