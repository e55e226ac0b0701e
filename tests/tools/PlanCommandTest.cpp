/*
 * Runs the plan command as a child program against a store seeded with four weekly maths classes.
 * Each start is stored as an event_start trigger, and browser and slides activity follows only the
 * first three. SetUp writes the database through Store and closes it before any program opens it.
 * Each run passes --tz and --at plus extra options and compares stdout byte for byte. Every run
 * must leave the database's bytes and the folder's file names unchanged. Mistakes exit 1 with one
 * line prefixed "ostrel-dev plan: ", and a database at an older schema version is refused, not
 * upgraded.
 */
#include "core/store/Store.hpp"
#include "support/Milliseconds.hpp"
#include "support/RawDatabase.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::runProgram;

using test::week;
// Monday 7 September 2026, 09:30 in Berlin.
constexpr std::int64_t firstClass = 1'788'766'200'000;

using test::namesIn;

class PlanCommandTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::filesystem::path path = dir / "quev.sqlite";

    // Four weekly maths classes whose starts are stored triggers; after each of the first three the
    // user brought up the browser and the slides.
    void SetUp() override {
        // Store is scoped to SetUp, so its connection is closed before the tests read or run
        // anything on the file.
        Store store(path);
        for (int n = 0; n < 4; ++n) {
            const std::int64_t start = firstClass + n * week;
            const CalendarEvent maths{"maths",           start,    true,     "Maths", start,
                                      start + 5'400'000, "Room 1", "School", {}};
            store.syncCalendar(std::vector{maths}, start, start + 1, firstClass - week);
            // The stored trigger at each class start is what "--trigger event_start --at <start>"
            // must find.
            store.insert(std::vector<Trigger>{{start, Trigger::Kind::eventStart}});
            // Only the first three classes get activity, 2 s and 3 s after their starts, so
            // planning at the fourth can draw only on the earlier three.
            if (n < 3) {
                store.append(std::vector<SignalObservation>{
                    {start + 2'000, Signal::appActivate, R"({"bundleID":"com.apple.Safari"})"},
                    {start + 3'000, Signal::windowFocus,
                     R"({"bundleID":"com.example.Reader","document":"/maths/slides.pdf"})"}});
            }
        }
    }

    // Extra options go after --at, so a case can add --trigger and --now in any order.
    test::ProgramResult plan(const std::string& at, const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments = {"plan", path.string(), "--tz", "Europe/Berlin", "--at", at};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return runProgram(OSTREL_DEV_PATH, arguments);
    }
};

