// The bridge over the real Codex command-line agent (the npm package, installed by
// scripts/install-codex.sh and named by OSTREL_TEST_CODEX), in a scratch home where a user's own
// npm install would put it, against our fake model service on 127.0.0.1: the status before and
// after an API-key sign-in, requests whose answers become plans, the hand-off, the retry with the
// agent's own model and a refused key. The real agent accepting the bridge's arguments is what
// these show beyond the fake agent's tests. Skipped when the agent is not installed.

#include "CodexFixture.hpp"
#include "app/assistant/Codex.hpp"
#include "core/assistant/NuvoAsk.hpp"
#include "core/assistant/NuvoContext.hpp"
#include "core/assistant/NuvoPlan.hpp"
#include "core/foundation/Json.hpp"
#include "platform/BrokenPipes.hpp"
#include "platform/Clock.hpp"
#include "platform/ThreadExecutor.hpp"
#include "support/FakeModelEndpoint.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::FakeModelEndpoint;

const std::string apiKey = "sk-ostrel-test-key";

// The parts of the user's turn in a model request: its texts and how many images came with it.
struct UserTurn {
    std::vector<std::string> texts;
    int images = 0;
};

UserTurn lastUserTurn(const json::Value& body) {
    UserTurn turn;
    for (const json::Value& item : body.at("input")) {
        if (item.value("role", "") != "user") {
            continue;
        }
        turn = {};
        for (const json::Value& part : item.at("content")) {
            if (part.value("type", "") == "input_text") {
                turn.texts.push_back(part.value("text", ""));
            } else if (part.value("type", "") == "input_image") {
                ++turn.images;
            }
        }
    }
    return turn;
}

// A context with one installed browser, enough for an answer that opens it and a page.
NuvoContext biologyContext(bool screenshot) {
    NuvoContext context;
    context.now = "Monday 14 September, 08:55";
    context.frontApp = "Files";
    context.openApps = {{"Files", "org.gnome.Nautilus", std::string("Biology"), false}};
    context.events = {{"Biology", "09:00 to 10:30"}};
    context.installedApps = {"org.mozilla.firefox", "org.gnome.Nautilus"};
    context.screenshotAttached = screenshot;
    return context;
}

// One action of an answer, every field the schema requires present.
json::Value action(const char* kind, const char* app, const char* url) {
    return {{"kind", kind},    {"app", app},    {"url", url}, {"path", ""},
            {"placement", ""}, {"routine", ""}, {"name", ""}, {"items", json::Value::array()}};
}

// An answer that follows the schema: open the browser and the course page, with a reply to trim.
const std::string biologyAnswer = json::Value{
    {"reply", "  Biology starts at nine — I opened your course page.  "},
    {"actions", json::Value::array({action("open_app", "org.mozilla.firefox", ""),
                                    action("open_page", "", "https://learn.example.edu/biology")})},
    {"handoff", ""},
    {"suggestions",
     json::Value::array()}}.dump();

// A real (tiny) JPEG, since the agent reads and sends the image it is given.
void writeScreenshot(const fs::path& file) {
    static const unsigned char jpeg[] = {
        0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00,
        0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x08, 0x06, 0x06, 0x07, 0x06, 0x05, 0x08, 0x07, 0x07,
        0x07, 0x09, 0x09, 0x08, 0x0A, 0x0C, 0x14, 0x0D, 0x0C, 0x0B, 0x0B, 0x0C, 0x19, 0x12, 0x13, 0x0F, 0x14,
        0x1D, 0x1A, 0x1F, 0x1E, 0x1D, 0x1A, 0x1C, 0x1C, 0x20, 0x24, 0x2E, 0x27, 0x20, 0x22, 0x2C, 0x23, 0x1C,
        0x1C, 0x28, 0x37, 0x29, 0x2C, 0x30, 0x31, 0x34, 0x34, 0x34, 0x1F, 0x27, 0x39, 0x3D, 0x38, 0x32, 0x3C,
        0x2E, 0x33, 0x34, 0x32, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00,
        0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00,
        0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x2A, 0x9F, 0xFF, 0xD9};
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), sizeof jpeg);
}

