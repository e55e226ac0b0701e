/*
 * Runs Codex::handOff over the fake agent and checks what the agent is started with. It also
 * checks how its event stream becomes steps, a result or a failure, and how a stop or the time
 * limit ends it. start() passes callbacks that record into one Outcome under a lock and set done
 * with the reply. finish() waits for done and returns a copy, so a test calls them in that order.
 * Other tests use the blocking form, which returns the result or throws CodexFailure.
 * fake.events() sets what the agent writes, and fake.play() sets how it behaves on its next run.
 */
#include "CodexFixture.hpp"

#include <filesystem>
#include <vector>

#include <gmock/gmock.h>

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// An agent message event with text as its JSON string's inside.
std::string message(const std::string& text) {
    // text goes in unescaped, so callers write JSON escapes themselves, such as \\n below; the
    // line feed ends the event.
    return R"({"type":"item.completed","item":{"type":"agent_message","text":")" + text + "\"}}\n";
}

class CodexHandoffTest : public test::CodexFixture {
protected:
    // What a hand-off through the callbacks came to: the steps in the order they came on the main
    // executor, then the result or the failure's sentence.
    struct Outcome {
        std::vector<std::string> steps;
        std::string result;
        std::string failure;
        // Becomes true if any step ran off the main executor, and then stays true.
        bool stepsOffMain = false;
    };

    // Starts a hand-off of prompt; finish() waits for it.
    void start(Codex& bridge, const std::string& prompt = "Book the study room") {
        // Kept in a member so a test can call stop() on it while the hand-off runs.
        running = std::make_shared<Codex::Handoff>();
        bridge.handOff(
            prompt, running,
            [this](const std::string& step) {
                std::lock_guard guard(lock);
                outcome.steps.push_back(step);
                outcome.stepsOffMain = outcome.stepsOffMain || !main.isCurrent();
            },
            [this](const Codex::Reply& reply) {
                std::lock_guard guard(lock);
                outcome.result = reply.text.value_or("");
                outcome.failure = reply.errorText();
                done = true;
            });
    }

    Outcome finish() {
        EXPECT_TRUE(test::waitUntil([&] {
            std::lock_guard guard(lock);
            return done;
        }, 30s));
        // Copied under the lock, since the callbacks write from another thread.
        std::lock_guard guard(lock);
        return outcome;
    }

    std::size_t stepCount() {
        std::lock_guard guard(lock);
        return outcome.steps.size();
    }

    std::shared_ptr<Codex::Handoff> running;
    std::mutex lock;
    Outcome outcome;
    bool done = false;
};

TEST_F(CodexHandoffTest, TheAgentWorksInAPrivateFolderWithItsOwnConfigurationAndReadsThePrompt) {
    fake.events(message("Booked room 2"));
    fake.play("events");
    // The prompt holds quotes, a line feed and non-ASCII bytes, to show it reaches the agent's
    // standard input unchanged.
    start(codex(), "Book \"room\" 2\n\xE2\x9C\x93");
    EXPECT_EQ(finish().result, "Booked room 2");
    const auto arguments = fake.arguments(1);
    // Nine arguments: the folder is the value after -C at index 7, and the trailing - has the
    // agent take the prompt from standard input.
    ASSERT_EQ(arguments.size(), 9u);
    const std::filesystem::path folder = arguments[7];
    EXPECT_THAT(arguments, ElementsAre("exec", "--ephemeral", "--skip-git-repo-check", "--json", "--color", "never",
                                       "-C", folder.string(), "-"));
    // The folder is made in the TMPDIR named by the fixture's environment, is readable by its
    // owner only (mode 700), and is gone once the hand-off ends.
    EXPECT_EQ(folder.parent_path(), temporary.path());
    EXPECT_TRUE(test::isPrivateFolderName(folder.filename().string(), "ostrel-handoff-")) << folder;
    EXPECT_EQ(fake.folderMode(1), "700");
    EXPECT_EQ(fake.input(1), "Book \"room\" 2\n\xE2\x9C\x93");
    // The child's PATH starts with the home's .local/bin.
    EXPECT_EQ(fake.environment(1).at("PATH").rfind(home.path().string() + "/.local/bin:", 0), 0u);
    EXPECT_THAT(test::namesIn(temporary.path()), IsEmpty());
}