TEST_F(PlanCommandTest, OneObjectPerPassAndTheFileUntouched) {
    // Snapshots of the file's bytes and the folder's names, compared after every case to show plan
    // writes nothing, not even a journal or log file.
    const std::string before = test::readFile(path);
    const auto files = namesIn(dir.path());
    const std::string fourth = std::to_string(firstClass + 3 * week);

    // At the fourth class the plan asks with the browser and the slides document. A --now one
    // minute after that trigger gives the same answer. At the first class, which no earlier class
    // precedes, the action is nothing, with a save offer for event:maths.
    const struct {
        std::vector<std::string> arguments;
        std::string at;
        std::string out;
    } cases[] = {
        {{"--trigger", "event_start"},
         fourth,
         R"({"action":"ask","items":["app:com.apple.Safari","document:/maths/slides.pdf"],"name":"Maths",)"
         R"("picked":false,"routine":"event:maths","saveOffer":null})"},
        {{"--now", std::to_string(firstClass + 3 * week + 60'000), "--trigger", "event_start"},
         fourth,
         R"({"action":"ask","items":["app:com.apple.Safari","document:/maths/slides.pdf"],"name":"Maths",)"
         R"("picked":false,"routine":"event:maths","saveOffer":null})"},
        {{"--trigger", "event_start"},
         std::to_string(firstClass),
         R"({"action":"nothing","items":[],"name":null,"picked":false,"routine":null,"saveOffer":"event:maths"})"},
    };
    for (const auto& c : cases) {
        const auto result = plan(c.at, c.arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out + "\n");
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(test::readFile(path), before);
    EXPECT_EQ(namesIn(dir.path()), files);
}

// Every case must exit 1, print nothing on stdout and one prefixed line on stderr. "eventStart" is
// refused because only the command-line spelling event_start is accepted. "9223372036854775808" is
// one past the largest signed 64-bit value. No wake trigger is stored, so "wake" at the fourth
// class finds nothing. A --now of 0 lies before the trigger it asks about.
TEST_F(PlanCommandTest, MistakesAreOneLineAndExitOne) {
    const std::string before = test::readFile(path);
    const std::string fourth = std::to_string(firstClass + 3 * week);
    // Its folder does not exist; the check after the loop shows plan did not create it.
    const std::string missing = (dir / "none" / "quev.sqlite").string();
    const std::string notADatabase = (dir / "notes.txt").string();
    // A file with text that is not SQLite, which must be refused and kept byte for byte.
    std::ofstream(notADatabase) << "not a database, only words";

    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"bad zone", {"plan", path.string(), "--tz", "Mars/Olympus", "--at", fourth, "--trigger", "wake"}},
        {"bad kind", {"plan", path.string(), "--tz", "UTC", "--at", fourth, "--trigger", "nap"}},
        {"stored kind text only",
         {"plan", path.string(), "--tz", "UTC", "--at", fourth, "--trigger", "eventStart"}},
        {"unknown option", {"plan", path.string(), "--tz", "UTC", "--at", fourth, "--trigger", "wake", "-v"}},
        {"option twice",
         {"plan", path.string(), "--tz", "UTC", "--tz", "UTC", "--at", fourth, "--trigger", "wake"}},
        {"option without value", {"plan", path.string(), "--tz", "UTC", "--trigger", "wake", "--at"}},
        {"missing option", {"plan", path.string(), "--tz", "UTC", "--trigger", "wake"}},
        {"not milliseconds", {"plan", path.string(), "--tz", "UTC", "--at", "12x", "--trigger", "wake"}},
        {"now out of range",
         {"plan", path.string(), "--tz", "UTC", "--at", fourth, "--trigger", "wake", "--now",
          "9223372036854775808"}},
        {"no database path", {"plan", "--tz", "UTC", "--at", fourth, "--trigger", "wake"}},
        {"two database paths",
         {"plan", path.string(), path.string(), "--tz", "UTC", "--at", fourth, "--trigger", "wake"}},
        {"missing database", {"plan", missing, "--tz", "UTC", "--at", fourth, "--trigger", "wake"}},
        {"a folder", {"plan", dir.path().string(), "--tz", "UTC", "--at", fourth, "--trigger", "wake"}},
        {"not a database", {"plan", notADatabase, "--tz", "UTC", "--at", fourth, "--trigger", "wake"}},
        {"no such trigger", {"plan", path.string(), "--tz", "UTC", "--at", fourth, "--trigger", "wake"}},
        {"run before the trigger",
         {"plan", path.string(), "--tz", "UTC", "--at", fourth, "--trigger", "event_start", "--now", "0"}},
    };
    for (const auto& c : cases) {
        const auto result = runProgram(OSTREL_DEV_PATH, c.arguments);
        EXPECT_EQ(result.status, 1) << c.name << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.name << ": " << result.err;
        EXPECT_TRUE(result.err.starts_with("ostrel-dev plan: ")) << c.name << ": " << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
    EXPECT_EQ(test::readFile(path), before);
    EXPECT_EQ(test::readFile(notADatabase), "not a database, only words");
}

TEST_F(PlanCommandTest, AnOlderSchemaIsRefusedNotUpgraded) {
    {
        test::RawDatabase raw(path);
        raw.exec("PRAGMA user_version = 3");
    }
    const std::string before = test::readFile(path);
    // The version is named in the refusal, and the unchanged bytes show no upgrade was run.
    const auto result = plan(std::to_string(firstClass), {"--trigger", "event_start"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("schema version 3"), std::string::npos) << result.err;
    EXPECT_EQ(test::readFile(path), before);
}

} // namespace
} // namespace ostrel