class CodexRealAgentTest : public ::testing::Test {
protected:
    // As the application does first thing: a child that stops reading must not end us.
    static void SetUpTestSuite() { ignoreBrokenPipes(); }

    void SetUp() override {
        const char* installed = std::getenv("OSTREL_TEST_CODEX");
        if (installed == nullptr || *installed == '\0' || ::access(installed, X_OK) != 0) {
            GTEST_SKIP() << "OSTREL_TEST_CODEX names no Codex executable (scripts/test.sh installs the agent "
                            "with scripts/install-codex.sh and sets it)";
        }
        // Where `npm install --prefix ~/.local` would link it: the first place the bridge looks.
        fs::create_directories(home() / ".local/bin");
        fs::create_symlink(installed, home() / ".local/bin/codex");
        fs::create_directories(temporary());
        endpoint_.emplace(scratch_.path());

        Codex::Setup setup;
        // The bridge's stand-in for this process's environment: the scratch home and temporary
        // folder, the PATH the agent's launcher finds node in, and the fake model service. No key
        // or home of the user's reaches the agent.
        const char* path = std::getenv("PATH");
        std::map<std::string, std::string> environment = {{"HOME", home().string()},
                                                          {"TMPDIR", temporary().string()},
                                                          {"PATH", path != nullptr ? path : "/usr/bin:/bin"},
                                                          {"LANG", "C.UTF-8"}};
        for (const auto& [name, value] : endpoint_->agentEnvironment()) {
            environment.insert_or_assign(name, value);
        }
        setup.environment = std::move(environment);
        const double bound = test::testDeadlineSeconds(std::chrono::seconds(90));
        setup.limits = {bound, bound, bound, bound, bound, 2, 2};
        codex_ = std::make_unique<Codex>(main_, setup);
    }

    void TearDown() override {
        codex_.reset();
        if (endpoint_) {
            endpoint_->stop();
        }
    }

    fs::path home() const { return scratch_ / "home"; }
    fs::path temporary() const { return scratch_ / "tmp"; }
    Codex& codex() { return *codex_; }
    FakeModelEndpoint& endpoint() { return *endpoint_; }

    // `codex login --with-api-key` with the key on standard input, run as the bridge runs the
    // agent: its executable and its children's environment.
    void signInWithApiKey() {
        const auto executable = codex().executable();
        ASSERT_TRUE(executable);
        test::StartedProgram login(executable->string(), {"login", "--with-api-key"},
                                   codex().childEnvironment(), apiKey);
        const auto result = login.finish(std::chrono::seconds(60));
        ASSERT_EQ(result.status, 0) << result.out << result.err;
    }

    // The bridge's request; the failure when it gives none.
    struct Outcome {
        std::optional<std::string> answer;
        std::optional<CodexFailure> failure;
    };
    Outcome ask(const std::string& prompt, Codex::Depth depth,
                const std::optional<fs::path>& screenshot = std::nullopt) {
        try {
            return {codex().ask(prompt, NuvoAsk::schema(), screenshot, depth), std::nullopt};
        } catch (const CodexFailure& failure) {
            return {std::nullopt, failure};
        }
    }

    test::TempDir scratch_;
    SystemClock clock_;
    ThreadExecutor main_{"codex-real-test", clock_};
    std::optional<FakeModelEndpoint> endpoint_;
    std::unique_ptr<Codex> codex_;
};

TEST_F(CodexRealAgentTest, StatusIsSignedOutBeforeAnApiKeyLoginAndReadyAfter) {
    EXPECT_EQ(codex().status(), Codex::Status::signedOut);

    signInWithApiKey();

    EXPECT_EQ(codex().status(), Codex::Status::ready);
    // The key went to the scratch home, the only home the agent was given.
    EXPECT_TRUE(fs::exists(home() / ".codex" / "auth.json"));
}

