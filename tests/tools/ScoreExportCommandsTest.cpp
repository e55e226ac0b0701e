// ostrel-dev export, scores-reminder and budgets: the score export window's actions, the reminder's
// decision and the resource budgets, run as the program others call.

#include "core/foundation/Json.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "support/Mornings.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using test::runProgram;

// A failed status or stderr is reported, but the output is still parsed and returned, so the
// caller's own expectations also run.
json::Value run(const std::vector<std::string>& arguments) {
    const auto result = runProgram(OSTREL_DEV_PATH, arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return json::Value::parse(result.out);
}

// Binary mode returns the file's bytes unchanged, for parsing the saved export.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class ExportCommandTest : public ::testing::Test {
protected:
    // Each test gets a fresh Mornings history. The config folder is not created here, so it exists
    // only once an action has marked the scores.
    ExportCommandTest() { test::Mornings::write(db); }

    json::Value exportWith(std::vector<std::string> action) {
        std::vector<std::string> arguments{"export", db.string(), "--tz", "Europe/Berlin", "--config", config.string()};
        arguments.insert(arguments.end(), action.begin(), action.end());
        return run(arguments);
    }
    // A missing scoresSent setting counts as not sent.
    bool sent() const { return Settings(config).boolean(settingsKeys::scoresSent).value_or(false); }

    test::TempDir dir;
    const std::filesystem::path db = dir / "quev.sqlite";
    const std::filesystem::path config = dir / "Ostrel";
};

TEST_F(ExportCommandTest, ASavedExportIsTheScoresCommandsExportButForTheBudgets) {
    const auto target = dir / "Ostrel scores.json";
    const json::Value result = exportWith({"--save", target.string()});
    // A successful save marks the scores as sent, does not beep and gives no mail URL.
    EXPECT_EQ(result, (json::Value{{"text", "{"}, {"marked", true}, {"beep", false}, {"url", nullptr}}));
    EXPECT_TRUE(sent());

    json::Value saved = json::Value::parse(readAll(target));
    const auto scores = runProgram(OSTREL_DEV_PATH, {"scores", db.string(), "--tz", "Europe/Berlin"});
    ASSERT_EQ(scores.status, 0) << scores.err;
    json::Value expected = json::Value::parse(scores.out);
    ASSERT_TRUE(saved.contains("budgets"));
    // The window measures the database, so its budgets differ from the ones the scores command
    // prints; both copies are removed before the rest must be equal.
    EXPECT_GT(saved["budgets"]["databaseMB"].get<double>(), 0.0) << "the window measures the database";
    saved.erase("budgets");
    expected.erase("budgets");
    EXPECT_EQ(saved, expected);
}

TEST_F(ExportCommandTest, EachActionMarksOnlyWhenTheTextLeft) {
    struct Case {
        const char* name;
        std::vector<std::string> action;
        bool marked;
        bool beep;
        bool hasURL;
    };
    // Only a finished copy, a save that was written or a mail opener that succeeded marks the
    // scores; a failed save beeps; both mail cases still return the URL.
    const std::vector<Case> cases = {
        {"save into a missing folder", {"--save", (dir / "gone" / "x.json").string()}, false, true, false},
        {"mail without an opener", {"--mail", "scores@example.org"}, false, false, true},
        {"mail the opener refused", {"--mail", "scores@example.org", "--opener", "false"}, false, false, true},
        {"mail opened", {"--mail", "scores@example.org", "--opener", "true"}, true, false, true},
        {"copy", {"--copy"}, true, false, false},
    };
    for (const Case& c : cases) {
        // Clearing the config makes each case start unmarked, so an earlier case's mark cannot
        // pass for this one's.
        std::filesystem::remove_all(config);
        const json::Value result = exportWith(c.action);
        EXPECT_EQ(result["marked"], c.marked) << c.name;
        EXPECT_EQ(result["beep"], c.beep) << c.name;
        EXPECT_EQ(sent(), c.marked) << c.name;
        if (c.hasURL) {
            const std::string url = result["url"].get<std::string>();
            // rfind at 0 is a prefix test: the body begins with the percent-encoded start of the
            // export, an opening brace, a newline, two spaces and a quote.
            EXPECT_EQ(url.rfind("mailto:scores@example.org?subject=My%20Ostrel%20scores&body=%7B%0A%20%20%22", 0), 0u)
                << c.name << ": " << url.substr(0, 100);
        } else {
            EXPECT_TRUE(result["url"].is_null()) << c.name;
        }
    }
}

// The tool ignores SIGPIPE; the opener it starts must not inherit that, or a program it runs in
// turn would write on into a closed pipe. This opener opens only when SIGPIPE (bit 13 of the
// ignored-signal mask) has its default action.
TEST_F(ExportCommandTest, TheOpenerStartsWithSigpipeAsAFreshProcessHasIt) {
    // The script's exit status is that of its last test, so the opener succeeds only when the
    // mask's SIGPIPE bit is clear.
    const std::string opener = dir.write("opener", "#!/bin/sh\n"
                                                   "mask=$(awk '/^SigIgn:/ {print $2}' /proc/$$/status)\n"
                                                   "[ $(( 0x$mask & 0x1000 )) -eq 0 ]\n");
    // owner_all makes the script executable, so the tool can start it as the opener.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const json::Value result = exportWith({"--mail", "scores@example.org", "--opener", opener});
    EXPECT_EQ(result["marked"], true);
    EXPECT_TRUE(sent());
}

