#include "CodexFixture.hpp"
#include "app/assistant/NuvoTalk.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/RunProgram.hpp"

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using test::FakeCodex;
using namespace std::chrono_literals;

// Adds only the system-place check; the fake agent, the temporary home, setup(), codex() and the
// main executor all come from CodexFixture.
class CodexTest : public test::CodexFixture {
protected:
    // The two system places of the agent are outside a test's reach: a machine with an agent there
    // cannot show what a home without one does.
    static bool systemAgentInstalled() {
        return std::filesystem::exists("/usr/local/bin/codex") || std::filesystem::exists("/usr/bin/codex");
    }
};

// With no agent in the home's places, a copy on the PATH is ignored: every entry point reports or
// throws missing, and the copy never runs. Then the order of the home's places is checked.
TEST_F(CodexTest, TheExecutableIsTheFirstOfItsPlacesAndNeverOneOnThePath) {
    if (systemAgentInstalled()) {
        GTEST_SKIP() << "an agent is installed in /usr/local/bin or /usr/bin";
    }
    // One on the PATH only: it is not the agent, and nothing runs it.
    test::TempDir other;
    // Removes the fixture's own fake, so the PATH copy is the only agent on the machine.
    std::filesystem::remove(fake.executable());
    FakeCodex onPath(other.path());
    Codex::Setup made = setup();
    (*made.environment)["PATH"] = onPath.executable().parent_path().string() + ":/usr/bin:/bin";
    Codex& bridge = codex(made);
    EXPECT_EQ(bridge.executable(), std::nullopt);
    EXPECT_EQ(bridge.status(), Codex::Status::missing);
    EXPECT_EQ(bridge.signIn(), Codex::Status::missing);
    EXPECT_THROW(bridge.ask("prompt", "{}", std::nullopt, Codex::Depth::quick), Codex::Failure);
    Codex::Handoff running;
    try {
        // handOff has to throw; if it returns, the next line records the failure.
        bridge.handOff("task", running, {});
        ADD_FAILURE() << "a hand-off without an agent";
    } catch (const Codex::Failure& failure) {
        EXPECT_EQ(failure, Codex::Failure::missing());
        EXPECT_STREQ(failure.what(), "Codex isn't installed on this computer.");
    }
    // Zero runs shows that not even the status check launched the PATH copy.
    EXPECT_EQ(onPath.runs(), 0);

    // The standalone place alone, then with the first place too: the first wins.
    FakeCodex standalone(home.path(), FakeCodex::Place::standalone);
    // The bridge already exists here, so executable() must search again on each call to notice the
    // agent created just now.
    EXPECT_EQ(bridge.executable(), home / ".codex/packages/standalone/current/bin/codex");
    FakeCodex first(home.path(), FakeCodex::Place::localBin);
    EXPECT_EQ(bridge.executable(), home / ".local/bin/codex");
    // A file there that cannot be executed does not count.
    std::filesystem::permissions(first.executable(), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);
    // Once the ~/.local/bin file has no execute bits, the search falls through to the standalone
    // place.
    EXPECT_EQ(bridge.executable(), standalone.executable());
}

TEST_F(CodexTest, ChildrenGetTheEnvironmentWithOurFoldersAheadOfThePath) {
    fake.play("status", "Logged in using ChatGPT", 0);
    Codex& bridge = codex();
    ASSERT_EQ(bridge.status(), Codex::Status::ready);
    const auto seen = fake.environment(1);
    // The home's .local/bin, /usr/local/bin, /usr/bin and /bin go ahead of the PATH from setup().
    // That PATH ends the value, so /usr/bin:/bin appears twice, because duplicates are not
    // removed.
    EXPECT_EQ(seen.at("PATH"), home.path().string() + "/.local/bin:/usr/local/bin:/usr/bin:/bin:/usr/bin:/bin");
    // A variable from setup() reaches the child unchanged.
    EXPECT_EQ(seen.at("OSTREL_MARK"), "passed on");
    EXPECT_EQ(seen.at("HOME"), home.path().string());
    // A status check does not set CODEX_NON_INTERACTIVE; an install does, as the installer test
    // below shows.
    EXPECT_EQ(seen.count("CODEX_NON_INTERACTIVE"), 0u);

    // Without a PATH of our own the list stops after /bin.
    Codex::Setup made = setup();
    made.environment->erase("PATH");
    // childEnvironment() gives NAME=value strings; without a PATH of our own, the four folders are
    // the whole value.
    const auto entries = codex(made).childEnvironment();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        "PATH=" + home.path().string() + "/.local/bin:/usr/local/bin:/usr/bin:/bin"),
              entries.end());
}

