// The real Codex command-line agent (the npm package, installed by scripts/install-codex.sh and
// named by OSTREL_TEST_CODEX) driven with the arguments and environment the assistant's bridge
// gives it, in a scratch home, against our fake model endpoint on 127.0.0.1: signing in with an
// API key, one request whose answer file holds the model's answer, the hand-off's event stream,
// and a refused key. Skipped when the agent is not installed.

#include "core/foundation/Json.hpp"
#include "support/FakeModelEndpoint.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::FakeModelEndpoint;
using test::StartedProgram;

constexpr auto agentLimit = std::chrono::seconds(90);

const std::string schemaText =
    R"({"type":"object","properties":{"reply":{"type":"string"}},"required":["reply"],"additionalProperties":false})";

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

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

// The depths of a request as the bridge passes them: model and reasoning effort.
struct Depth {
    const char* name;
    const char* model;
    const char* effort;
};
constexpr Depth quick{"quick", "gpt-6-sol", "low"};
constexpr Depth balanced{"balanced", "gpt-6-sol", "medium"};
constexpr Depth deep{"deep", "gpt-6-astra", "medium"};

class CodexRealAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* installed = std::getenv("OSTREL_TEST_CODEX");
        if (installed == nullptr || *installed == '\0' || ::access(installed, X_OK) != 0) {
            GTEST_SKIP() << "OSTREL_TEST_CODEX names no Codex executable (scripts/test.sh installs the agent "
                            "with scripts/install-codex.sh and sets it)";
        }
        codex_ = installed;
        fs::create_directories(home());
        endpoint_.emplace(scratch_.path());
    }

    fs::path home() const { return scratch_ / "home"; }
    FakeModelEndpoint& endpoint() { return *endpoint_; }

    // The bridge's child environment: the home's and the usual program folders ahead of the
    // inherited PATH, and the endpoint's proxy and certificate authority. Nothing else of this
    // process's environment reaches the agent, so no key or home of the user's can.
    std::vector<std::string> environment() const {
        const char* inherited = std::getenv("PATH");
        std::vector<std::string> entries = {
            "HOME=" + home().string(),
            "PATH=" + (home() / ".local/bin").string() + ":/usr/local/bin:/usr/bin:/bin:" +
                (inherited != nullptr ? inherited : ""),
            "LANG=C.UTF-8",
        };
        for (const auto& [name, value] : endpoint_->agentEnvironment()) {
            entries.push_back(name + "=" + value);
        }
        return entries;
    }

    StartedProgram::Result run(const std::vector<std::string>& arguments, const std::string& input = {}) {
        StartedProgram agent(codex_, arguments, environment(), input);
        return agent.finish(agentLimit);
    }

    void signIn() {
        const auto login = run({"login", "--with-api-key"}, "sk-ostrel-test-key");
        ASSERT_EQ(login.status, 0) << login.out << login.err;
    }

    // The request folder with its schema, as the bridge lays it out.
    fs::path requestFolder() {
        const fs::path folder = scratch_ / "ostrel-nuvo-request";
        fs::create_directories(folder);
        std::ofstream(folder / "schema.json", std::ios::binary) << schemaText;
        return folder;
    }

    // The bridge's request: read-only, without the user's configuration and rules, the answer
    // constrained to the schema and written to answer.json; withModel false is its second attempt.
    static std::vector<std::string> askArguments(const fs::path& folder, const Depth& depth,
                                                 const std::optional<fs::path>& screenshot, bool withModel = true) {
        std::vector<std::string> arguments = {"exec", "--ephemeral", "--skip-git-repo-check", "--ignore-user-config",
                                              "--ignore-rules", "--sandbox", "read-only", "--color", "never",
                                              "-C", folder.string(), "--output-schema", (folder / "schema.json").string(),
                                              "-o", (folder / "answer.json").string(), "-c",
                                              std::string("model_reasoning_effort=\"") + depth.effort + "\""};
        if (withModel) {
            arguments.insert(arguments.end(), {"-m", depth.model});
        }
        if (screenshot) {
            arguments.push_back("--image=" + screenshot->string());
        }
        arguments.push_back("-");
        return arguments;
    }

    // A real (tiny) JPEG, since the agent reads and sends the image it is given.
    fs::path screenshot() const {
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
        const fs::path file = scratch_ / "screen.jpg";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), sizeof jpeg);
        return file;
    }

    test::TempDir scratch_;
    std::string codex_;
    std::optional<FakeModelEndpoint> endpoint_;
};

TEST_F(CodexRealAgentTest, StatusSaysNotLoggedInBeforeAnApiKeyLoginAndConfiguredAfter) {
    // The bridge reads "not logged in" as signed out, and "api key configured" with exit 0 as ready.
    const auto before = run({"login", "status"});
    EXPECT_NE(before.status, 0);
    EXPECT_NE(lowered(before.out + before.err).find("not logged in"), std::string::npos) << before.out << before.err;

    signIn();

    const auto after = run({"login", "status"});
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    const std::string said = lowered(after.out + after.err);
    EXPECT_NE(said.find("api key configured"), std::string::npos) << said;
    EXPECT_EQ(said.find("not logged in"), std::string::npos) << said;
    // The key went to the scratch home, the only home the agent was given.
    EXPECT_TRUE(fs::exists(home() / ".codex" / "auth.json"));
}

struct AskCase {
    Depth depth;
    bool screenshot;
    bool withModel;
};

void PrintTo(const AskCase& params, std::ostream* out) {
    *out << params.depth.name << (params.screenshot ? " with a screenshot" : "")
         << (params.withModel ? "" : " without a model");
}

