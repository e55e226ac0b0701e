/*
 * Runs the Codex bridge against a scripted fake agent from the fixture, checking the command line
 * it builds, how it passes the prompt in, how it reads the answer file, and how it sorts runs that
 * give no answer. Each test picks a scenario with fake.play before asking, then checks what the
 * fake recorded: runs, arguments, input and process ids. The ask helper turns the blocking ask's
 * return value or thrown CodexFailure into one Outcome, so case tables can compare both at once.
 * Many tests end by checking that the temporary folder is empty, so the request folder must be
 * gone after answers, failures and time-outs alike.
 */
#include "CodexFixture.hpp"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

namespace ostrel {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using test::FakeCodex;
using namespace std::chrono_literals;

class CodexAskTest : public test::CodexFixture {
protected:
    // The outcome of one ask: the answer, or the failure's sentence.
    struct Outcome {
        std::optional<std::string> answer;
        std::optional<CodexFailure> failure;
    };

    // Calls the blocking ask with a fixed minimal schema; a CodexFailure becomes the failure
    // field, and any other exception reaches the test unchanged.
    Outcome ask(Codex& bridge, const std::string& prompt = "Set up my morning",
                Codex::Depth depth = Codex::Depth::balanced,
                const std::optional<std::filesystem::path>& screenshot = std::nullopt) {
        try {
            return {bridge.ask(prompt, R"({"type":"object"})", screenshot, depth), std::nullopt};
        } catch (const CodexFailure& failure) {
            return {std::nullopt, failure};
        }
    }

    // The argument list the bridge gives for a request in folder.
    static std::vector<std::string> expectedArguments(const std::string& folder, const char* effort,
                                                      const char* model, const std::string& screenshot) {
        // The schema and answer-file paths sit inside the request folder, and the final "-" makes
        // the agent read the prompt from standard input. "-m" appears only when a model is given,
        // and the screenshot flag goes just before the dash.
        std::vector<std::string> list = {"exec", "--ephemeral", "--skip-git-repo-check", "--ignore-user-config",
                                         "--ignore-rules", "--sandbox", "read-only", "--color", "never", "-C",
                                         folder, "--output-schema", folder + "/schema.json", "-o",
                                         folder + "/answer.json", "-c",
                                         std::string("model_reasoning_effort=\"") + effort + "\""};
        if (model != nullptr) {
            list.insert(list.end(), {"-m", model});
        }
        if (!screenshot.empty()) {
            list.push_back("--image=" + screenshot);
        }
        list.push_back("-");
        return list;
    }

    // The request folder a run was given (after "-C").
    std::string folderOf(int run) const {
        // Returns an empty string when "-C" is missing or is the last argument, so a malformed run
        // fails the comparison instead of reading past the end. Runs are numbered from 1.
        const auto arguments = fake.arguments(run);
        const auto at = std::find(arguments.begin(), arguments.end(), "-C");
        return at == arguments.end() || at + 1 == arguments.end() ? "" : *(at + 1);
    }
};

TEST_F(CodexAskTest, TheArgumentsFollowTheDepthAndPutTheScreenshotJustBeforeTheDash) {
    struct Case {
        Codex::Depth depth;
        const char* effort;
        const char* model;
        bool screenshot;
    };
    // quick and balanced use one model and differ in effort, while deep keeps medium effort with
    // another model.
    const Case cases[] = {
        {Codex::Depth::quick, "low", "gpt-6-sol", false},
        {Codex::Depth::balanced, "medium", "gpt-6-sol", true},
        {Codex::Depth::deep, "medium", "gpt-6-astra", false},
    };
    // One scenario serves every run. run counts from 1, so it is raised before that run's folder
    // is read.
    fake.play("answer", R"({"reply":"ok"})");
    Codex& bridge = codex();
    const std::string shot = temporary.write("ostrel-screen-1.jpg", "jpeg");
    int run = 0;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.model);
        const Outcome outcome = ask(bridge, "prompt", item.depth,
                                    item.screenshot ? std::optional<std::filesystem::path>(shot) : std::nullopt);
        EXPECT_EQ(outcome.answer, R"({"reply":"ok"})");
        ++run;
        const std::string folder = folderOf(run);
        EXPECT_THAT(fake.arguments(run),
                    ElementsAreArray(expectedArguments(folder, item.effort, item.model, item.screenshot ? shot : "")));
    }
}

