// nuvo as a program: the prompt, schema and plan other tools and people read without the agent.

#include "core/assistant/NuvoAsk.hpp"
#include "core/assistant/NuvoPlan.hpp"
#include "core/foundation/Json.hpp"
#include "core/store/Store.hpp"
#include "support/Items.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <filesystem>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::runProgram;

// Each test gets a folder with two desktop entries, for "code" and "firefox-esr". It also gets a
// store holding one routine, "Lab", saved under the key "made:R1" with the app "code" as its only
// item.
class NuvoCommand : public ::testing::Test {
protected:
    NuvoCommand() {
        fs::create_directories(dir_ / "apps");
        dir_.write("apps/code.desktop", "[Desktop Entry]\nType=Application\nName=Code\nExec=code\n");
        dir_.write("apps/firefox-esr.desktop", "[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=firefox\n");
        Store store(dir_ / "quev.sqlite");
        RoutineEdits lab;
        lab.name = "Lab";
        lab.added = {test::app("code")};
        lab.created = 1'757'000'000'000;
        store.save(lab, "made:R1", 1'757'000'000);
    }

    // Writes the answer to a file and runs nuvo plan against the store. --folders joins two
    // folders with ':', the second of which does not exist, so a missing folder in the list must
    // not stop the command.
    test::ProgramResult plan(const std::string& answer) const {
        return runProgram(OSTREL_DEV_PATH, {"nuvo", "plan", dir_.write("answer.json", answer), "--db",
                                            (dir_ / "quev.sqlite").string(), "--folders",
                                            (dir_ / "apps").string() + ":" + (dir_ / "missing").string()});
    }

    test::TempDir dir_;
};

// The command's output must equal, byte for byte, what NuvoAsk::prompt builds in this process from
// the same context and earlier exchanges, which the command reads back from JSON files.
TEST_F(NuvoCommand, PromptIsPrintedExactly) {
    NuvoContext context;
    context.now = "Monday 09:55";
    context.frontApp = "code";
    context.openApps = {{"Code", "code", "lab.py", false}};
    context.routines = {{"made:R1", "Lab", {"app:code", "page:https://example.edu/lab"}}};
    context.installedApps = {"code", "firefox-esr"};
    context.screenshotAttached = true;
    std::vector<NuvoAsk::Exchange> earlier;
    json::Value earlierJSON = json::Value::array();
    // Six earlier exchanges whose answers each hold a newline, so the round trip through
    // earlier.json has to keep text that spans lines.
    for (int i = 1; i <= 6; ++i) {
        earlier.push_back({"said " + std::to_string(i), "answered\n" + std::to_string(i)});
        earlierJSON.push_back({{"said", earlier.back().said}, {"answered", earlier.back().answered}});
    }
    const std::string contextFile = dir_.write("context.json", json::encode(context.toJSON()));
    const std::string earlierFile = dir_.write("earlier.json", json::encode(earlierJSON));

    // "Physics time\n" keeps its trailing newline, and "--lab--" looks like an option but must be
    // read as the value of --message. The options come in another order. --suggest-only without a
    // message is expected to prompt with NuvoAsk::suggestOnly.
    const struct {
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        {{"--context", contextFile, "--message", "Physics time\n"},
         NuvoAsk::prompt("Physics time\n", context, {})},
        {{"--message", "--lab--", "--earlier", earlierFile, "--context", contextFile},
         NuvoAsk::prompt("--lab--", context, earlier)},
        {{"--context", contextFile, "--suggest-only"}, NuvoAsk::prompt(NuvoAsk::suggestOnly, context, {})},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"nuvo", "prompt"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = runProgram(OSTREL_DEV_PATH, arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.expected);
        // Nothing may be written to stderr either.
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(NuvoCommand, SchemaIsPrintedExactly) {
    const auto result = runProgram(OSTREL_DEV_PATH, {"nuvo", "schema"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, NuvoAsk::schema());
}

// The answer mixes kept and dropped actions. firefox-esr is known from its desktop file while
// org.example.Chat is not, and made:R1 is in the store while event:maths is not.
TEST_F(NuvoCommand, PlanChecksTheAnswerAgainstTheAppsAndRoutines) {
    const std::string notes = dir_.write("notes.txt", "lab notes\n");
    const auto result = plan(R"({"reply": " On it. ", "actions": [
            {"kind": "open_app", "app": "firefox-esr"}, {"kind": "open_app", "app": "org.example.Chat"},
            {"kind": "open_document", "path": ")" + notes + R"("}, {"kind": "hide_app", "app": "code"},
            {"kind": "run_routine", "routine": "made:R1"}, {"kind": "run_routine", "routine": "event:maths"},
            {"kind": "make_routine", "name": "", "items": ["app:code", "page:https://example.edu/lab"]}],
        "handoff": "",
        "suggestions": [{"label": "Mute", "actions": [{"kind": "mute"}], "handoff": ""}]})");
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = test::jsonLines(result.out);
    // Exactly one JSON line is printed for one answer.
    ASSERT_EQ(lines.size(), 1u) << result.out;
    const json::Value& printed = lines[0];

    // hide_app for "code" is expected as putAway in the set-up edits, with pickUp false.
    RoutineEdits setupEdits;
    setupEdits.putAway = {"code"};
    setupEdits.pickUp = false;
    RoutineEdits newRoutine;
    // make_routine with an empty name gets "My routine".
    newRoutine.name = "My routine";
    newRoutine.added = {test::app("code"), test::page("https://example.edu/lab")};
    RoutineEdits muted;
    muted.mute = true;
    muted.pickUp = false;
    // The reply " On it. " comes out trimmed and the empty handoff becomes null. The suggestion's
    // actions become a nested plan of the same shape, and each dropped action is listed with its
    // kind and reason.
    const json::Value expected = {
        {"reply", "On it."},
        {"setup",
         {{"key", "made:nuvo"}, {"items", {"app:firefox-esr", "document:" + notes}}, {"edits", setupEdits.toJSON()}}},
        {"routine", "made:R1"},
        {"newRoutine", newRoutine.toJSON()},
        {"handoff", nullptr},
        {"suggestions",
         {{{"label", "Mute"},
           {"plan",
            {{"reply", ""},
             {"setup", {{"key", "made:nuvo"}, {"items", json::Value::array()}, {"edits", muted.toJSON()}}},
             {"routine", nullptr},
             {"newRoutine", nullptr},
             {"handoff", nullptr},
             {"suggestions", json::Value::array()},
             {"dropped", json::Value::array()}}}}}},
        {"dropped", {"open_app: unknown app org.example.Chat", "run_routine: event:maths"}}};
    EXPECT_EQ(printed, expected) << result.out;
}

// Every misuse must be refused in one line that names the command and contains the given words.
// The "nuvo launch" case names only "nuvo" with the subcommands it accepts.
TEST_F(NuvoCommand, RefusesInOneLine) {
    const std::string context = dir_.write("context.json", R"({"now": "Monday"})");
    // --message with --suggest-only is refused with "either". A context file without context
    // fields, and a context file passed to --earlier, are refused by what they are not. A reply of
    // null "does not decode".
    const struct {
        std::vector<std::string> arguments;
        std::string command;
        std::string said;
    } cases[] = {
        {{"nuvo", "prompt", "--message", "hi"}, "nuvo prompt", "--context"},
        {{"nuvo", "prompt", "--context", context}, "nuvo prompt", "--message"},
        {{"nuvo", "prompt", "--context", context, "--message", "hi", "--suggest-only"}, "nuvo prompt", "either"},
        {{"nuvo", "prompt", "--context", dir_.write("bad.json", R"({"events": []})"), "--message", "hi"},
         "nuvo prompt", "is no context"},
        {{"nuvo", "prompt", "--context", context, "--message", "hi", "--earlier", context}, "nuvo prompt",
         "is no list of exchanges"},
        {{"nuvo", "schema", "extra"}, "nuvo schema", "extra"},
        {{"nuvo", "plan", context}, "nuvo plan", "--db"},
        {{"nuvo", "plan", context, "--db", (dir_ / "none.sqlite").string()}, "nuvo plan", "none.sqlite"},
        {{"nuvo", "plan", dir_.write("answer.json", R"({"reply": null, "actions": []})"), "--db",
          (dir_ / "quev.sqlite").string(), "--folders", (dir_ / "apps").string()},
         "nuvo plan", "does not decode"},
        {{"nuvo", "talk", (dir_ / "quev.sqlite").string(), "--tz", "UTC"}, "nuvo talk", "--agent PATH"},
        {{"nuvo", "launch"}, "nuvo", "prompt, schema, plan or talk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_TRUE(test::refusedInOneLine(runProgram(OSTREL_DEV_PATH, c.arguments), c.command, c.said));
    }
}

} // namespace
} // namespace ostrel
