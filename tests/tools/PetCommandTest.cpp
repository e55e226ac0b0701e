// pet as a program: a script of observations, flags, replies and class setups played into the
// mascot's mood, one JSON line a step; a bad line stops everything with its number before anything
// is printed.

#include "core/foundation/Json.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::runProgram;

// Each call rewrites the same script.jsonl in the test's own folder, so a later call in one test
// replaces the earlier script before running "pet --script".
class PetCommandTest : public ::testing::Test {
protected:
    test::ProgramResult pet(const std::string& script) {
        return runProgram(OSTREL_DEV_PATH, {"pet", "--script", folder.write("script.jsonl", script)});
    }

    test::TempDir folder;
};

// The object printed for one step: its script line number, the current instant, the mood, and the
// instant of the next change, which is null when none is pending.
json::Value line(int step, std::int64_t at, const char* mood, json::Value next) {
    return {{"step", step}, {"at", at}, {"mood", mood}, {"nextChange", std::move(next)}};
}

// Step numbers are script line numbers, and the blank fourth line prints nothing, so step 5
// follows step 3. The worked times: after the unlock at ...20000 the next change is due 2.5 s
// later, at ...22500. After the reply at ...30000 talking lasts 4 s, until ...34000. The text
// payload "not json" is accepted as is. A bare {"at"} only moves the clock, to step 9. After the
// class set-up at ...400000 the mood is idle until 5 s later.
TEST_F(PetCommandTest, PrintsTheMoodAndTheNextChangeAfterEachStep) {
    const auto result =
        pet("{\"thinking\": true}\n"
            "{\"observe\": {\"at\": 1700000000000, \"signal\": \"screen.lock\"}}\n"
            "{\"observe\": {\"at\": 1700000010000, \"signal\": \"system.wake\"}}\n"
            "\n"
            "{\"observe\": {\"at\": 1700000020000, \"signal\": \"screen.unlock\"}}\n"
            "{\"answered\": 1700000030000}\n"
            "{\"observe\": {\"at\": 1700000031000, \"signal\": \"calendar.event_start\", \"payload\": "
            "{\"event\": "
            "\"maths\", \"idle\": 0, \"locked\": false, \"occurrence\": 1, \"start\": 1700000031000}}}\n"
            "{\"observe\": {\"at\": 1700000032000, \"signal\": \"quev.undo\", \"payload\": \"not json\"}}\n"
            "{\"at\": 1700000040000}\n"
            "{\"classSetUp\": {\"at\": 1700000400000, \"until\": 1700003000000}}\n"
            "{\"at\": 1700001600000}\n"
            "{\"listening\": true}\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(test::jsonLines(result.out),
              (std::vector<json::Value>{
                  // A flag before any instant happens at the script's first one.
                  line(1, 1700000000000, "thinking", nullptr),
                  line(2, 1700000000000, "thinking", nullptr),
                  line(3, 1700000010000, "thinking", nullptr),
                  line(5, 1700000020000, "thinking", 1700000022500),
                  // The reply ends the thinking.
                  line(6, 1700000030000, "talking", 1700000034000),
                  line(7, 1700000031000, "talking", 1700000034000),
                  line(8, 1700000032000, "oops", 1700000034000),
                  // The class start, read from its payload, stretched the learning mood to 300 s after it.
                  line(9, 1700000040000, "learning", 1700000331000),
                  line(10, 1700000400000, "idle", 1700000405000),
                  line(11, 1700001600000, "motivating", 1700001605000),
                  line(12, 1700001600000, "listening", 1700001605000),
              }));
}

// The same class start is sent twice, differing only in "locked". Locked leaves the mood idle with
// nothing pending; unlocked gives learning until 1700000000000 + 300000.
TEST_F(PetCommandTest, AClassStartWhileLockedTeachesNothing) {
    const std::string start = "{\"observe\": {\"at\": 1700000000000, \"signal\": \"calendar.event_start\", "
                              "\"payload\": {\"event\": \"maths\", \"idle\": 900, \"locked\": ";
    // Each pet() call overwrites the script, so the two runs are independent.
    EXPECT_EQ(test::jsonLines(pet(start + "true, \"occurrence\": 1, \"start\": 1700000000000}}}\n").out),
              std::vector<json::Value>{line(1, 1700000000000, "idle", nullptr)});
    EXPECT_EQ(test::jsonLines(pet(start + "false, \"occurrence\": 1, \"start\": 1700000000000}}}\n").out),
              std::vector<json::Value>{line(1, 1700000000000, "learning", 1700000300000)});
}