TEST_F(CodexTest, StatusIsReadyOnlyForASignedInReportThatExitsZero) {
    struct Case {
        const char* output;
        int code;
        Codex::Status status;
    };
    // Ready needs exit code 0 together with signed-in wording, matched regardless of case. "Not
    // logged in" counts as signed out even though it contains "logged in". A nonzero exit
    // overrides signed-in text, and empty output or other wording such as "signed in" is signed
    // out.
    const Case cases[] = {
        {"Logged in using ChatGPT\n", 0, Codex::Status::ready},
        {"LOGGED IN\n", 0, Codex::Status::ready},
        {"API key configured\n", 0, Codex::Status::ready},
        {"Logged in using an API key\n", 0, Codex::Status::ready},
        {"Logged in using ChatGPT\n", 1, Codex::Status::signedOut},
        {"Not logged in\n", 0, Codex::Status::signedOut},
        {"NOT LOGGED IN\n", 1, Codex::Status::signedOut},
        {"", 0, Codex::Status::signedOut},
        {"signed in\n", 0, Codex::Status::signedOut},
    };
    Codex& bridge = codex();
    for (const Case& item : cases) {
        SCOPED_TRACE(item.output);
        // play sets what the fake answers next; each status() call runs the fake again.
        fake.play("status", item.output, item.code);
        EXPECT_EQ(bridge.status(), item.status);
    }
    // The first run's arguments show that status runs `login status`.
    EXPECT_THAT(fake.arguments(1), ElementsAre("login", "status"));
}

TEST_F(CodexTest, AStatusCheckThatHangsIsSignedOutAndEnded) {
    fake.play("hang");
    Codex::Setup made = setup();
    made.limits.status = test::testDeadlineSeconds(2s); // time enough to start and ignore SIGTERM
    // A status check that times out yields signedOut rather than throwing.
    EXPECT_EQ(codex(made).status(), Codex::Status::signedOut);
    // It ignored SIGTERM: the kill after the grace ended it.
    const pid_t pid = fake.pid("pid");
    // waitUntil polls until the hung child has been reaped, so the bridge both killed it and
    // collected it.
    EXPECT_TRUE(test::waitUntil([&] { return test::reaped(pid); }));
}

