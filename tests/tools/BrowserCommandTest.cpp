// `ostrel-dev browser`: the host manifests with our extension's pinned id, and the state and front
// tab of our browser extension as the running application (here, the test) hears them.

#include "core/foundation/Json.hpp"
#include "core/foundation/Sha256.hpp"
#include "platform/Clock.hpp"
#include "platform/linux/browser/BrowserHostManifests.hpp"
#include "platform/linux/browser/BrowserReports.hpp"
#include "support/FakeBrowserHost.hpp"
#include "support/RunProgram.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>

namespace ostrel {
namespace {

using test::StartedProgram;
using test::TempDir;

json::Value readJSON(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(text.str());
}

// The id a Chromium-family browser gives an extension whose manifest has this public key: the first
// 128 bits of the key's SHA-256, each hex digit written as a letter from a to p.
std::string chromiumIdOf(const std::string& base64Key) {
    std::vector<unsigned char> der(base64Key.size());
    const int size = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(base64Key.data()),
                                     static_cast<int>(base64Key.size()));
    EXPECT_GT(size, 0);
    const std::size_t padding = std::count(base64Key.end() - 2, base64Key.end(), '=');
    der.resize(static_cast<std::size_t>(size) - padding);
    const std::string hex = lowercaseHex(Sha256::digest(std::span<const std::uint8_t>(der.data(), der.size())));
    std::string id;
    for (const char c : hex.substr(0, 32)) {
        id.push_back(static_cast<char>('a' + (c <= '9' ? c - '0' : c - 'a' + 10)));
    }
    return id;
}

StartedProgram::Result runBrowser(const std::vector<std::string>& arguments, const std::filesystem::path& runtime) {
    std::vector<std::string> all{"browser"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    StartedProgram program(OSTREL_DEV_PATH, all, {"XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + runtime.string()}, "");
    return program.finish();
}

TEST(BrowserCommandTest, InstallHostsWritesEveryBrowsersManifestWithTheExtensionsPinnedId) {
    TempDir temp;
    const auto result = test::runProgram(OSTREL_DEV_PATH, {"browser", "install-hosts", "--home", temp.path().string(),
                                                          "--host", "/opt/ostrel/ostrel-browser-host"});
    ASSERT_EQ(result.status, 0) << result.err;
    const json::Value line = json::parse(result.out);
    EXPECT_EQ(line["host"], "/opt/ostrel/ostrel-browser-host");
    ASSERT_EQ(line["written"].size(), 6u);

    const json::Value extension = readJSON(std::filesystem::path(OSTREL_BROWSER_EXTENSION) / "manifest.json");
    const std::string origin = "chrome-extension://" + chromiumIdOf(extension["key"].get<std::string>()) + "/";
    for (const char* folder : {".config/chromium", ".config/google-chrome", ".config/BraveSoftware/Brave-Browser",
                               ".config/microsoft-edge", ".config/vivaldi"}) {
        const json::Value manifest = readJSON(temp / folder / "NativeMessagingHosts/org.ostrel.browser_host.json");
        // The packed extension's id, and the one unpacked copies had before it was signed.
        EXPECT_EQ(manifest["allowed_origins"],
                  json::Value::array({origin, "chrome-extension://oomjplhdcmoefgbikcjipoacjpkmgmha/"}))
            << folder;
        EXPECT_EQ(manifest["path"], "/opt/ostrel/ostrel-browser-host");
        EXPECT_EQ(manifest["type"], "stdio");
        EXPECT_EQ(manifest["name"], "org.ostrel.browser_host");
    }
    const json::Value firefox = readJSON(temp / ".mozilla/native-messaging-hosts/org.ostrel.browser_host.json");
    EXPECT_EQ(firefox["allowed_extensions"],
              json::Value::array({extension["browser_specific_settings"]["gecko"]["id"]}));
    // Only what the extension may ask for: the tabs it reports and its host.
    EXPECT_EQ(extension["permissions"], (json::Value::array({"tabs", "nativeMessaging"})));
    EXPECT_FALSE(extension.contains("host_permissions"));
    EXPECT_FALSE(extension.contains("content_scripts"));
}

TEST(BrowserCommandTest, StatusAndWatchReadTheRunningApplicationAndNeverAPrivateAddress) {
    TempDir temp;
    SystemClock clock;
    {
        const auto alone = runBrowser({"status"}, temp.path());
        ASSERT_EQ(alone.status, 0) << alone.err;
        const auto lines = test::jsonLines(alone.out);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0]["family"], "chromium");
        EXPECT_EQ(lines[0]["application"], false);
        EXPECT_EQ(lines[0]["connected"], false);
        EXPECT_EQ(lines[1]["report"], nullptr);
    }
    BrowserReports application(temp / "ostrel", clock);
    test::FakeBrowserHost chromium(application.socketPath());
    test::FakeBrowserHost firefox(application.socketPath());
    // A host that handed the tab over with the credentials it was opened with: the application
    // drops them as it reads the line, so the tool never sees them.
    ASSERT_TRUE(chromium.send(
        {BrowserFamily::chromium, false, "chromium", true, "https://student:hunter2@www.example.org/a?b=c", "A"}));
    ASSERT_TRUE(firefox.send(BrowserReport::fromMessage(
        BrowserFamily::firefox, R"({"private":true,"url":"https://secret.example/","title":"Secret"})")));
    ASSERT_TRUE(test::waitUntil([&] { return application.latest(BrowserFamily::firefox).has_value(); }));

    const auto status = runBrowser({"status"}, temp.path());
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out.find("secret"), std::string::npos) << status.out;
    EXPECT_EQ(status.out.find("hunter2"), std::string::npos) << status.out;
    EXPECT_EQ(status.out.find("student"), std::string::npos) << status.out;
    const auto lines = test::jsonLines(status.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["application"], true);
    EXPECT_EQ(lines[0]["connected"], true);
    EXPECT_EQ(lines[0]["report"]["url"], "https://www.example.org/a?b=c");
    // Each browser of the family on its own: this host named none, so it is the family's name.
    EXPECT_EQ(lines[0]["browsers"]["chromium"]["report"]["url"], "https://www.example.org/a?b=c");
    EXPECT_EQ(lines[1]["browsers"]["firefox"]["report"], (json::Value{{"family", "firefox"}, {"private", true}}));
    EXPECT_EQ(lines[1]["report"], (json::Value{{"family", "firefox"}, {"private", true}}));

    const auto watch = runBrowser({"watch", "--for", "1"}, temp.path());
    ASSERT_EQ(watch.status, 0) << watch.err;
    EXPECT_EQ(test::jsonLines(watch.out),
              (std::vector<json::Value>{{{"family", "chromium"}, {"tab", {{"site", "example.org"}}}},
                                        {{"family", "firefox"}, {"tab", {{"excluded", true}}}}}));

    const auto wrong = test::runProgram(OSTREL_DEV_PATH, {"browser", "open"});
    EXPECT_TRUE(test::refusedInOneLine(wrong, "browser", "status, install-hosts or watch"));
}

} // namespace
} // namespace ostrel
