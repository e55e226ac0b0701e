// `ostrel-dev model-server` (the scripted stand-in for a local model server) and `ostrel-dev model
// status` (the real role's probe) against it.

#include "core/foundation/Json.hpp"
#include "platform/HttpClient.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/RunProgram.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"

#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The model server started on a script, owned by pid: stopped with SIGTERM and reaped within a
// deadline when the test is done with it.
class ScriptedServer {
public:
    // Blocks until the server's first stdout line, which must be a JSON object holding its port.
    // If no line comes, port_ stays 0 and baseUrl points at port 0.
    ScriptedServer(const test::TempDir& folder, const std::string& script)
        : program_(OSTREL_DEV_PATH, {"model-server", "--script", folder.write("script.json", script)}) {
        const auto first = program_.readLine();
        if (!first) {
            ADD_FAILURE() << "the model server printed no port";
            return;
        }
        port_ = json::parse(*first).at("port").get<int>();
    }

    // Always the loopback address, on the port the server printed.
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The next request line the server printed.
    json::Value nextRequest() {
        // Reads one line for each request the server handled, in the order it handled them.
        const auto line = program_.readLine();
        if (!line) {
            ADD_FAILURE() << "no request line";
            return json::Value::object();
        }
        return json::parse(*line);
    }

    // Stops it and returns its exit status and whatever it printed after the lines read.
    test::StartedProgram::Result stop() {
        // The tests expect status 0 after this, so a SIGTERM must count as a normal stop for the
        // model server.
        program_.signal(SIGTERM);
        return program_.finish();
    }

private:
    test::StartedProgram program_;
    int port_ = 0;
};

HttpResponse send(const std::string& method, const std::string& url, const std::string& body = {}) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.body = body;
    // The timeout comes from testDeadlineSeconds with 20 s as its base. Transport failures reach
    // callers as HttpError exceptions, which MisbehavesAsScripted catches.
    request.timeout = test::testDeadlineSeconds(std::chrono::seconds(20));
    return HttpClient().send(request);
}

TEST(ModelServerCommandTest, AnswersEachRouteInScriptOrderAndPrintsEachRequest) {
    test::TempDir folder;
    // The tags route holds one reply and chat holds five; each route uses up its own list in
    // order.
    ScriptedServer server(folder, R"({
        "tags": [{"body": {"models": [{"name": "tiny"}]}}],
        "chat": [
            {"body": {"done": true, "message": {"content": "hi"}}},
            {"status": 500, "body": "model crashed"},
            {"stream": [{"done": false}, {"done": true}]},
            {"oversized": 4096},
            {"delay": 0.05, "body": "late"}
        ]})");
    struct Case {
        const char* name;
        std::string method;
        std::string path;
        int status;
        std::optional<std::string> body; // nothing: a finished answer of `size` bytes
        std::size_t size;
    };
    // Each case takes the next reply for its route. The seventh request, after all five chat
    // replies are used, gets 503 with an error body.
    const Case cases[] = {
        {"the model list", "GET", "/api/tags", 200, R"({"models":[{"name":"tiny"}]})", 0},
        {"a JSON body", "POST", "/api/chat", 200, R"({"done":true,"message":{"content":"hi"}})", 0},
        {"a status and text", "POST", "/api/chat", 500, "model crashed", 0},
        {"a stream", "POST", "/api/chat", 200, "{\"done\":false}\n{\"done\":true}\n", 0},
        {"oversized", "POST", "/api/chat", 200, std::nullopt, 4096},
        {"a delay", "POST", "/api/chat", 200, "late", 0},
        {"used up", "POST", "/api/chat", 503, R"({"error":"no scripted reply left"})", 0},
    };
    int index = 0;
    for (const auto& [name, method, path, status, body, size] : cases) {
        SCOPED_TRACE(name);
        // POST bodies are numbered {"n":0} to {"n":5}, counting POSTs only, so each printed
        // request matches its case. A GET sends an empty body and is printed with "" as well.
        const std::string sent = method == "GET" ? "" : R"({"n":)" + std::to_string(index++) + "}";

        const HttpResponse response = send(method, server.baseUrl() + path, sent);

        EXPECT_EQ(response.status, status);
        if (body) {
            EXPECT_EQ(response.body, *body);
        } else {
            // The oversized reply is checked only by length, exactly 4096 bytes, and by parsing to
            // an object with done true.
            EXPECT_EQ(response.body.size(), size);
            EXPECT_EQ(json::parse(response.body).at("done"), true);
        }
        json::Value expected = json::Value::object();
        expected["method"] = method;
        expected["path"] = path;
        expected["body"] = sent;
        // The printed request has exactly three keys, method, path and body, with the body as the
        // raw text sent.
        EXPECT_EQ(server.nextRequest(), expected);
    }

    // Only the exit status is checked; whatever the server printed after the lines already read is
    // ignored.
    const auto result = server.stop();
    EXPECT_EQ(result.status, 0) << result.err;
}