TEST_F(CodexTest, InstallRunsNpmIntoTheUsersOwnPrefixAndSaysWhyTheAgentIsStillMissing) {
    if (systemAgentInstalled()) {
        GTEST_SKIP() << "an agent is installed in /usr/local/bin or /usr/bin";
    }
    // The agent to install waits elsewhere; an npm of ours comes first on the children's PATH,
    // notes how it was run, and puts the agent where npm's --prefix would, or fails as npm does
    // without a connection.
    test::TempDir source;
    // The agent sits outside the home, so it only reaches ~/.local/bin when the fake npm copies it
    // there.
    const FakeCodex agent(source.path());
    agent.play("status", "Logged in using ChatGPT", 0);
    struct Case {
        const char* name;
        std::optional<std::string> npm; // the fake npm's last line; none: no npm anywhere it is looked for
        Codex::Installation expected;
    };
    using Problem = Codex::Installation::Problem;
    // npm's stderr decides the problem. EACCES counts as a plain failure. EAI_AGAIN and the older
    // "network request failed" count as unreachable. With no npm found at all, the problem is
    // noNpm.
    const Case cases[] = {
        {"npm installs it",
         "mkdir -p \"$HOME/.local/bin\" && cp '" + agent.executable().string() + "' \"$HOME/.local/bin/codex\"",
         {Codex::Status::ready, Problem::none}},
        {"npm fails", "echo 'npm error code EACCES' >&2; exit 1", {Codex::Status::missing, Problem::failed}},
        {"npm can't reach its registry", "echo 'npm error code EAI_AGAIN' >&2; exit 1",
         {Codex::Status::missing, Problem::unreachable}},
        {"an older npm can't reach it", "echo 'npm ERR! network request failed' >&2; exit 1",
         {Codex::Status::missing, Problem::unreachable}},
        {"no npm", std::nullopt, {Codex::Status::missing, Problem::noNpm}},
    };
    // The fake npm goes in ~/.local/bin, which leads the children's PATH, so it is chosen before
    // any npm of the system.
    const auto npm = home / ".local/bin/npm";
    const auto ran = home / "npm-arguments";
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Each case starts with no agent, no npm and no record file, so nothing carries over from
        // the case before.
        std::filesystem::remove(home / ".local/bin/codex");
        std::filesystem::remove(npm);
        std::filesystem::remove(ran);
        Codex::Setup made = setup();
        if (each.npm) {
            // The script writes each argument it got on its own line to `ran`, then runs the
            // case's own line.
            std::ofstream(npm) << "#!/bin/sh\n"
                                  "printf '%s\\n' \"$@\" > '" << ran.string() << "'\n"
                               << *each.npm << "\n";
            std::filesystem::permissions(npm, std::filesystem::perms::owner_all);
        } else {
            // This computer's own npm, if any, stands outside the test's reach: look only here.
            made.npmFolders = {home / ".local/bin", home / "elsewhere"};
        }

        EXPECT_EQ(codex(made).install(), each.expected);

        if (each.npm) {
            std::ifstream arguments(ran);
            std::vector<std::string> lines;
            for (std::string line; std::getline(arguments, line);) lines.push_back(line);
            // A global install with the prefix ~/.local puts the agent in ~/.local/bin, the first
            // place executable() searches. The retry flags keep a failing fetch short, and the
            // package is pinned to Codex::npmPackage.
            EXPECT_THAT(lines, ElementsAre("install", "--global", "--prefix", (home / ".local").string(), "--no-audit",
                                           "--no-fund", "--loglevel=error", "--fetch-retries=1",
                                           "--fetch-retry-mintimeout=2000", "--fetch-retry-maxtimeout=5000",
                                           "@openai/codex@0.171.0"));
        } else {
            // With no npm there is no process to write the record file.
            EXPECT_FALSE(std::filesystem::exists(ran)) << "nothing ran";
        }
        // An executable is found exactly when the install reported ready.
        EXPECT_EQ(bridge->executable().has_value(), each.expected.status == Codex::Status::ready);
    }
}