TEST_F(CodexAskTest, TheAgentReadsThePromptInAPrivateFolderThatIsGoneAfterwards) {
    fake.play("answer", "{\"reply\":\"caf\xC3\xA9\"}", 1); // an answer with exit status 1 is an answer
    // The prompt holds newlines, quotes, $HOME, backticks and non-ASCII bytes; equal input proves
    // it reaches the agent byte for byte on standard input.
    const std::string prompt = "Line one\nLine \"two\" $HOME `id` \xE2\x9C\x93\n";
    const Outcome outcome = ask(codex(), prompt);
    EXPECT_EQ(outcome.answer, "{\"reply\":\"caf\xC3\xA9\"}");
    EXPECT_EQ(fake.input(1), prompt);
    const std::string folder = folderOf(1);
    // The folder is a fresh directory directly under temporary.path(), with mode 700, and it is
    // removed once the answer has been read.
    EXPECT_TRUE(test::isPrivateFolderName(std::filesystem::path(folder).filename().string(), "ostrel-nuvo-"))
        << folder;
    EXPECT_EQ(std::filesystem::path(folder).parent_path(), temporary.path());
    EXPECT_EQ(fake.folderMode(1), "700");
    EXPECT_THAT(test::namesIn(temporary.path()), IsEmpty());
}

TEST_F(CodexAskTest, WithoutAnAnswerTheOutputDecides) {
    struct Case {
        const char* name;
        const char* scenario;
        std::string text;
        int code;
        std::optional<CodexFailure> failure;
    };
    const CodexFailure notAnswered = CodexFailure::failed("Codex didn't answer. It may need updating.");
    // "login" matches in any case, and 401 counts only as those digits. A run killed by a signal
    // with 401 in its output is judged signed out, not timed out, and an empty answer file counts
    // as no answer.
    const Case cases[] = {
        {"an empty answer file", "answer", "", 0, notAnswered},
        {"nothing said", "say", "something went wrong\n", 1, notAnswered},
        {"login", "say", "Please run codex login first\n", 1, CodexFailure::signedOut()},
        {"LOGIN in capitals", "say", "LOGIN REQUIRED\n", 1, CodexFailure::signedOut()},
        {"401 on standard error", "say", "unexpected status 401 Unauthorized\n", 2, CodexFailure::signedOut()},
        {"401 is matched as digits only", "say", "error four-oh-one\n", 1, notAnswered},
        {"killed by SIGKILL is no time-out", "killed", "HTTP 401\n", 0, CodexFailure::signedOut()},
    };
    Codex& bridge = codex();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        fake.play(item.scenario, item.text, item.code);
        const int before = fake.runs();
        const Outcome outcome = ask(bridge);
        EXPECT_EQ(outcome.answer, std::nullopt);
        EXPECT_EQ(outcome.failure, item.failure);
        EXPECT_EQ(fake.runs(), before + 1) << "no second attempt without \"model\" in the output";
        EXPECT_THAT(test::namesIn(temporary.path()), IsEmpty());
    }
}

TEST_F(CodexAskTest, AnAnswerFileThatIsNoRegularFileIsRefusedAtOnce) {
    // Two real files are written first so the links have targets; the final check proves only the
    // request folders were removed and these two files were left alone.
    const std::string large = temporary.write("large.json", std::string(2 * 1024 * 1024, ' '));
    const std::string small = temporary.write("small.json", R"({"reply":"linked"})");
    struct Case {
        const char* name;
        const char* scenario;
        std::string text;
    };
    // Two MiB of spaces is refused whether the answer file holds it or links to it. A link to a
    // small regular file is refused as well, and a pipe nobody writes is refused without blocking
    // on it.
    const Case cases[] = {
        {"a pipe nobody writes", "answer-fifo", ""},
        {"a link to /dev/zero", "answer-link", "/dev/zero"},
        {"a link to a regular file", "answer-link", small},
        {"a regular file over the limit", "answer", std::string(2 * 1024 * 1024, ' ')},
        {"a link to a large file", "answer-link", large},
    };
    Codex& bridge = codex();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        fake.play(item.scenario, item.text);
        const Outcome outcome = ask(bridge);
        EXPECT_EQ(outcome.answer, std::nullopt);
        EXPECT_EQ(outcome.failure, CodexFailure::failed("Codex didn't answer. It may need updating."));
    }
    EXPECT_THAT(test::namesIn(temporary.path()), ::testing::UnorderedElementsAre("large.json", "small.json"));
}

