// What a second `ostrel` does: --help and --version answer at once without touching the desktop or
// the store; a copy the user starts while one runs asks that one to open its panel and ends at
// once, also while others crowd its door; a copy started with --replace waits for the running one
// to end and takes over.

#include "platform/InstanceSocket.hpp"
#include "platform/SingleInstance.hpp"
#include "program/ProgramDesktop.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/SocketCrowd.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

// How long a copy that hands over or answers an option may take, scaled by the test kit: past it
// the copy is killed and the test fails on its status.
constexpr auto atOnce = 5s;

// Every file under folder, so that a test can see that nothing was made there.
std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

TEST(HandOverTest, HelpAndVersionAnswerAtOnceTouchingNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::vector<Case> cases{
        {{"--version"}, "ostrel " OSTREL_VERSION "\n"},
        {{"--help"}, "--replace"},
        {{"-h"}, "--version"},
        {{"--replace", "--help"}, "Usage: ostrel"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.arguments.front());
        test::TempDir dir;
        // No display at all: an answer that needed one would fail instead.
        test::privateDesktop(dir, false);
        test::StartedProgram ostrel(OSTREL_PATH, one.arguments);
        const auto result = ostrel.finish(atOnce);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(one.says), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "");
        // No lock, no socket, no store, no preferences.
        for (const char* folder : {"runtime", "config", "data"}) {
            EXPECT_EQ(filesUnder(dir / folder), std::vector<std::filesystem::path>{}) << folder;
        }
    }
}

TEST(HandOverTest, AnUnknownArgumentIsRefusedWithTheUsageLineTouchingNothing) {
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    const std::vector<Case> cases{
        {{"--verbose"}, "ostrel: unknown option '--verbose'\n"},
        {{"--help", "--bogus"}, "ostrel: unknown option '--bogus'\n"},
        {{"--replace", "notes.txt"}, "ostrel: unexpected argument 'notes.txt'\n"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.arguments.back());
        test::TempDir dir;
        test::privateDesktop(dir, false);
        test::StartedProgram ostrel(OSTREL_PATH, one.arguments);
        const auto result = ostrel.finish(atOnce);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(result.err, one.says + "Usage: ostrel [--replace] | --help | --version\n");
        EXPECT_EQ(result.out, "");
        for (const char* folder : {"runtime", "config", "data"}) {
            EXPECT_EQ(filesUnder(dir / folder), std::vector<std::filesystem::path>{}) << folder;
        }
    }
}

class RunningCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::privateDesktop(dir);
        environment = test::environmentWith({"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb"});
        first = std::make_unique<test::StartedProgram>(OSTREL_PATH, std::vector<std::string>{}, environment,
                                                       std::string());
        ASSERT_TRUE(test::startRecorded(dir, 60s)) << first->finish(1s).err;
    }

    void TearDown() override {
        if (first && !first->hasExited()) {
            first->signal(SIGTERM);
            EXPECT_EQ(first->finish(30s).status, 0);
        }
    }

    test::TempDir dir;
    test::ManagedDisplay display;
    std::vector<std::string> environment;
    std::unique_ptr<test::StartedProgram> first;
};

TEST_F(RunningCopyTest, ASecondCopyHasTheRunningOneOpenItsPanelAndEndsAtOnce) {
    ASSERT_EQ(display.clientNamed("Ostrel"), XCB_NONE);
    test::StartedProgram second(OSTREL_PATH, {}, environment, std::string());
    const auto result = second.finish(atOnce);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // This desktop shows no tray, so the running copy opens Home where the panel would be.
    EXPECT_TRUE(test::waitUntil([&] { return display.clientNamed("Ostrel") != XCB_NONE; }, 20s));
    EXPECT_FALSE(first->hasExited());
    EXPECT_TRUE(test::startRecorded(dir, 1s, 1)) << "the second copy never started";
}

// Others crowding the running copy's door (40 connections held without a word) keep no copy the
// user starts from handing over at once.
TEST_F(RunningCopyTest, ASecondCopyHandsOverAtOnceWhileOthersCrowdTheDoor) {
    test::SocketCrowd crowd(SingleInstance::socketFor(SingleInstance::lockPath()), 40);
    ASSERT_TRUE(crowd.waitForAtLeast(8));
    test::StartedProgram second(OSTREL_PATH, {}, environment, std::string());
    const auto result = second.finish(atOnce);
    EXPECT_EQ(result.status, 0) << "killed at the limit: " << result.err;
    EXPECT_TRUE(test::waitUntil([&] { return display.clientNamed("Ostrel") != XCB_NONE; }, 20s));
    EXPECT_FALSE(first->hasExited());
}

// What a tool asks through the door opens the window a student's click would: Settings, the
// editor on a new routine, Home, each mapped on the display under its own title.
TEST_F(RunningCopyTest, EachWindowAskedThroughTheDoorOpens) {
    struct Case {
        InstanceSocket::Request request;
        const char* title;
    };
    const std::vector<Case> cases{
        {InstanceSocket::Request::openSettings, "Ostrel Settings"},
        {InstanceSocket::Request::newRoutine, "New routine"},
        {InstanceSocket::Request::openHome, "Ostrel"},
    };
    const std::filesystem::path door = SingleInstance::socketFor(SingleInstance::lockPath());
    for (const Case& one : cases) {
        SCOPED_TRACE(one.title);
        ASSERT_EQ(display.clientNamed(one.title), XCB_NONE);
        EXPECT_TRUE(InstanceSocket::ask(door, one.request));
        EXPECT_TRUE(test::waitUntil([&] { return display.clientNamed(one.title) != XCB_NONE; }, 20s));
    }
    EXPECT_FALSE(first->hasExited());
}

TEST_F(RunningCopyTest, ACopyStartedToReplaceItWaitsForItToEndAndTakesOver) {
    test::StartedProgram replacing(OSTREL_PATH, {"--replace"}, environment, std::string());
    // A copy that handed over would have ended before it ever reached the display.
    ASSERT_TRUE(test::waitUntil([&] { return display.hasClientOf(replacing.pid()) || replacing.hasExited(); }, 30s));
    ASSERT_FALSE(replacing.hasExited()) << replacing.finish(1s).err;
    EXPECT_EQ(display.clientNamed("Ostrel"), XCB_NONE) << "a replacing copy asks for no panel";

    first->signal(SIGTERM);
    EXPECT_EQ(first->finish(30s).status, 0);
    EXPECT_TRUE(test::startRecorded(dir, 30s, 2)) << "the replacing copy did not take over";
    EXPECT_FALSE(replacing.hasExited());
    replacing.signal(SIGTERM);
    EXPECT_EQ(replacing.finish(30s).status, 0);
}

} // namespace
} // namespace ostrel