TEST_F(CodexHandoffTest, EventsBecomeStepsOnTheMainExecutorAndTheLastMessageIsTheResult) {
    // Traced: the first message is a step. Tool calls on cua and on my-computer-use both read as
    // using the computer, one on calendar names its server, and one with no server leaves the name
    // empty. The failed completion, lines that are not JSON objects or have no type, reasoning and
    // turn.started give no step. The last message's text, with its escaped line feed, is trimmed
    // for both its step and the result.
    fake.events(message("Opening the booking page") +
                R"({"type":"item.started","item":{"type":"mcp_tool_call","server":"cua"}})" "\n"
                "not json at all\n"
                "[1,2]\n"
                R"({"item":{"type":"agent_message","text":"no type"}})" "\n"
                R"({"type":"item.started","item":{"type":"mcp_tool_call","server":"my-computer-use"}})" "\n"
                R"({"type":"item.started","item":{"type":"mcp_tool_call","server":"calendar"}})" "\n"
                R"({"type":"item.completed","item":{"type":"mcp_tool_call","server":"calendar","status":"failed","error":{"message":"busy"}}})" "\n"
                R"({"type":"item.started","item":{"type":"mcp_tool_call"}})" "\n"
                R"({"type":"item.started","item":{"type":"command_execution","command":"ls"}})" "\n"
                R"({"type":"item.started","item":{"type":"reasoning"}})" "\n"
                R"({"type":"turn.started"})" "\n" +
                message("  Booked room 2 for 3 pm.\\n ") );
    fake.play("events", "", 1); // the exit status is not looked at
    start(codex());
    const Outcome ended = finish();
    EXPECT_THAT(ended.steps, ElementsAre("Opening the booking page", "Using your computer\u2026",
                                         "Using your computer\u2026", "Using calendar\u2026", "Using \u2026",
                                         "Running a command\u2026", "Booked room 2 for 3 pm."));
    EXPECT_FALSE(ended.stepsOffMain);
    EXPECT_EQ(ended.result, "Booked room 2 for 3 pm.");
    EXPECT_EQ(ended.failure, "");
}

TEST_F(CodexHandoffTest, WithoutAMessageTheLastErrorOrAPlainSentenceIsTheFailure) {
    struct Case {
        const char* name;
        std::string events;
        std::string failure;
    };
    // A message of blanks does not count, so the later error wins; an error row with no message
    // clears an earlier one, leaving the plain sentence.
    const Case cases[] = {
        {"turn.failed with an error object", R"({"type":"turn.failed","error":{"message":"quota reached"}})" "\n",
         "quota reached"},
        {"error with a top-level message", R"({"type":"error","message":"stream lost"})" "\n", "stream lost"},
        {"a later error without a message clears it",
         R"({"type":"error","message":"stream lost"})" "\n" R"({"type":"error"})" "\n",
         "Codex stopped without saying what it did."},
        {"a message of blanks only", message(" \\n\\t ") + R"({"type":"error","message":"late"})" "\n", "late"},
        {"nothing at all", "", "Codex stopped without saying what it did."},
    };
    Codex& bridge = codex();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        fake.events(item.events);
        fake.play("events");
        Codex::Handoff handle;
        try {
            // The blocking form with no step callback must throw here, since no case gives a
            // message with text.
            bridge.handOff("task", handle, {});
            ADD_FAILURE() << "no failure";
        } catch (const CodexFailure& failure) {
            EXPECT_EQ(failure, CodexFailure::failed(item.failure));
        }
    }
}

TEST_F(CodexHandoffTest, ALastLineWrittenJustBeforeTheExitCountsEvenWithoutItsLineFeed) {
    std::string last = message("Done");
    // Drops the trailing line feed, so the last event is read only because the stream ended.
    last.pop_back();
    fake.events(message("Working") + last);
    fake.play("events");
    Codex::Handoff handle;
    EXPECT_EQ(codex().handOff("task", handle, {}), "Done");
}