TEST(ModelServerCommandTest, MisbehavesAsScripted) {
    test::TempDir folder;
    // The first chat reply closes the connection and the second sends only part of its body.
    ScriptedServer server(folder, R"({"chat": [{"close": true}, {"partial": true, "body": {"done": true}}]})");

    // The expected kinds follow the script's order: failed for the closed connection, then partial
    // for the cut-off answer.
    for (const HttpError::Kind kind : {HttpError::Kind::failed, HttpError::Kind::partial}) {
        try {
            send("POST", server.baseUrl() + "/api/chat", "{}");
            // Reached only if send returned instead of throwing.
            ADD_FAILURE() << "answered";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), kind) << error.what();
        }
    }

    EXPECT_EQ(server.stop().status, 0);
}

TEST(ModelServerCommandTest, RefusesAMalformedScript) {
    test::TempDir folder;
    // The scripts cover text that is not JSON, a top-level array, tags that are not a list, an
    // unknown route name, a status given as a string, a negative delay, a numeric close, and an
    // unknown key.
    const std::string cases[] = {
        "not json",
        "[]",
        R"({"tags": {}})",
        R"({"chats": []})",
        R"({"chat": [{"status": "200"}]})",
        R"({"chat": [{"delay": -1}]})",
        R"({"chat": [{"close": 1}]})",
        R"({"chat": [{"options": {}}]})",
    };
    for (const std::string& script : cases) {
        SCOPED_TRACE(script);
        const auto result =
            test::runProgram(OSTREL_DEV_PATH, {"model-server", "--script", folder.write("bad.json", script)});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // find rather than a starts-with test: the prefix may appear anywhere in stderr.
        EXPECT_NE(result.err.find("ostrel-dev model-server: "), std::string::npos) << result.err;
    }
}