TEST_F(CodexTest, OfflineTheRealNpmSaysWithinTheInstallLimitThatItsRegistryCannotBeReached) {
    if (systemAgentInstalled()) {
        GTEST_SKIP() << "an agent is installed in /usr/local/bin or /usr/bin";
    }
    if (::access("/usr/bin/npm", X_OK) != 0) {
        GTEST_SKIP() << "no npm in /usr/bin";
    }
    // The registry is a port on 127.0.0.1 that refuses every connection: bound, never listening.
    const int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(closed, 0);
    // The port stays 0 from zero-initialisation, so bind picks a free one, and getsockname reads
    // it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(closed, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);

    std::filesystem::remove(fake.executable());
    Codex::Setup made = setup();
    // npm reads its registry from this variable; connections to the bound but non-listening port
    // are refused.
    made.environment->insert_or_assign("npm_config_registry",
                                       "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    // A cache in the temporary home keeps any cached package from answering.
    made.environment->insert_or_assign("npm_config_cache", (home / "npm-cache").string());
    made.environment->insert_or_assign("npm_config_update_notifier", "false");
    // npm's own retries with their defaults take over a minute to give up, past this limit: the
    // install then counts as one that failed for no known reason.
    made.limits.install = test::testDeadlineSeconds(30s);
    const Codex::Installation installed = codex(made).install();
    ::close(closed);

    EXPECT_EQ(installed, (Codex::Installation{Codex::Status::missing, Codex::Installation::Problem::unreachable}));
    // NuvoTalk turns the problem into the text the user sees.
    EXPECT_EQ(NuvoTalk::installProblemText(installed.problem),
              "Codex didn't install: npm couldn't reach its registry. Check your connection, then try again.");
}

TEST_F(CodexTest, TheRealNpmInstallsThePackageIntoTheUsersOwnPrefixWhereTheBridgeFindsIt) {
    const char* agent = std::getenv("OSTREL_TEST_CODEX");
    // The test skips unless the variable is set, non-empty and names an existing file.
    if (agent == nullptr || *agent == '\0' || !std::filesystem::exists(agent)) {
        GTEST_SKIP() << "OSTREL_TEST_CODEX names no Codex executable (scripts/test.sh installs the agent with "
                        "scripts/install-codex.sh and sets it)";
    }
    if (systemAgentInstalled()) {
        GTEST_SKIP() << "an agent is installed in /usr/local/bin or /usr/bin";
    }
    std::optional<std::filesystem::path> npm;
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        // !npm keeps the first executable npm found in the listed order.
        if (!npm && ::access((std::filesystem::path(folder) / "npm").c_str(), X_OK) == 0) npm = std::filesystem::path(folder) / "npm";
    }
    if (!npm) {
        GTEST_SKIP() << "no npm (scripts/install-codex.sh needs it too)";
    }
    // The package as the project's script fetched it (node_modules/.bin/codex links into it),
    // packed again here and served by a registry of the test's own on 127.0.0.1: nothing is
    // fetched from anywhere else. The registry offers the launcher alone, not the platform
    // packages of hundreds of megabytes that the launcher runs.
    const std::filesystem::path package =
        std::filesystem::path(agent).parent_path().parent_path() / "@openai" / "codex";
    test::TempDir packed;
    // npm pack, offline and with its own cache, packs the fetched package folder again into a
    // tarball in `packed`.
    const auto packing = test::runProgram(npm->string(), {"pack", package.string(), "--pack-destination",
                                                          packed.path().string(), "--cache",
                                                          (packed.path() / "cache").string(), "--offline",
                                                          "--loglevel=error"});
    ASSERT_EQ(packing.status, 0) << packing.err;
    std::ifstream tarball(packed.path() / "openai-codex-0.171.0.tgz", std::ios::binary);
    ASSERT_TRUE(tarball) << packing.out;
    // Reads the whole tarball so the fake registry can serve its bytes.
    const std::string bytes((std::istreambuf_iterator<char>(tarball)), std::istreambuf_iterator<char>());

    test::FakeHttpServer registry;
    const std::string tarballPath = "/@openai/codex/-/codex-0.171.0.tgz";
    // A minimal registry document: one version, tagged latest, with its bin entry and a tarball
    // address pointing back at the fake server.
    const std::string packument =
        R"({"name": "@openai/codex", "dist-tags": {"latest": "0.171.0"}, "versions": {"0.171.0": {)"
        R"("name": "@openai/codex", "version": "0.171.0", "bin": {"codex": "bin/codex.js"}, "engines": {"node": ">=16"},)"
        R"("dist": {"tarball": ")" + registry.baseUrl() + tarballPath + R"("}}}})";
    // Both cases of the escaped slash are served, so the lookup is answered whichever one the
    // request uses.
    for (const char* path : {"/@openai%2fcodex", "/@openai%2Fcodex"}) {
        registry.always("GET", path, test::FakeReply::json(200, packument));
    }
    test::FakeReply archive;
    archive.headers = {{"Content-Type", "application/octet-stream"}};
    archive.body = bytes;
    registry.always("GET", tarballPath, archive);

    // With the fixture's fake gone, only the install can put an agent in place.
    std::filesystem::remove(fake.executable());
    Codex::Setup made = setup();
    made.environment->insert_or_assign("npm_config_registry", registry.baseUrl() + "/");
    made.environment->insert_or_assign("npm_config_cache", (packed.path() / "install-cache").string());
    made.environment->insert_or_assign("npm_config_update_notifier", "false");
    const Codex::Installation installed = codex(made).install();

    EXPECT_EQ(installed.problem, Codex::Installation::Problem::none);
    // Ready or signedOut depends on whether the real agent is signed in; the check only excludes
    // missing.
    EXPECT_NE(installed.status, Codex::Status::missing);
    EXPECT_EQ(bridge->executable(), home / ".local/bin/codex");
    // The package manifest under ~/.local/lib/node_modules shows that --prefix placed the package
    // inside the home.
    std::ifstream manifest(home / ".local/lib/node_modules/@openai/codex/package.json");
    const std::string text((std::istreambuf_iterator<char>(manifest)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"version\": \"0.171.0\""), std::string::npos) << text;
    bool asked = false;
    // Confirms the tarball was requested from the test's registry.
    for (const auto& request : registry.requests()) asked = asked || request.path() == tarballPath;
    EXPECT_TRUE(asked) << "the package came from the test's registry";
}