struct AskCase {
    const char* name;
    Codex::Depth depth;
    const char* model;
    const char* effort;
    bool screenshot;
};

void PrintTo(const AskCase& params, std::ostream* out) {
    *out << params.name << ": " << params.model << " at " << params.effort
         << (params.screenshot ? " with a screenshot" : "");
}

class CodexRealAgentAskTest : public CodexRealAgentTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(CodexRealAgentAskTest, TheAgentsAnswerFileBecomesAPlan) {
    const AskCase& params = GetParam();
    signInWithApiKey();
    endpoint().answerWith(biologyAnswer);
    std::optional<fs::path> screenshot;
    if (params.screenshot) {
        screenshot = scratch_ / "screen.jpg";
        writeScreenshot(*screenshot);
    }
    const NuvoContext context = biologyContext(params.screenshot);
    const std::string prompt = NuvoAsk::prompt("Get me ready for Biology", context, {});

    const Outcome outcome = ask(prompt, params.depth, screenshot);

    ASSERT_TRUE(outcome.answer) << outcome.failure->what();
    EXPECT_EQ(*outcome.answer, biologyAnswer);
    const NuvoAsk::Plan plan =
        NuvoAsk::plan(*outcome.answer, {"org.mozilla.firefox", "org.gnome.Nautilus"}, {});
    EXPECT_EQ(plan.reply, "Biology starts at nine — I opened your course page.");
    ASSERT_TRUE(plan.setup);
    EXPECT_EQ(plan.setup->items, (std::vector<Item>{*Item::app("org.mozilla.firefox"),
                                                    *Item::page("https://learn.example.edu/biology")}));
    EXPECT_TRUE(plan.dropped.empty());

    // What reached the model: the depth's model and effort, the answer schema, the whole prompt
    // as the user's turn and the screenshot as its one image.
    const auto requests = endpoint().modelRequests();
    ASSERT_EQ(requests.size(), 1u);
    const json::Value body = json::parse(requests[0].body);
    EXPECT_EQ(body.at("model"), params.model);
    EXPECT_EQ(body.at("reasoning").at("effort"), params.effort);
    EXPECT_EQ(body.at("text").at("format").at("schema"), json::parse(NuvoAsk::schema()));
    const UserTurn turn = lastUserTurn(body);
    ASSERT_FALSE(turn.texts.empty());
    EXPECT_EQ(turn.texts.back(), prompt);
    EXPECT_EQ(turn.images, params.screenshot ? 1 : 0);
    for (const std::string& text : turn.texts) {
        EXPECT_EQ(text.find("could not read"), std::string::npos) << text;
    }
    // The request folder is gone.
    EXPECT_TRUE(test::namesIn(temporary()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Depths, CodexRealAgentAskTest,
    ::testing::Values(AskCase{"quick", Codex::Depth::quick, "gpt-6-sol", "low", false},
                      AskCase{"balancedWithScreenshot", Codex::Depth::balanced, "gpt-6-sol", "medium", true},
                      AskCase{"deep", Codex::Depth::deep, "gpt-6-astra", "medium", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CodexRealAgentTest, TheModelIsAskedOverHttpsWithTheKeyAfterItsWebSocketIsRefused) {
    signInWithApiKey();
    endpoint().answerWith(biologyAnswer);

    const Outcome outcome = ask("Hello", Codex::Depth::quick);

    EXPECT_EQ(outcome.answer, biologyAnswer);
    bool refusedUpgrade = false;
    for (const auto& [host, request] : endpoint().requests()) {
        refusedUpgrade = refusedUpgrade || (host == FakeModelEndpoint::modelHost &&
                                            request.header("Upgrade").value_or("") == "websocket");
    }
    EXPECT_TRUE(refusedUpgrade);
    ASSERT_EQ(endpoint().modelRequests().size(), 1u);
    EXPECT_EQ(endpoint().modelRequests()[0].header("Authorization"), "Bearer " + apiKey);
}

TEST_F(CodexRealAgentTest, AModelTheServiceRefusesIsAskedAgainWithTheAgentsOwnModel) {
    signInWithApiKey();
    endpoint().answerWith(biologyAnswer);
    endpoint().refuseWith(400,
                          R"({"error":{"message":"The model `gpt-6-astra` does not exist or you do not have )"
                          R"(access to it.","type":"invalid_request_error","code":"model_not_found"}})",
                          "gpt-6-astra");