class CodexRealAgentAskTest : public CodexRealAgentTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(CodexRealAgentAskTest, TheAnswerFileHoldsTheModelsAnswerToThePromptAndSchemaSent) {
    const AskCase& params = GetParam();
    signIn();
    const std::string answer = R"({"reply":"Your Biology setup is ready — à demain"})";
    endpoint().answerWith(answer);
    const fs::path folder = requestFolder();
    const std::optional<fs::path> shot = params.screenshot ? std::optional(screenshot()) : std::nullopt;
    const std::string prompt = "What should I open for Biology?\nSecond line of the prompt.";

    const auto result = run(askArguments(folder, params.depth, shot, params.withModel), prompt);

    EXPECT_EQ(readFile(folder / "answer.json"), answer) << result.out << result.err;
    const auto requests = endpoint().modelRequests();
    ASSERT_EQ(requests.size(), 1u) << result.err;
    const json::Value body = json::parse(requests[0].body);
    if (params.withModel) {
        EXPECT_EQ(body.at("model"), params.depth.model);
    } else {
        // The second attempt leaves the model to the agent.
        EXPECT_NE(body.at("model").get<std::string>().rfind("gpt-6-", 0), 0u) << body.at("model");
    }
    EXPECT_EQ(body.at("reasoning").at("effort"), params.depth.effort);
    EXPECT_EQ(body.at("text").at("format").at("schema"), json::parse(schemaText));
    const UserTurn turn = lastUserTurn(body);
    EXPECT_EQ(turn.images, params.screenshot ? 1 : 0);
    ASSERT_FALSE(turn.texts.empty());
    // The whole prompt arrives as it was written to standard input, and no text says an image
    // could not be read.
    EXPECT_EQ(turn.texts.back(), prompt);
    for (const std::string& text : turn.texts) {
        EXPECT_EQ(text.find("could not read"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, CodexRealAgentAskTest,
                         ::testing::Values(AskCase{quick, false, true}, AskCase{balanced, true, true},
                                           AskCase{deep, false, true}, AskCase{quick, true, false}),
                         [](const auto& info) {
                             return std::string(info.param.depth.name) + (info.param.screenshot ? "WithScreenshot" : "") +
                                    (info.param.withModel ? "" : "WithoutModel");
                         });

TEST_F(CodexRealAgentTest, TheModelIsAskedOverHttpsAfterItsWebSocketIsRefused) {
    signIn();
    endpoint().answerWith(R"({"reply":"ok"})");
    const fs::path folder = requestFolder();
    run(askArguments(folder, quick, std::nullopt), "Hello");

    bool refusedUpgrade = false;
    for (const auto& [host, request] : endpoint().requests()) {
        if (host == FakeModelEndpoint::modelHost && request.header("Upgrade").value_or("") == "websocket") {
            refusedUpgrade = true;
        }
    }
    EXPECT_TRUE(refusedUpgrade);
    ASSERT_EQ(endpoint().modelRequests().size(), 1u);
    EXPECT_EQ(endpoint().modelRequests()[0].header("Authorization"), "Bearer sk-ostrel-test-key");
    EXPECT_EQ(readFile(folder / "answer.json"), R"({"reply":"ok"})");
}

TEST_F(CodexRealAgentTest, ASplitImagePairWouldTakeTheInputMarkerForASecondImage) {
    // Why the bridge passes the screenshot as one "--image=PATH" argument: "-i" takes every value
    // up to the next option, so "-i PATH -" reads "-" as a second image, not as "the prompt is on
    // standard input".
    signIn();
    endpoint().answerWith(R"({"reply":"ok"})");
    const fs::path folder = requestFolder();
    std::vector<std::string> arguments = askArguments(folder, quick, std::nullopt);
    arguments.insert(arguments.end() - 1, {"-i", screenshot().string()});

    run(arguments, "Hello");

    ASSERT_EQ(endpoint().modelRequests().size(), 1u);
    const UserTurn turn = lastUserTurn(json::parse(endpoint().modelRequests()[0].body));
    bool complained = false;
    for (const std::string& text : turn.texts) {
        complained = complained || text.find("could not read the local image at `-`") != std::string::npos;
    }
    EXPECT_TRUE(complained);
}

TEST_F(CodexRealAgentTest, TheHandOffsEventStreamCarriesTheAgentsMessage) {
    signIn();
    endpoint().answerWith("  I opened your Biology notes.\n");
    const fs::path folder = scratch_ / "ostrel-handoff-task";
    fs::create_directories(folder);

    const auto result = run({"exec", "--ephemeral", "--skip-git-repo-check", "--json", "--color", "never", "-C",
                             folder.string(), "-"},
                            "Open my Biology notes.");

    std::vector<std::string> messages;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const json::Value event = json::parse(line); // every line of the stream is one JSON object
        if (event.value("type", "") == "item.completed" && event.at("item").value("type", "") == "agent_message") {
            messages.push_back(event.at("item").value("text", ""));
        }
    }
    ASSERT_EQ(messages.size(), 1u) << result.out << result.err;
    EXPECT_NE(messages[0].find("I opened your Biology notes."), std::string::npos) << messages[0];
}

TEST_F(CodexRealAgentTest, ARefusedKeyLeavesAnEmptyAnswerAndSays401) {
    // The bridge reads an empty answer with "401" in the output as signed out.
    signIn();
    endpoint().refuseWith(401, R"({"error":{"message":"Incorrect API key provided","code":"invalid_api_key"}})");
    const fs::path folder = requestFolder();

    const auto result = run(askArguments(folder, quick, std::nullopt), "Hello");

    EXPECT_EQ(readFile(folder / "answer.json"), "");
    EXPECT_NE((result.out + result.err).find("401"), std::string::npos) << result.out << result.err;
    EXPECT_FALSE(endpoint().modelRequests().empty());
}

} // namespace
} // namespace ostrel