TEST_F(ExportCommandTest, MistakesAreRefusedBeforeAnythingIsWritten) {
    const std::string base[] = {"export", db.string(), "--tz", "Europe/Berlin", "--config", config.string()};
    // Wrong argument shapes exit with 2 and a usage message starting "expects", whereas refused
    // inputs below are checked with refusedInOneLine.
    const std::vector<std::vector<std::string>> usage = {
        {},                                                    // no action
        {"--copy", "--mail", "a@example.org"},                 // two actions
        {"--copy", "--opener", "true"},                        // an opener without a mail
    };
    for (const auto& extra : usage) {
        std::vector<std::string> arguments(std::begin(base), std::end(base));
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = runProgram(OSTREL_DEV_PATH, arguments);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(result.err.rfind("ostrel-dev export: expects", 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
    }
    const auto missing = (dir / "missing.sqlite").string();
    EXPECT_TRUE(test::refusedInOneLine(
        runProgram(OSTREL_DEV_PATH, {"export", missing, "--tz", "Europe/Berlin", "--config", config.string(), "--copy"}),
        "export", missing));
    EXPECT_TRUE(test::refusedInOneLine(
        runProgram(OSTREL_DEV_PATH, {"export", db.string(), "--tz", "Mars/Olympus", "--config", config.string(), "--copy"}),
        "export", "Mars/Olympus"));
    // The config folder never appearing shows that none of the refused runs marked anything.
    EXPECT_FALSE(std::filesystem::exists(config)) << "nothing was marked";

    // Without --at the reminder has no time to decide for and exits with the usage status.
    const auto noTime = runProgram(OSTREL_DEV_PATH, {"scores-reminder", "--config", config.string()});
    EXPECT_EQ(noTime.status, 2);
    EXPECT_TRUE(test::refusedInOneLine(
        runProgram(OSTREL_DEV_PATH, {"scores-reminder", "--config", config.string(), "--at", "soon"}),
        "scores-reminder", "--at"));
    EXPECT_FALSE(std::filesystem::exists(config));
}

TEST(ScoresReminderCommand, TheRemindersComeAsTheSettingsSay) {
    const test::TempDir dir;
    const std::string config = (dir / "Ostrel").string();
    const std::int64_t launch = 1'780'000'000'000;
    const std::int64_t day = 86'400'000;
    struct Step {
        std::int64_t at;
        bool due;
        json::Value reminded;
        json::Value last;
    };
    // This is 21 days and one second after the first launch. The steps show that one day after a
    // reminder none is due and two days after it one is.
    const std::int64_t first = launch + 21 * day + 1000;
    const std::vector<Step> steps = {
        {launch, false, nullptr, nullptr},
        {first, true, 1, first},
        {first + day, false, 1, first},
        {first + 2 * day, true, 2, first + 2 * day},
    };
    // Every step shares one config, so each run sees the count and last time left by the run
    // before.
    for (const Step& step : steps) {
        const json::Value result = run({"scores-reminder", "--config", config, "--at", std::to_string(step.at)});
        EXPECT_EQ(result, (json::Value{{"due", step.due},
                                       {"reminded", step.reminded},
                                       {"lastReminded", step.last},
                                       {"firstLaunch", launch}}))
            << step.at;
    }
}

TEST(BudgetsCommand, TheBudgetsAreMadeFromTheRawReadingsBesideThem) {
    const test::TempDir dir;
    // 3 MiB of filler in the database and 1 MiB in its -wal file; the expected values depend only
    // on their sizes.
    std::ofstream(dir / "quev.sqlite", std::ios::binary) << std::string(3'145'728, 'x');
    std::ofstream(dir / "quev.sqlite-wal", std::ios::binary) << std::string(1'048'576, 'x');
    const json::Value result = run({"budgets", "--db", (dir / "quev.sqlite").string()});
    // Both files are counted: 3,145,728 + 1,048,576 = 4,194,304 bytes, which is 4.0 MB.
    EXPECT_EQ(result["databaseMB"], 4.0);
    EXPECT_EQ(result["raw"]["databaseBytes"], 4'194'304);
    const double cpu = result["raw"]["cpuSeconds"].get<double>();
    const double elapsed = result["raw"]["elapsed"].get<double>();
    // CPU seconds per elapsed second, as a percentage rounded to two decimals; max keeps a run
    // shorter than a second from inflating it, so 0.05 s of CPU in 0.2 s gives 5%.
    EXPECT_DOUBLE_EQ(result["cpuPercent"].get<double>(), std::round(cpu / std::max(elapsed, 1.0) * 100 * 100) / 100);
    EXPECT_GT(result["raw"]["memoryBytes"].get<std::uint64_t>(), 0u);
    // Memory in MiB rounded to two decimals, for example 15,728,640 bytes gives 15.
    EXPECT_DOUBLE_EQ(result["memoryMB"].get<double>(),
                     std::round(result["raw"]["memoryBytes"].get<double>() / 1'048'576 * 100) / 100);
}

} // namespace
} // namespace ostrel