TEST_F(CodexAskTest, AnOutputMentioningTheModelGetsOneMoreAttemptWithoutIt) {
    // In the model-first scenario the first run mentions the model and gives no answer. The retry
    // drops "-m" and reuses the same folder and the same prompt.
    fake.play("model-first", R"({"reply":"default model"})");
    Codex& bridge = codex();
    const Outcome outcome = ask(bridge, "prompt", Codex::Depth::deep);
    EXPECT_EQ(outcome.answer, R"({"reply":"default model"})");
    ASSERT_EQ(fake.runs(), 2);
    const std::string folder = folderOf(1);
    EXPECT_THAT(fake.arguments(1), ElementsAreArray(expectedArguments(folder, "medium", "gpt-6-astra", "")));
    EXPECT_THAT(fake.arguments(2), ElementsAreArray(expectedArguments(folder, "medium", nullptr, "")));
    EXPECT_EQ(fake.input(2), "prompt");

    // Both attempts without an answer: only the second one's output decides, and there is no third.
    struct Case {
        std::string output;
        std::optional<CodexFailure> failure;
    };
    // Both attempts fail here, and the second output decides. "login" makes it signed out, and
    // "MODEL" in capitals still triggers the retry, so the match on the model ignores case.
    const Case cases[] = {
        {"Model not found; please login\n", CodexFailure::signedOut()},
        {"MODEL not found\n", CodexFailure::failed("Codex didn't answer. It may need updating.")},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.output);
        fake.play("say", item.output, 1);
        const int before = fake.runs();
        EXPECT_EQ(ask(bridge).failure, item.failure);
        EXPECT_EQ(fake.runs(), before + 2);
    }
}

TEST_F(CodexAskTest, AnAgentThatIgnoresSigtermIsKilledAfterTheGraceAndTimesOut) {
    fake.play("hang");
    Codex::Setup made = setup();
    made.limits.ask = test::testDeadlineSeconds(2s); // time enough to start and ignore SIGTERM
    const Outcome outcome = ask(codex(made));
    EXPECT_EQ(outcome.failure, CodexFailure::timedOut());
    EXPECT_EQ(fake.runs(), 1);
    // fake.pid gives the process id the fake recorded; the process must end up reaped, not just
    // signalled, once the grace period is over.
    const pid_t pid = fake.pid("pid");
    EXPECT_TRUE(test::waitUntil([&] { return test::reaped(pid); }));
    EXPECT_THAT(test::namesIn(temporary.path()), IsEmpty());
}

TEST_F(CodexAskTest, AGrandchildHoldingTheOutputCannotHoldTheAnswerBack) {
    // Were the output read until its end, the run would last until the limit and time out.
    fake.play("grandchild", R"({"reply":"ok"})");
    const Outcome outcome = ask(codex());
    EXPECT_EQ(outcome.answer, R"({"reply":"ok"})");
    const pid_t grandchild = fake.pid("grandchild");
    EXPECT_TRUE(test::waitUntil([&] { return test::ended(grandchild); })) << "it ends with the run";
}

TEST_F(CodexAskTest, AHugeOutputKeepsItsBeginningAndItsEnd) {
    // "model" only in the first bytes, "401" only in the last, 8 MiB apart.
    fake.play("huge", "HTTP 401\n");
    const Outcome outcome = ask(codex());
    // Two runs prove the model mention at the start was seen; signed out proves the 401 at the end
    // was kept even though the middle was not.
    EXPECT_EQ(fake.runs(), 2) << "the beginning was read";
    EXPECT_EQ(outcome.failure, CodexFailure::signedOut()) << "the end was read";
}

