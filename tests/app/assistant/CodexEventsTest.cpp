/*
 * Checks CodexEvents, which takes the agent's JSON-lines output in chunks of any size through
 * feed(). It hands each step's text to the callback given at construction, and keeps the last
 * message in said() and the last error in failure(). finish() reads a last line that has no line
 * feed. pending() reports the bytes held for an unfinished line, and lineLimit bounds it: a longer
 * line is dropped as it arrives, and the line after it is still read.
 */
#include "app/assistant/CodexEvents.hpp"

#include <algorithm>
#include <string>
#include <string_view>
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
        // cut runs from 0, with everything in the second feed, to the whole size, with the second
        // feed empty, so an empty feed must change nothing.
        events.feed(stream.substr(0, cut));
        events.feed(stream.substr(cut));
        EXPECT_THAT(steps, ElementsAre("Caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9"));
        // said() keeps only the last message, not the first.
        EXPECT_EQ(events.said(), "caf\xC3\xA9");
    }
}

TEST(CodexEventsTest, AnUnfinishedLineWaitsUntilTheEndOfTheStream) {
    std::vector<std::string> steps;
    CodexEvents events([&](const std::string& step) { steps.push_back(step); });
    // No line feed follows, so nothing is read until finish() ends the stream.
    events.feed(R"({"type":"item.started","item":{"type":"command_execution"}})");
    EXPECT_THAT(steps, IsEmpty());
    events.finish();
    EXPECT_THAT(steps, ElementsAre("Running a command\u2026"));
    // A started command gives a step but sets neither a message nor a failure.
    EXPECT_EQ(events.said(), std::nullopt);
    EXPECT_EQ(events.failure(), std::nullopt);
}

// A message event of exactly size bytes, padded with spaces after the object.
std::string messageLine(const std::string& text, std::size_t size) {
    std::string line = R"({"type":"item.completed","item":{"type":"agent_message","text":")" + text + R"("}})";
    // size must be no less than the object's own length; the line feed that ends the event is not
    // counted in size.
    line.append(size - line.size(), ' ');
    return line;
}

TEST(CodexEventsTest, ALineOverTheLimitIsDroppedAsItComesAndTheNextIsRead) {
    struct Case {
        const char* name;
        std::size_t size;
        bool read;
    };
    const Case cases[] = {
        {"at the limit", CodexEvents::lineLimit, true},
        {"one byte over", CodexEvents::lineLimit + 1, false},
        {"five times over", 5 * CodexEvents::lineLimit, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        std::vector<std::string> steps;
        CodexEvents events([&](const std::string& step) { steps.push_back(step); });
        const std::string stream = messageLine("long", item.size) + "\n" + messageLine("next", 80) + "\n";
        std::size_t mostHeld = 0;
        // Fed in 64 KiB pieces, so an over-long line arrives across many feeds and pending() is
        // sampled after each one.
        for (std::size_t at = 0; at < stream.size(); at += 64 * 1024) {
            events.feed(std::string_view(stream).substr(at, 64 * 1024));
            mostHeld = std::max(mostHeld, events.pending());
        }
        events.finish();
        // Even the line that is read at exactly the limit never makes the held bytes exceed
        // lineLimit.
        EXPECT_LE(mostHeld, CodexEvents::lineLimit);
        const std::vector<std::string> expected =
            item.read ? std::vector<std::string>{"long", "next"} : std::vector<std::string>{"next"};
        EXPECT_EQ(steps, expected);
        EXPECT_EQ(events.said(), "next");
    }
}

TEST(CodexEventsTest, ALineThatNeverEndsHoldsNoMoreThanTheLimit) {
    std::vector<std::string> steps;
    CodexEvents events([&](const std::string& step) { steps.push_back(step); });
    // Opens a message's text and never closes it, with no line feed anywhere in the stream.
    const std::string chunk = R"({"type":"item.completed","item":{"type":"agent_message","text":")" + std::string(4096, 'x');
    events.feed(chunk);
    for (int i = 0; i < 2000; ++i) { // about 8 MiB
        events.feed(std::string(4096, 'x'));
        ASSERT_LE(events.pending(), CodexEvents::lineLimit);
    }
    // Closing the object after the limit has been passed does not bring the line back: it was
    // already dropped, so finish() reads nothing.
    events.feed(R"("}})");
    events.finish();
    EXPECT_THAT(steps, IsEmpty());
    EXPECT_EQ(events.said(), std::nullopt);
}

TEST(CodexEventsTest, AnErrorObjectWithoutATextMessageFallsBackToTheTopLevelMessage) {
    CodexEvents events({});
    // error.message is a number, not text, so the top-level message is taken instead.
    events.feed(R"({"type":"error","error":{"message":7},"message":"top"})" "\n");
    EXPECT_EQ(events.failure(), "top");
    events.feed(R"({"type":"turn.failed","error":"text, not an object"})" "\n");
    // A later failure row whose error is text, not an object, clears the earlier failure rather
    // than keeping it.
    EXPECT_EQ(events.failure(), std::nullopt);
    // This row carries both an agent message item and an error object; its type makes it a
    // failure, and the message is not taken.
    events.feed(R"({"type":"turn.failed","item":{"type":"agent_message","text":"x"},"error":{"message":"m"}})" "\n");
    EXPECT_EQ(events.failure(), "m");
    EXPECT_EQ(events.said(), std::nullopt) << "the first matching row only";
}

} // namespace
} // namespace ostrel
