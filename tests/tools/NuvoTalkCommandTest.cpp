#include "core/foundation/Json.hpp"
#include "platform/sim/MachineState.hpp"
#include "support/FakeCodex.hpp"
#include "support/RawDatabase.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using test::runProgram;

// ostrel-dev nuvo talk over a new database, on a machine with a files app installed and not
// running, answering through the fake agent (which lives in a home of its own; the command puts
// it in a scratch home of its own).
class NuvoTalkCommand : public ::testing::Test {
protected:
    NuvoTalkCommand() {
        MachineState state = MachineState::withOwnApp();
        MachineState::InstalledApp files;
        files.appID = "org.test.Files";
        files.name = "Files";
        state.installed = {files};
        machine = dir.write("machine.json", state.toJSON().dump());
    }

    test::ProgramResult talk(const std::string& script) const {
        return runProgram(OSTREL_DEV_PATH,
                          {"nuvo", "talk", (dir / "quev.sqlite").string(), "--tz", "Europe/Berlin", "--machine",
                           machine, "--agent", agent.executable().string(), "--script", dir.write("script.jsonl", script),
                           "--trace", (dir / "trace.json").string()});
    }

    static std::vector<std::string> texts(const json::Value& step) {
        std::vector<std::string> all;
        for (const json::Value& line : step.at("lines")) {
            all.push_back((line.at("who") == "user" ? "> " : "") + line.at("text").get<std::string>());
        }
        return all;
    }

    static std::vector<std::string> effects(const json::Value& step) {
        std::vector<std::string> all;
        for (const json::Value& effect : step.at("effects")) {
            const std::string name = effect.at("effect").get<std::string>();
            all.push_back(name == "stored" ? "stored " + effect.at("signal").get<std::string>() : name);
        }
        return all;
    }

    test::TempDir dir;
    test::TempDir agentHome;
    test::FakeCodex agent{agentHome.path()};
    std::string machine;
};