TEST_F(PetCommandTest, ABadLineIsItsNumberAndNothingIsPrinted) {
    const std::string good = "{\"observe\": {\"at\": 1700000000000, \"signal\": \"quev.run\"}}\n";
    // Each script is refused with one stderr line containing its text. The "at" bound is
    // ±8640000000000000. 18446744073709551615 does not even fit a signed 64-bit integer, yet it
    // still draws the range message. In the last case "answered" is one millisecond before the
    // instant already observed, so the time goes back.
    const struct {
        std::string script;
        const char* said;
    } cases[] = {
        {good + "{\"observe\": ", "line 2: "},
        {"[1]\n", "line 1: a step is a JSON object of one member"},
        {"{\"at\": 1, \"thinking\": true}\n", "line 1: a step is a JSON object of one member"},
        {good + "\n{\"sleep\": true}\n", "line 3: unknown step \"sleep\""},
        {"{\"thinking\": \"yes\"}\n", "line 1: thinking: thinking takes true or false"},
        {"{\"observe\": {\"signal\": \"quev.run\"}}\n", "line 1: observe: \"at\" must be an integer"},
        {"{\"observe\": {\"at\": 1.5, \"signal\": \"quev.run\"}}\n",
         "line 1: observe: \"at\" must be an integer"},
        {"{\"observe\": {\"at\": 1}}\n", "line 1: observe: \"signal\" must be text"},
        {"{\"observe\": {\"at\": 1, \"signal\": \"quev.run\", \"payload\": 3}}\n",
         "line 1: observe: \"payload\" must be an object or text"},
        {"{\"observe\": 1700000000000}\n",
         "line 1: observe: observe takes {\"at\", \"signal\", \"payload\"}"},
        {"{\"at\": 8640000000000001}\n",
         "line 1: at: \"at\" must be from -8640000000000000 to 8640000000000000"},
        {"{\"at\": 18446744073709551615}\n", "line 1: at: \"at\" must be from"},
        {"{\"answered\": \"soon\"}\n", "line 1: answered: \"answered\" must be an integer"},
        {"{\"classSetUp\": {\"at\": 1}}\n", "line 1: classSetUp: \"until\" must be an integer"},
        {good + "{\"thinking\": true}\n{\"answered\": 1699999999999}\n", "line 3: the time goes back"},
    };
    for (const auto& one : cases) {
        EXPECT_TRUE(test::refusedInOneLine(pet(one.script), "pet", one.said)) << one.script;
    }
}

// No "--script", or a stray word after it, draws the usage text "--script FILE". An absent file
// draws "no script file" instead.
TEST_F(PetCommandTest, ItNeedsAScriptAndHelpNamesIt) {
    EXPECT_TRUE(test::refusedInOneLine(runProgram(OSTREL_DEV_PATH, {"pet"}), "pet", "--script FILE"));
    EXPECT_TRUE(test::refusedInOneLine(
        runProgram(OSTREL_DEV_PATH, {"pet", "--script", folder.write("a.jsonl", ""), "extra"}), "pet",
        "--script FILE"));
    EXPECT_TRUE(test::refusedInOneLine(
        runProgram(OSTREL_DEV_PATH, {"pet", "--script", (folder / "missing.jsonl").string()}), "pet",
        "no script file"));

    const auto help = runProgram(OSTREL_DEV_PATH, {"help"});
    ASSERT_EQ(help.status, 0);
    // help must list the command on its own line, indented by two spaces.
    EXPECT_NE(help.out.find("\n  pet --script FILE\n"), std::string::npos) << help.out;
}

} // namespace
} // namespace ostrel
