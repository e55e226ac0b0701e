// Opening through the desktop's opener, played by a script the test writes: how its exit reads,
// that an opener still running counts as opened and is reaped later, and that a bad target never
// reaches it.

#include "platform/linux/xdg/XdgOpener.hpp"

#include "support/RawDatabase.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"

#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

AppInfo::Environment noEnvironment() {
    return [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
}

// What the completion was called with, from the watching thread.
class OpenerOutcome {
public:
    XdgOpener::Completion completion() {
        return [this](const std::optional<std::string>& error) {
            const std::lock_guard lock(mutex_);
            ++calls_;
            error_ = error;
        };
    }
    int calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    std::optional<std::string> error() const {
        const std::lock_guard lock(mutex_);
        return error_;
    }

private:
    mutable std::mutex mutex_;
    int calls_ = 0;
    std::optional<std::string> error_;
};

class XdgOpenerTest : public ::testing::Test {
protected:
    // An opener that writes its arguments, one a line, then runs body.
    std::string opener(const std::string& body) {
        const std::string script = dir_.write("opener", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / "args").string() +
                                                            ".part'\nmv '" + (dir_ / "args").string() + ".part' '" +
                                                            (dir_ / "args").string() + "'\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
        return script;
    }
    fs::path argsFile() const { return dir_ / "args"; }

    test::TempDir dir_;
};

TEST_F(XdgOpenerTest, ReadsTheOpenersExit) {
    const std::string document = dir_.write("notes & plans.txt", "x");
    struct Case {
        std::string target;
        std::string exit;
        bool opened;
    };
    for (const Case& c : {Case{"https://example.org/a?b=1&c", "exit 0", true}, Case{document, "exit 0", true},
                          Case{"HTTP://example.org", "exit 4", false}, Case{document, "kill -9 $$", false}}) {
        fs::remove(argsFile());
        const XdgOpener xdg(noEnvironment(), opener(c.exit), test::testDeadline(std::chrono::seconds(30)));
        OpenerOutcome outcome;
        xdg.open(c.target, outcome.completion());
        ASSERT_TRUE(test::waitUntil([&] { return outcome.calls() > 0; })) << c.target;
        EXPECT_EQ(test::readFile(argsFile()), c.target + "\n");
        EXPECT_EQ(!outcome.error().has_value(), c.opened) << c.target << " / " << c.exit;
        if (!c.opened) {
            EXPECT_THAT(*outcome.error(), ::testing::HasSubstr(c.target));
        }
        EXPECT_EQ(outcome.calls(), 1);
    }
}

TEST_F(XdgOpenerTest, AnOpenerStillRunningAtTheLimitHasOpenedAndIsReapedLater) {
    const fs::path pidFile = dir_ / "pid";
    const XdgOpener xdg(noEnvironment(), opener("echo $$ > '" + pidFile.string() + "'\nexec sleep 60"),
                        std::chrono::milliseconds(50));
    OpenerOutcome outcome;
    xdg.open("https://example.org", outcome.completion());
    ASSERT_TRUE(test::waitUntil([&] { return outcome.calls() > 0; }));
    EXPECT_EQ(outcome.error(), std::nullopt);
    ASSERT_TRUE(
        test::waitUntil([&] { return fs::exists(pidFile) && test::readFile(pidFile).ends_with('\n'); }));
    const pid_t pid = std::stoi(test::readFile(pidFile));
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(test::waitUntil([&] { return !fs::exists("/proc/" + std::to_string(pid)); }));
    EXPECT_EQ(outcome.calls(), 1);
}

TEST_F(XdgOpenerTest, RefusesTargetsThatAreNeitherWebAddressesNorExistingFiles) {
    const XdgOpener xdg(noEnvironment(), opener("exit 0"));
    for (const std::string& target : std::vector<std::string>{
             "", "-h", "--help", "ftp://example.org", "file:///etc/hostname", "http://", "https:///path", "javascript:x",
          "https://exa mple.org", "https://example.org/\n--x", "relative/file", (dir_ / "missing").string()}) {
        OpenerOutcome outcome;
        EXPECT_THROW(xdg.open(target, outcome.completion()), XdgOpenerError) << target;
        EXPECT_EQ(outcome.calls(), 0);
    }
    EXPECT_FALSE(fs::exists(argsFile()));
}

} // namespace
} // namespace ostrel