TEST_F(NuvoTalkCommand, AScriptedConversationPrintsTheChatAndWhatItDidAfterEachStep) {
    agent.loginStatus("Logged in using ChatGPT");
    // Every request gets this answer: open the files app, draft a routine, hand a task on, and
    // suggest muting.
    agent.play("answer", R"({"reply": "Opening your files.",
        "actions": [{"kind": "open_app", "app": "org.test.Files"},
                    {"kind": "make_routine", "name": "Reading", "items": ["app:org.test.Files"]}],
        "handoff": "Book a library room",
        "suggestions": [{"label": "Mute", "actions": [{"kind": "mute"}], "handoff": null}]})");
    const auto result = talk("{\"enable\": true}\n"
                             "{\"open\": true}\n"
                             "{\"send\": \"open my files\"}\n"
                             "\n"
                             "{\"save\": true}\n"
                             "{\"handoff\": true}\n"
                             "{\"jumpClock\": 60}\n"
                             "{\"close\": true}\n"
                             "{\"jumpClock\": 5}\n");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<json::Value> steps = test::jsonLines(result.out);
    ASSERT_EQ(steps.size(), 8U) << result.out;

    // Talking on; the agent is known only once the chat opens, with the suggestions it made and
    // its opening line in the empty chat, and nothing carried out.
    EXPECT_EQ(steps[0].at("enabled"), true);
    EXPECT_EQ(steps[0].at("codex"), nullptr);
    EXPECT_EQ(steps[1].at("codex"), "ready");
    EXPECT_EQ(texts(steps[1]), std::vector<std::string>{"Opening your files."});
    EXPECT_EQ(steps[1].at("chips"), json::parse(R"([{"action": "plan", "label": "Mute"}])"));
    EXPECT_EQ(steps[1].at("mood"), "listening");
    EXPECT_TRUE(effects(steps[1]).empty());

    // The message is answered and carried out: the files app is set up and its run stored. Nothing
    // was said before, so the conversation starts anew without the opening line.
    const json::Value& sent = steps[2];
    EXPECT_EQ(sent.at("line"), 3);
    EXPECT_EQ(texts(sent), (std::vector<std::string>{"> open my files", "Opening your files."}));
    const json::Value& reply = sent.at("lines").back();
    EXPECT_EQ(reply.at("draft").at("name"), "Reading");
    EXPECT_EQ(reply.at("saved"), false);
    EXPECT_EQ(reply.at("handoff"), json::parse(R"({"said": "open my files", "task": "Book a library room"})"));
    EXPECT_EQ(sent.at("thinking"), false);
    EXPECT_EQ(sent.at("mood"), "working"); // the set-up outranks the reply
    const auto done = effects(sent);
    EXPECT_NE(std::find(done.begin(), done.end(), "run"), done.end()) << sent.at("effects");
    EXPECT_NE(std::find(done.begin(), done.end(), "stored quev.run"), done.end()) << sent.at("effects");

    // Blank lines count: the save is line 5.
    EXPECT_EQ(steps[3].at("line"), 5);
    EXPECT_EQ(steps[3].at("lines").back().at("saved"), true);
    const json::Value& saved = steps[3].at("effects");
    EXPECT_NE(std::find(saved.begin(), saved.end(), json::parse(R"({"effect": "notification", "name": "quevRoutinesChanged",
                                                                  "routines": 1})")),
              saved.end())
        << saved;

    // The hand-off shows as it starts, its card gone; the next step waits for its end, which
    // comes a minute later in virtual time and is talked about.
    EXPECT_EQ(steps[4].at("running"), json::parse(R"({"step": "Starting…", "task": "Book a library room"})"));
    EXPECT_EQ(steps[4].at("lines").back().contains("handoff"), false);
    EXPECT_EQ(steps[4].at("mood"), "working");
    EXPECT_EQ(steps[5].at("running"), nullptr);
    EXPECT_EQ(steps[5].at("lines").size(), steps[4].at("lines").size() + 1);
    EXPECT_EQ(steps[5].at("at").get<std::int64_t>() - steps[4].at("at").get<std::int64_t>(), 60'000);
    EXPECT_EQ(steps[5].at("mood"), "talking");
    // The chat closed, the reply's talking runs out and the mascot rests.
    EXPECT_EQ(steps[6].at("mood"), "talking");
    EXPECT_EQ(steps[7].at("mood"), "idle");

    // The trace: the machine after the script, and what each run of the agent was given.
    const json::Value trace = json::parse(test::readFile(dir / "trace.json"));
    const json::Value& apps = trace.at("machine").at("apps");
    EXPECT_TRUE(std::any_of(apps.begin(), apps.end(), [](const json::Value& app) {
        return app.at("bundleID") == "org.test.Files";
    })) << apps;
    const json::Value& runs = trace.at("agentRuns");
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(agent.runs()));
    EXPECT_EQ(runs[0].at("arguments"), json::parse(R"(["login", "status"])"));
    EXPECT_EQ(runs[0].at("input"), nullptr);
    const auto asked = std::find_if(runs.begin(), runs.end(), [](const json::Value& run) {
        return run.at("input").is_string() && run.at("input").get<std::string>().find("open my files") != std::string::npos;
    });
    ASSERT_NE(asked, runs.end()) << runs;
    EXPECT_EQ(asked->at("arguments").front(), "exec");
}

TEST_F(NuvoTalkCommand, ABadLineSaysWhichAndEndsWithStatusOne) {
    struct Case {
        const char* script;
        const char* says;
        bool printsFirst; // the script reads well; the line fails as it plays
    };
    const Case cases[] = {
        {"{\"enable\": true}\n{\"tap\": \"first\"}\n", "line 2: tap:", false},
        {"{\"send\": 3}\n", "line 1: send:", false},
        {"{\"depth\": 3}\n", "line 1: depth:", false},
        {"{\"open\": false}\n", "line 1: open: open takes true", false},
        {"{\"wave\": true}\n", "line 1: unknown step \"wave\"", false},
        {"{\"jumpClock\": \"soon\"}\n", "line 1: jumpClock:", false},
        {"not json\n", "line 1:", false},
        {"{\"enable\": false}\n\n{\"tap\": 0}\n", "line 3: tap: no chip 0 among 0", true},
        {"{\"save\": true}\n", "line 1: save: no line with an unsaved routine", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto result = talk(c.script);
        EXPECT_EQ(result.status, 1);
        EXPECT_THAT(result.err, HasSubstr(c.says));
        EXPECT_EQ(test::jsonLines(result.out).size(), c.printsFirst ? 1U : 0U) << result.out;
    }
}

} // namespace
} // namespace ostrel
