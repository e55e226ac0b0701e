#include "core/foundation/Json.hpp"
#include "support/FakeCodex.hpp"
#include "support/RunProgram.hpp"
#include "support/TempDir.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using ::testing::Contains;
using test::FakeCodex;
using test::runProgram;

// ostrel-dev codex over a fake agent in a home of the test's own (--home).
class CodexCommand : public ::testing::Test {
protected:
    test::ProgramResult codex(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), "codex");
        arguments.insert(arguments.end(), {"--home", home.path().string()});
        return runProgram(OSTREL_DEV_PATH, arguments);
    }

    static bool systemAgentInstalled() {
        return std::filesystem::exists("/usr/local/bin/codex") || std::filesystem::exists("/usr/bin/codex");
    }

    test::TempDir home;
    test::TempDir files;
};

TEST_F(CodexCommand, StatusInstallAndSignInPrintTheExecutableAndTheStatus) {
    if (systemAgentInstalled()) {
        GTEST_SKIP() << "an agent is installed in /usr/local/bin or /usr/bin";
    }
    auto result = codex({"status"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "{\"executable\":null,\"status\":\"missing\"}\n");

    // An installer of the test's own puts the agent in place.
    test::TempDir source;
    const FakeCodex agent(source.path());
    agent.play("status", "Logged in using ChatGPT", 0);
    const std::string installed = (home / ".local/bin/codex").string();
    result = codex({"install", "--install-command",
                    "mkdir -p \"$HOME/.local/bin\" && cp '" + agent.executable().string() + "' \"$HOME/.local/bin/codex\""});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "{\"executable\":\"" + installed + "\",\"status\":\"ready\"}\n");

    agent.play("status", "Not logged in", 0);
    result = codex({"sign-in"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "{\"executable\":\"" + installed + "\",\"status\":\"signedOut\"}\n");
    EXPECT_EQ(agent.arguments(agent.runs() - 1), std::vector<std::string>{"login"});
}

TEST_F(CodexCommand, AskPrintsTheAnswersBytesOrTheFailure) {
    const FakeCodex agent(home.path());
    agent.play("answer", "{\"reply\":\"ok\"}");
    const std::string prompt = files.write("prompt.txt", "Set up my morning");
    const std::string schema = files.write("schema.json", "{\"type\":\"object\"}");
    const std::string shot = files.write("screen.jpg", "jpeg");
    auto result = codex({"ask", "--prompt-file", prompt, "--schema-file", schema, "--depth", "quick",
                         "--screenshot", shot});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "{\"reply\":\"ok\"}");
    const auto arguments = agent.arguments(1);
    EXPECT_THAT(arguments, Contains("model_reasoning_effort=\"low\""));
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_EQ(arguments[arguments.size() - 2], "--image=" + shot);
    EXPECT_EQ(agent.input(1), "Set up my morning");

    agent.play("say", "401 Unauthorized", 1);
    result = codex({"ask", "--prompt-file", prompt, "--schema-file", schema});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Codex is signed out of ChatGPT.\n");
}

TEST_F(CodexCommand, HandoffPrintsEachStepThenTheResult) {
    const FakeCodex agent(home.path());
    agent.events(R"({"type":"item.started","item":{"type":"command_execution"}})" "\n"
                 R"({"type":"item.completed","item":{"type":"agent_message","text":"Done."}})" "\n");
    agent.play("events");
    const std::string prompt = files.write("task.txt", "Book the room");
    auto result = codex({"handoff", "--prompt-file", prompt});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "{\"step\":\"Running a command\u2026\"}\n{\"step\":\"Done.\"}\n{\"result\":\"Done.\"}\n");

    agent.events(R"({"type":"turn.failed","error":{"message":"quota reached"}})" "\n");
    result = codex({"handoff", "--prompt-file", prompt});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "{\"failure\":\"quota reached\"}\n");
}

TEST_F(CodexCommand, BadArgumentsAreRefusedInOneLine) {
    const std::string prompt = files.write("prompt.txt", "x");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "expects status"},
        {{"talk"}, "not \"talk\""},
        {{"ask", "--schema-file", prompt}, "--prompt-file"},
        {{"ask", "--prompt-file", prompt}, "--schema-file"},
        {{"ask", "--prompt-file", prompt, "--schema-file", prompt, "--depth", "deeper"}, "--depth"},
        {{"handoff", "--prompt-file", (files / "missing").string()}, "missing"},
    };
    for (const auto& [arguments, said] : cases) {
        SCOPED_TRACE(said);
        EXPECT_TRUE(test::refusedInOneLine(codex(arguments), "codex", said));
    }
}

} // namespace
} // namespace ostrel
