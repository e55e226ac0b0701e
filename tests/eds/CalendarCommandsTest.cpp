// The developer tool's commands over the desktop's calendars, run as a program on the tests'
// Evolution Data Server (this process's environment names its bus and home).

#include "EdsWorld.hpp"
#include "support/RunProgram.hpp"
#include "support/TimetableFixture.hpp"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

class CalendarCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::EdsWorld::current() == nullptr) {
            GTEST_SKIP() << "Evolution Data Server is not installed";
        }
        // The tool's sanitized build would fail for a leak that is not ours: GIO loses a few bytes
        // per calendar source when EDS's registry goes within a moment of being made (see this
        // program's main, where the same is suppressed by its stack). The leak check of the tool is
        // off for these runs alone; this program's own check stays on.
        const char* options = std::getenv("ASAN_OPTIONS");
        previous_ = options != nullptr ? std::optional<std::string>(options) : std::nullopt;
        ::setenv("ASAN_OPTIONS", (previous_.value_or("") + ":detect_leaks=0").c_str(), 1);
    }

    void TearDown() override {
        if (previous_) {
            ::setenv("ASAN_OPTIONS", previous_->c_str(), 1);
        } else {
            ::unsetenv("ASAN_OPTIONS");
        }
    }

private:
    std::optional<std::string> previous_;
};

TEST_F(CalendarCommandsTest, CalendarsListsTheEnabledOnesWithKindAndWhetherReadOnly) {
    const auto result = test::runProgram(OSTREL_DEV_PATH, {"calendars"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> listed;
    for (const json::Value& line : test::jsonLines(result.out)) {
        listed.push_back(line.at("title").get<std::string>() + " " + line.at("kind").get<std::string>() +
                         (line.at("readOnly").get<bool>() ? " read-only" : " writable"));
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Birthdays & Anniversaries contacts read-only", "Personal local writable",
                                                "Scratch local writable", "Timetable local writable"}));
}

TEST_F(CalendarCommandsTest, EventsPrintsTheOccurrencesAsTheCalendarSourceConvertsThem) {
    const auto result = test::runProgram(OSTREL_DEV_PATH, {"events", "--from", "2026-10-12", "--to", "2026-11-09",
                                                           "--calendar", "Timetable", "--tz", test::timetableZone});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = test::jsonLines(result.out);
    const auto& expected = test::timetableConverted();
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].key + " at " + expected[i].start);
        EXPECT_EQ(lines[i].at("key").get<std::string>(), expected[i].key);
        EXPECT_EQ(lines[i].at("start").get<std::int64_t>(), test::utcMs(expected[i].start));
        EXPECT_EQ(lines[i].at("occurrence").get<std::int64_t>(), test::utcMs(expected[i].occurrence));
        EXPECT_EQ(lines[i].at("calendar").get<std::string>(), "Timetable");
    }
    EXPECT_EQ(result.err, "7 converted, 3 converted to nothing\n");

    // Another calendar's title reads that one alone: the scratch calendar is empty.
    const auto scratch = test::runProgram(OSTREL_DEV_PATH, {"events", "--from", "2026-10-12", "--to", "2026-11-09",
                                                            "--calendar", "Scratch"});
    ASSERT_EQ(scratch.status, 0) << scratch.err;
    EXPECT_EQ(scratch.out, "");
}

TEST_F(CalendarCommandsTest, PlatformSaysTheEventStoreIsServedByEds) {
    const auto result = test::runProgram(OSTREL_DEV_PATH, {"platform"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::optional<json::Value> events;
    for (const json::Value& line : test::jsonLines(result.out)) {
        if (line.at("role") == "events") {
            events = line;
        }
    }
    ASSERT_TRUE(events.has_value()) << result.out;
    EXPECT_EQ(*events, json::Value({{"role", "events"}, {"available", true}, {"via", "Evolution Data Server"}}));
}

TEST_F(CalendarCommandsTest, EventsRefusesARangeThatEndsBeforeItBegins) {
    EXPECT_TRUE(test::refusedInOneLine(test::runProgram(OSTREL_DEV_PATH, {"events", "--from", "2026-11-09", "--to", "2026-10-12"}),
                                       "events", "--to must come after --from"));
    EXPECT_TRUE(test::refusedInOneLine(test::runProgram(OSTREL_DEV_PATH, {"events", "--from", "2026-11-09"}), "events",
                                       "expects --from DATE and --to DATE"));
}

} // namespace
} // namespace ostrel