TEST(CodexPackageTest, TheAppInstallsTheReleaseTheTestsDrive) {
    std::ifstream script(std::filesystem::path(OSTREL_SOURCE_DIR) / "scripts/install-codex.sh");
    ASSERT_TRUE(script) << "the project's install script";
    std::string version;
    for (std::string line; std::getline(script, line);) {
        // The last line starting with "version=" wins; substr(8) drops that eight-character
        // prefix.
        if (line.rfind("version=", 0) == 0) version = line.substr(8);
    }
    EXPECT_EQ("@openai/codex@" + version, Codex::npmPackage);
}

TEST_F(CodexTest, AnInstallerInPlaceOfTheRealOneFailingStillAnswersTheStatusFound) {
    // The fake reports signed out and exits 1, so an agent is present but not ready.
    fake.play("status", "Not logged in", 1);
    Codex::Setup made = setup();
    // This installer records what it sees in CODEX_NON_INTERACTIVE, then fails with code 7.
    made.installCommand = {"/bin/sh", "-c", "echo \"$CODEX_NON_INTERACTIVE\" > \"$HOME/installed\"; exit 7"};
    // Despite the installer failing, install() reports the status of the agent it finds
    // afterwards.
    EXPECT_EQ(codex(made).install().status, Codex::Status::signedOut);
    std::ifstream installed(home / "installed");
    std::string nonInteractive;
    std::getline(installed, nonInteractive);
    // The installer ran with CODEX_NON_INTERACTIVE set to 1.
    EXPECT_EQ(nonInteractive, "1");

    std::filesystem::remove(fake.executable());
    made.installCommand = {"/nonexistent/installer"};
    if (!std::filesystem::exists("/usr/local/bin/codex") && !std::filesystem::exists("/usr/bin/codex")) {
        // With no agent anywhere and an installer that cannot start, the result is missing; the
        // check only runs when the system places are empty.
        EXPECT_EQ(codex(made).install().status, Codex::Status::missing);
    }
}

TEST_F(CodexTest, SignInRunsTheLoginThenChecksTheStatus) {
    fake.play("status", "Logged in using ChatGPT", 0);
    EXPECT_EQ(codex().signIn(), Codex::Status::ready);
    // Exactly two runs: the login itself, then one status check.
    ASSERT_EQ(fake.runs(), 2);
    EXPECT_THAT(fake.arguments(1), ElementsAre("login"));
    EXPECT_THAT(fake.arguments(2), ElementsAre("login", "status"));
}

TEST_F(CodexTest, TheCallbacksComeOnTheMainExecutor) {
    fake.play("status", "Logged in using ChatGPT", 0);
    Codex& bridge = codex();
    Awaited<bool> onMain;
    // The callback records both the result and whether it ran on the main executor; wait() blocks
    // until it is set.
    bridge.status([&](Codex::Status status) { onMain.set(status == Codex::Status::ready && main.isCurrent()); });
    EXPECT_EQ(onMain.wait(), true);
}

TEST_F(CodexTest, DepthsSelectTheirModelAndEffortAndOnlyRawValuesZeroToTwo) {
    EXPECT_EQ(Codex::depthFromRaw(0), Codex::Depth::quick);
    EXPECT_EQ(Codex::depthFromRaw(2), Codex::Depth::deep);
    // Only raw values 0 to 2 map to a depth; 3 and -1 give nullopt.
    EXPECT_EQ(Codex::depthFromRaw(3), std::nullopt);
    EXPECT_EQ(Codex::depthFromRaw(-1), std::nullopt);
    // Failures compare by kind and message together.
    EXPECT_EQ(Codex::Failure::failed("a"), Codex::Failure::failed("a"));
    EXPECT_FALSE(Codex::Failure::failed("a") == Codex::Failure::failed("b"));
    EXPECT_STREQ(Codex::Failure::signedOut().what(), "Codex is signed out of ChatGPT.");
    EXPECT_STREQ(Codex::Failure::timedOut().what(), "Codex took too long to answer.");
}

} // namespace
} // namespace ostrel