TEST(ModelStatusCommandTest, ReportsEachStateWithItsSentences) {
    struct Case {
        const char* name;
        std::optional<std::string> tags;     // the fake's reply; nothing: no server there
        std::optional<std::string> endpoint; // nothing: the fake
        std::optional<std::string> model;
        std::string expected;                // the state and the describe card's sentence
        std::string server;                  // the Settings row's sentence; AT stands for where it is
        std::string models;                  // the names it lists, as JSON
    };
    // Expected reason and state pairs, encoded compactly with reason before state, matching
    // json::encode of the two-key object built below.
    const std::string available = R"({"reason":"","state":"available"})";
    const std::string notEnabled =
        R"({"reason":"Turn on the on-device model in Ostrel's Settings, General, to use this.","state":"notEnabled"})";
    const std::string notReady =
        R"({"reason":"The on-device model is still downloading. Try again in a while.","state":"notReady"})";
    const std::string notAnswering =
        R"({"reason":"The on-device model isn't answering. Try again in a moment.","state":"notAnswering"})";
    const std::string other = R"({"reason":"The on-device model isn't available right now.","state":"other"})";
    const Case cases[] = {
        {"our model listed", R"({"body": {"models": [{"name": "big"}, {"name": "tiny:latest"}]}})", std::nullopt,
         "tiny", available, "Ostrel uses tiny on the model server at AT.", R"(["big","tiny:latest"])"},
        {"our model missing", R"({"body": {"models": [{"name": "big"}]}})", std::nullopt, "tiny", notReady,
         "The model server at AT doesn't have tiny. Pick one it has.", R"(["big"])"},
        {"an error status", R"({"status": 500})", std::nullopt, "tiny", other,
         "Something answers at AT, but not as a model server.", "null"},
        {"a reply of another shape", R"({"body": [1, 2]})", std::nullopt, "tiny", other,
         "Something answers at AT, but not as a model server.", "null"},
        // The server is asked all the same: its models are what a student picks from.
        {"no model named", R"({"body": {"models": [{"name": "big"}]}})", std::nullopt, std::nullopt, notEnabled,
         "The model server at AT is running. Pick the model Ostrel uses.", R"(["big"])"},
        {"a server without models", R"({"body": {"models": []}})", std::nullopt, "tiny", notReady,
         "The model server at AT has no models yet. Download one with it, then pick it here.", "[]"},
        {"nobody listening", std::nullopt, std::nullopt, "tiny", notEnabled,
         "No model server answers at AT. Start one, and its models show here.", "null"},
        // It takes the request and says nothing for longer than a probe waits.
        {"a server that hangs", R"({"delay": 600, "body": {"models": []}})", std::nullopt, "tiny", notAnswering,
         "The model server at AT isn't answering. Try again in a moment.", "null"},
        {"an endpoint off this machine", R"({"body": {"models": []}})", "http://192.0.2.1:11434", "tiny", other,
         "Ostrel only uses a model server on this computer, and the address set isn't one.", "null"},
    };
    for (const auto& [name, tags, endpoint, model, expected, server, models] : cases) {
        SCOPED_TRACE(name);
        test::TempDir folder;
        std::unique_ptr<ScriptedServer> fake;
        std::string base;
        // With a tags reply, the fake answers that single reply. Without one, a FakeHttpServer is
        // started only to take a port and then stopped, so nothing listens at that address.
        if (tags) {
            fake = std::make_unique<ScriptedServer>(folder, R"({"tags": [)" + *tags + "]}");
            base = fake->baseUrl();
        } else {
            test::FakeHttpServer gone;
            base = gone.baseUrl();
            gone.stop();
        }
        {
            // The block ends settings before the command reads the same config folder.
            Settings settings(folder / "config");
            // A case's own endpoint overrides the fake's address; otherwise the probe goes to the
            // fake or to the dead port.
            settings.set(settingsKeys::languageModelEndpoint, endpoint.value_or(base));
            if (model) {
                settings.set(settingsKeys::languageModelName, *model);
            }
        }

        const auto result = test::runProgram(OSTREL_DEV_PATH, {"model", "status", "--config", (folder / "config").string()});

        EXPECT_EQ(result.status, 0) << result.err;
        // The output must end with a newline; its last character is checked before parsing.
        ASSERT_EQ(result.out.back(), '\n');
        const json::Value printed = json::parse(result.out);
        json::Value state = json::Value::object();
        state["reason"] = printed.at("reason");
        state["state"] = printed.at("state");
        // Reason and state are compared as encoded text, so escaping and key order count.
        EXPECT_EQ(json::encode(state), expected);
        std::string sentence = server;
        const std::string at = base.substr(std::string("http://").size());
        if (const auto place = sentence.find("AT"); place != std::string::npos) sentence.replace(place, 2, at);
        EXPECT_EQ(printed.at("server"), sentence);
        EXPECT_EQ(printed.at("models"), json::parse(models));
        // Exactly four keys: reason, state, server and models.
        EXPECT_EQ(printed.size(), 4u);
        // No request lines are read in this test, so any output left at stop is the fake's record
        // of a probe. The fake must be contacted exactly when it is the endpoint, and never when
        // another endpoint is set.
        if (fake) {
            const auto stopped = fake->stop();
            const bool contacted = !stopped.out.empty();
            EXPECT_EQ(contacted, !endpoint.has_value()) << stopped.out;
        }
    }
}

TEST(ModelStatusCommandTest, WithoutPreferencesTheModelIsNotEnabled) {
    test::TempDir folder;

    // The config folder none does not exist, so the command runs with no preferences at all.
    const auto result = test::runProgram(OSTREL_DEV_PATH, {"model", "status", "--config", (folder / "none").string()});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(json::parse(result.out).at("state"), "notEnabled");
    // Reading the status must not create the config folder it was pointed at.
    EXPECT_FALSE(std::filesystem::exists(folder / "none")); // reading never creates the folder
}

} // namespace
} // namespace ostrel