TEST_F(CodexHandoffTest, AnEventCutAcrossWritesInsideACharacterIsReadOnceWhole) {
    const std::string line = message("Caf\xC3\xA9 booked \xE2\x9C\x93");
    const int cut = static_cast<int>(line.find("\xC3\xA9")) + 1; // between the two bytes of "é"
    // The fake writes the line in two writes split at cut, between the bytes of one character.
    fake.play("events-split", line, cut);
    start(codex());
    const Outcome ended = finish();
    // One step, not two halves, with the character's bytes whole.
    EXPECT_THAT(ended.steps, ElementsAre("Caf\xC3\xA9 booked \xE2\x9C\x93"));
    EXPECT_EQ(ended.result, "Caf\xC3\xA9 booked \xE2\x9C\x93");
}

TEST_F(CodexHandoffTest, StopEndsItAsStoppedEvenAfterAMessage) {
    struct Case {
        const char* name;
        const char* handling; // how the agent takes SIGTERM
    };
    // One that ignores SIGTERM is ended by the kill after the grace; one that catches it and exits
    // 0 shows it was asked politely first.
    for (const Case& item : {Case{"ends on SIGTERM", ""}, Case{"ignores SIGTERM", "ignore-term"},
                             Case{"catches SIGTERM", "note-term"}}) {
        SCOPED_TRACE(item.name);
        // Removes the last round's pid record, so the pid read below belongs to this round's
        // agent.
        std::filesystem::remove(fake.records() / "pid");
        fake.events(message("Half way"));
        fake.play("events-hang", item.handling);
        // The fixture is reused across rounds, so the shared outcome and done flag are reset.
        done = false;
        outcome = {};
        // The agent that catches SIGTERM gets time enough to end by itself on a loaded machine.
        const bool catches = std::string(item.handling) == "note-term";
        Codex::Setup made = setup();
        if (catches) {
            made.limits.grace = test::testDeadlineSeconds(20s);
        }
        start(codex(made));
        // Waits for the first message, so the agent is running when it is stopped.
        ASSERT_TRUE(test::waitUntil([&] { return stepCount() == 1; }));
        const pid_t pid = fake.pid("pid");
        running->stop();
        const Outcome ended = finish();
        // Stopped even though a message came, so that message does not become the result.
        EXPECT_EQ(ended.failure, "Stopped.");
        EXPECT_EQ(ended.result, "");
        EXPECT_TRUE(test::reaped(pid));
        EXPECT_THAT(test::namesIn(temporary.path()), IsEmpty());
        // Only the agent that catches SIGTERM writes this record, showing it was sent SIGTERM
        // before any kill.
        EXPECT_EQ(std::filesystem::exists(fake.records() / "signalled"), catches);
    }
}

TEST_F(CodexHandoffTest, TheTimeLimitAndAStopBeforeTheStartEndItAsStopped) {
    fake.events(message("Half way"));
    fake.play("events-hang");
    Codex::Setup made = setup();
    // events-hang never exits, so only this time limit ends the hand-off.
    made.limits.handOff = test::testDeadlineSeconds(2s);
    Codex& bridge = codex(made);
    Codex::Handoff limited;
    // The inner catch checks the sentence, then rethrows so EXPECT_THROW still sees the type.
    EXPECT_THROW(
        try { bridge.handOff("task", limited, {}); } catch (const CodexFailure& failure) {
            EXPECT_EQ(failure, CodexFailure::failed("Stopped."));
            throw;
        },
        CodexFailure);

    Codex::Handoff stopped;
    // Stopped before handOff is called, so the call throws Stopped. even though the agent would
    // hang.
    stopped.stop();
    EXPECT_THROW(
        try { codex().handOff("task", stopped, {}); } catch (const CodexFailure& failure) {
            EXPECT_EQ(failure, CodexFailure::failed("Stopped."));
            throw;
        },
        CodexFailure);
}

} // namespace
} // namespace ostrel
