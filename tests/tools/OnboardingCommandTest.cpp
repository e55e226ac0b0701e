/*
 * Runs the dev tool's onboarding and shot commands as a separate program and checks what they
 * print and draw. The onboarding command replays a JSON-lines script against a machine state
 * written to a temporary directory, and prints one JSON line per step of the flow. The shot
 * command writes PNGs whose pixel sizes are checked. Every refusal must exit with status 1 and a
 * single-line error.
 */
#include "core/foundation/Json.hpp"
#include "platform/sim/MachineState.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <QImage>

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using test::runProgram;

// Splits the program's output on newlines and parses each line as JSON. Any blank line in the
// middle would also go to json::parse, so the tests expect the command to print none.
std::vector<json::Value> jsonLines(const std::string& text) {
    std::vector<json::Value> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

TEST(OnboardingCommand, PlaysPressesAndPermissionChangesOneJsonLineEach) {
    test::TempDir dir;
    MachineState state = MachineState::withOwnApp();
    state.trusted = false;
    const auto machine = dir.write("machine.json", state.toJSON().dump());
    // The fifth script line is blank on purpose: it produces no output line, so output line
    // numbers jump from 4 to 6.
    const auto script = dir.write("flow.jsonl", "{\"perform\": true}\n"
                                                "{\"skip\": true}\n"
                                                "{\"grant\": \"location\"}\n"
                                                "{\"refresh\": true}\n"
                                                "\n"
                                                "{\"withdraw\": \"move\"}\n"
                                                "{\"perform\": true}\n"
                                                "{\"jumpClock\": 2}\n");
    const auto result = runProgram(OSTREL_DEV_PATH, {"onboarding", "--machine", machine, "--script", script});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<json::Value> lines = jsonLines(result.out);
    ASSERT_EQ(lines.size(), 8U);
    struct Expected {
        int line;
        const char* step;
        int remaining;
    };
    const Expected expected[] = {{0, "welcome", 4}, {1, "calendar", 4}, {2, "location", 4}, {3, "location", 4},
                                 {4, "documents", 3}, {6, "documents", 3}, {7, "documents", 3}, {8, "documents", 3}};
    for (std::size_t index = 0; index < lines.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(lines[index].at("line"), expected[index].line);
        EXPECT_EQ(lines[index].at("step"), expected[index].step);
        EXPECT_EQ(lines[index].at("remaining"), expected[index].remaining);
    }
    EXPECT_EQ(lines[0].at("title"), "Hi! Ostrel learns your routine");
    EXPECT_EQ(lines[2].at("skipped"), json::parse(R"(["calendar"])"));
    // A grant counts once the flow refreshes (line 4), as the window's once-a-second refresh would.
    // Pressed: the screen waits for the next refresh to move on (nothing refreshes by itself here,
    // the clock's jump included).
    EXPECT_EQ(lines[6].at("waiting"), true);
    EXPECT_EQ(lines[7].at("waiting"), true);
    EXPECT_EQ(lines[7].at("button"), "Show the box again");
}

TEST(OnboardingCommand, RefusesABadScriptLineByItsNumber) {
    test::TempDir dir;
    const auto machine = dir.write("machine.json", MachineState::withOwnApp().toJSON().dump());
    const auto script = dir.write("flow.jsonl", "{\"perform\": true}\n{\"grant\": \"wifi\"}\n");
    const auto result = runProgram(OSTREL_DEV_PATH, {"onboarding", "--machine", machine, "--script", script});
    // The second line names a permission outside the accepted list, so the whole run fails.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("line 2: grant: move, calendar, location, documents, browser or login"),
              std::string::npos)
        << result.err;
    // Nothing reaches stdout, not even for the valid first line, so one bad line stops all output.
    EXPECT_EQ(result.out, "");
}

TEST(OnboardingCommand, ShotsDrawEveryStepAndEveryPicture) {
    test::TempDir dir;
    // Every step name, including move and done, must draw at the same 1320x1440 size.
    for (const char* step : {"move", "welcome", "calendar", "location", "documents", "browser", "login", "done"}) {
        SCOPED_TRACE(step);
        const std::string out = (dir / (std::string(step) + ".png")).string();
        const auto result = runProgram(OSTREL_DEV_PATH, {"shot", "onboarding", "--step", step, "--out", out});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(1320, 1440));
    }
    const std::string picture = (dir / "alert.png").string();
    const auto drawn = runProgram(OSTREL_DEV_PATH, {"shot", "diagram", "alert", "--out", picture});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(QImage(QString::fromStdString(picture)).size(), QSize(1320, 664));

    // A step the flow cannot stop on, and an unknown picture, are one line each.
    const std::string granted = dir.write("granted.json", R"({"granted": ["location"]})");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"shot", "onboarding", "--step", "location", "--state", granted, "--out", picture},
          std::vector<std::string>{"shot", "diagram", "nothing", "--out", picture},
          std::vector<std::string>{"shot", "onboarding", "--step", "later", "--out", picture}}) {
        const auto refused = runProgram(OSTREL_DEV_PATH, arguments);
        EXPECT_EQ(refused.status, 1);
        // Counting newlines checks that each refusal is exactly one line of stderr.
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    }
}

// The samples of the window helper's states draw the set-up window's window step and the Settings
// window's Permissions page; a state the helper never has is refused in one line.
TEST(OnboardingCommand, ShotsDrawTheWindowHelperSamples) {
    test::TempDir dir;
    const std::filesystem::path samples = OSTREL_DEV_SAMPLES;
    int drawn = 0;
    // Settings is paired with an invalid QSize, so its images are only checked to load, not
    // checked for size.
    for (const auto& [window, size] : {std::pair{std::string("onboarding"), QSize(1320, 1440)},
                                       std::pair{std::string("settings"), QSize()}}) {
        for (const auto& entry : std::filesystem::directory_iterator(samples / window)) {
            SCOPED_TRACE(entry.path().filename().string());
            // Every sample of a window overwrites the same file, so the image read back is always
            // the one just written.
            const std::string out = (dir / (window + ".png")).string();
            const auto result = runProgram(OSTREL_DEV_PATH, {"shot", window, "--state", entry.path().string(), "--out", out});
            ASSERT_EQ(result.status, 0) << result.err;
            const QImage image(QString::fromStdString(out));
            EXPECT_FALSE(image.isNull());
            if (size.isValid()) {
                EXPECT_EQ(image.size(), size);
            }
            ++drawn;
        }
    }
    // Requires at least seven samples across both directories, so a missing or emptied sample
    // folder fails the test.
    EXPECT_GE(drawn, 7) << "three set-up steps and four Permissions rows";
    // "asleep" is not a helper state; the error must list the six accepted values on one line.
    const auto refused = runProgram(OSTREL_DEV_PATH, {"shot", "onboarding", "--step", "documents", "--state",
                                                      dir.write("odd.json", R"({"windowHelper": "asleep"})"), "--out",
                                                      (dir / "odd.png").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("\"windowHelper\" is settingUp, starting, nextLogin, failed, turnedOff or working"), std::string::npos)
        << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
}

} // namespace
} // namespace ostrel