TEST_F(CodexAskTest, AnAgentThatExitsWithoutReadingALargePromptIsJudgedByWhatItWrote) {
    fake.play("early-exit", R"({"reply":"early"})");
    // The prompt is 4 << 20, which is 4 MiB. No recorded input shows the agent read none of it,
    // yet the failed write must not hide the answer the agent wrote.
    const Outcome outcome = ask(codex(), std::string(4 << 20, 'p'));
    EXPECT_EQ(outcome.answer, R"({"reply":"early"})");
    EXPECT_EQ(fake.input(1), std::nullopt);
}

TEST_F(CodexAskTest, AnAgentThatCannotBeStartedFailsAndLeavesNoFolder) {
    // Giving the fake a missing interpreter makes the start itself fail; the message gets a fixed
    // prefix and no request folder remains.
    std::ofstream(fake.executable(), std::ios::trunc) << "#!/nonexistent/interpreter\n";
    const Outcome outcome = ask(codex());
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_EQ(outcome.failure->kind(), CodexFailure::Kind::failed);
    EXPECT_THAT(outcome.failure->what(), ::testing::StartsWith("Couldn't start Codex: "));
    EXPECT_THAT(test::namesIn(temporary.path()), IsEmpty());
}

TEST_F(CodexAskTest, AFolderThatCannotBeMadeIsTheFileError) {
    Codex::Setup made = setup();
    (*made.environment)["TMPDIR"] = temporary.write("a-file", "not a folder");
    EXPECT_THROW(codex(made).ask("prompt", "{}", std::nullopt, Codex::Depth::quick),
                 std::filesystem::filesystem_error);
    EXPECT_EQ(fake.runs(), 0);
}

TEST_F(CodexAskTest, TheReplyComesOnTheMainExecutor) {
    fake.play("answer", R"({"reply":"ok"})");
    Codex& bridge = codex();
    Awaited<std::string> answered;
    // The callback overload must deliver on main; a reply arriving elsewhere would set "off main"
    // and fail the comparison.
    bridge.ask("prompt", "{}", std::nullopt, Codex::Depth::quick, [&](const Codex::Reply& reply) {
        answered.set(main.isCurrent() ? reply.value() : "off main");
    });
    EXPECT_EQ(answered.wait(), R"({"reply":"ok"})");

    // A 401 in the output turns into the signed-out reply, and its error text is checked.
    fake.play("say", "401", 1);
    Awaited<std::string> failed;
    bridge.ask("prompt", "{}", std::nullopt, Codex::Depth::quick,
               [&](const Codex::Reply& reply) { failed.set(reply.errorText()); });
    EXPECT_EQ(failed.wait(), "Codex is signed out of ChatGPT.");
}

TEST_F(CodexAskTest, GoingAwayEndsTheAgentAndDropsTheReply) {
    fake.play("hang");
    Codex& bridge = codex();
    std::atomic<bool> replied{false};
    bridge.ask("prompt", "{}", std::nullopt, Codex::Depth::quick, [&](const Codex::Reply&) { replied = true; });
    const pid_t pid = fake.pid("pid");
    ASSERT_GT(pid, 0);
    // Resetting the fixture's bridge (this->bridge, not the local reference) must end and reap the
    // hanging agent and remove its folder before the reset returns.
    this->bridge.reset();
    EXPECT_TRUE(test::reaped(pid)) << "ended and reaped by the time the bridge is gone";
    EXPECT_THAT(test::namesIn(temporary.path()), IsEmpty());
    // A reply posted before the end would already be queued ahead of this.
    Awaited<bool> drained;
    // Waiting for a marker posted on main lets any reply queued earlier run first; replied staying
    // false shows that none was queued.
    main.post([&] { drained.set(true); });
    EXPECT_EQ(drained.wait(), true);
    EXPECT_FALSE(replied.load());
}

} // namespace
} // namespace ostrel