    const Outcome outcome = ask("Hello", Codex::Depth::deep);

    EXPECT_EQ(outcome.answer, biologyAnswer) << (outcome.failure ? outcome.failure->what() : "");
    const auto requests = endpoint().modelRequests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(json::parse(requests.front().body).at("model"), "gpt-6-astra");
    EXPECT_NE(json::parse(requests.back().body).at("model"), "gpt-6-astra");
    EXPECT_TRUE(test::namesIn(temporary()).empty());
}

TEST_F(CodexRealAgentTest, ARefusedKeyIsSignedOut) {
    signInWithApiKey();
    endpoint().refuseWith(401,
                          R"({"error":{"message":"Incorrect API key provided","code":"invalid_api_key"}})");

    const Outcome outcome = ask("Hello", Codex::Depth::quick);

    ASSERT_TRUE(outcome.failure) << *outcome.answer;
    EXPECT_EQ(*outcome.failure, CodexFailure::signedOut());
    EXPECT_FALSE(endpoint().modelRequests().empty());
    EXPECT_TRUE(test::namesIn(temporary()).empty());
}

TEST_F(CodexRealAgentTest, TheHandOffReturnsTheAgentsMessageFromItsEventStream) {
    signInWithApiKey();
    endpoint().answerWith("  I opened your Biology notes in Files.\n");
    const std::string prompt =
        NuvoAsk::handoffPrompt("Open the Biology folder in Files.", "open my biology notes");
    Codex::Handoff running;
    std::vector<std::string> steps;

    const std::string said =
        codex().handOff(prompt, running, [&](const std::string& step) { steps.push_back(step); });

    EXPECT_EQ(said, "I opened your Biology notes in Files.");
    EXPECT_EQ(steps, std::vector<std::string>{"I opened your Biology notes in Files."});
    ASSERT_EQ(endpoint().modelRequests().size(), 1u);
    EXPECT_EQ(lastUserTurn(json::parse(endpoint().modelRequests()[0].body)).texts.back(), prompt);
    EXPECT_TRUE(test::namesIn(temporary()).empty());
}

TEST_F(CodexRealAgentTest, ASplitImagePairWouldTakeTheInputMarkerForASecondImage) {
    // Why the bridge passes the screenshot as the one argument "--image=PATH": "-i" takes every
    // value up to the next option, so "-i PATH -" reads "-" as a second image rather than as "the
    // prompt is on standard input".
    signInWithApiKey();
    endpoint().answerWith(biologyAnswer);
    const fs::path screenshot = scratch_ / "screen.jpg";
    writeScreenshot(screenshot);
    const fs::path folder = scratch_ / "work";
    fs::create_directories(folder);

    test::StartedProgram agent(codex().executable()->string(),
                               {"exec", "--ephemeral", "--skip-git-repo-check", "--ignore-user-config", "-C",
                                folder.string(), "-i", screenshot.string(), "-"},
                               codex().childEnvironment(), "Hello");
    agent.finish(std::chrono::seconds(60));

    ASSERT_EQ(endpoint().modelRequests().size(), 1u);
    const UserTurn turn = lastUserTurn(json::parse(endpoint().modelRequests()[0].body));
    bool complained = false;
    for (const std::string& text : turn.texts) {
        complained = complained || text.find("could not read the local image at `-`") != std::string::npos;
    }
    EXPECT_TRUE(complained);
}

} // namespace
} // namespace ostrel
