// The built application as a user's desktop starts it: offscreen, with folders of its own, never
// the real home, bus or display.

#include "platform/Settings.hpp"
#include "platform/SingleInstance.hpp"

#include "program/ProgramDesktop.hpp"
#include "support/PrivateBus.hpp"
#include "support/NestedJson.hpp"
#include "support/RawDatabase.hpp"
#include "support/RefusingSocket.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

using test::database;
using test::privateDesktop;
using test::startRecorded;

// Whether the process pid ignores SIGPIPE, from the ignored-signal mask the kernel shows.
bool ignoresSigpipe(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigIgn:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask & (1ULL << (SIGPIPE - 1))) != 0;
        }
    }
    return false;
}

TEST(OstrelProgramTest, WithoutADesktopItSaysSoAndExits) {
    test::TempDir dir;
    privateDesktop(dir, false);
    test::StartedProgram ostrel(OSTREL_PATH, {});
    const auto result = ostrel.finish(30s);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("DISPLAY"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    EXPECT_FALSE(std::filesystem::exists(database(dir)));
}

// Starts the application on dir's desktop, waits for its store's start record, sees it still runs,
// and ends it with sig; gives what it said and how it ended (status -1 when it did not start).
test::StartedProgram::Result runThenSignal(const test::TempDir& dir, int sig) {
    test::StartedProgram ostrel(OSTREL_PATH, {});
    if (!startRecorded(dir, 60s)) {
        auto result = ostrel.finish(1s);
        ADD_FAILURE() << "no start record: " << result.err;
        return result;
    }
    EXPECT_FALSE(ostrel.hasExited());
    ostrel.signal(sig);
    return ostrel.finish(30s);
}

TEST(OstrelProgramTest, StartsOnItsStoreAndShutsDownCleanlyOnASignal) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        test::TempDir dir;
        privateDesktop(dir);
        test::StartedProgram ostrel(OSTREL_PATH, {});
        ASSERT_TRUE(startRecorded(dir, 60s)) << ostrel.finish(1s).err;
        EXPECT_FALSE(ostrel.hasExited());
        // A peer that goes away while it writes (the X server, a socket) must not end it.
        EXPECT_TRUE(ignoresSigpipe(ostrel.pid()));
        ostrel.signal(sig);
        const auto result = ostrel.finish(30s);
        EXPECT_EQ(result.status, 0) << result.err;
        // The writer drained and the store closed: the file reads back whole.
        test::RawDatabase raw(database(dir));
        EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
    }
}

TEST(OstrelProgramTest, AStartSweepsThePrivateFoldersARunKilledWithSigkillLeftAndNothingElse) {
    test::TempDir dir;
    privateDesktop(dir);
    const std::filesystem::path temporary = dir / "tmp";
    std::filesystem::create_directories(temporary);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const auto leave = [](const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "answer.json") << "{}";
    };
    {
        test::StartedProgram killed(OSTREL_PATH, {});
        ASSERT_TRUE(startRecorded(dir, 60s)) << killed.finish(1s).err;
        // What its requests would have left had it been killed in the middle of them.
        leave(temporary / "ostrel-nuvo-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
        leave(temporary / "ostrel-shot-11111111-2222-4333-8444-555555555555");
        killed.signal(SIGKILL);
        killed.finish(30s);
    }
    leave(temporary / "ostrel-notes");
    leave(dir / "target");
    std::filesystem::create_directory_symlink(dir / "target",
                                              temporary / "ostrel-handoff-11111111-2222-4333-8444-555555555555");

    test::StartedProgram ostrel(OSTREL_PATH, {});
    ASSERT_TRUE(startRecorded(dir, 60s, 2)) << ostrel.finish(1s).err;
    const bool swept = test::waitUntil([&] {
        return !std::filesystem::exists(temporary / "ostrel-nuvo-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9") &&
               !std::filesystem::exists(temporary / "ostrel-shot-11111111-2222-4333-8444-555555555555");
    }, 30s);
    EXPECT_TRUE(swept);
    EXPECT_TRUE(std::filesystem::exists(temporary / "ostrel-notes" / "answer.json"));
    EXPECT_TRUE(std::filesystem::is_symlink(temporary / "ostrel-handoff-11111111-2222-4333-8444-555555555555"));
    EXPECT_TRUE(std::filesystem::exists(dir / "target" / "answer.json"));
    ostrel.signal(SIGTERM);
    EXPECT_EQ(ostrel.finish(30s).status, 0);
    ::unsetenv("TMPDIR");
}

TEST(OstrelProgramTest, DesktopFilesThatWouldHoldOrFloodAReaderNeitherHangTheStartNorAQuit) {
    test::TempDir dir;
    privateDesktop(dir);
    // Pipes no one writes to where the association list and the autostart entry belong, an entry
    // that is /dev/zero, a list with a hundred megabytes in one line, and a link to the whole file
    // system in the applications folder.
    test::makePipe(dir / "config/mimeapps.list");
    test::makePipe(dir / "config/autostart/org.ostrel.Ostrel.desktop");
    test::makeLink(dir / "data/applications/zero.desktop", "/dev/zero");
    test::writeWithLongLine(dir / "data/applications/mimeapps.list", "[Default Applications]\n", 100'000'000, "\n");
    test::makeLink(dir / "data/applications/everything", "/");

    test::StartedProgram ostrel(OSTREL_PATH, {});
    ASSERT_TRUE(startRecorded(dir, 60s)) << ostrel.finish(1s).err;
    ostrel.signal(SIGTERM);
    EXPECT_EQ(ostrel.finish(30s).status, 0);
}

// A session bus that takes the connection and never answers (its daemon paused): the application
// starts without what that bus serves, records its start, and quits cleanly on SIGTERM. On an X
// display Qt's tray icon asks the session bus too, on the GUI thread.
TEST(OstrelProgramTest, StartsOnASessionBusThatDoesNotAnswerAndQuitsOnSigterm) {
    for (const bool onX : {false, true}) {
        SCOPED_TRACE(onX ? "on an X display" : "offscreen");
        test::TempDir dir;
        privateDesktop(dir);
        std::unique_ptr<test::VirtualDisplay> display;
        if (onX) {
            display = std::make_unique<test::VirtualDisplay>();
            ::setenv("DISPLAY", display->name().c_str(), 1);
            ::unsetenv("QT_QPA_PLATFORM");
        }
        test::PrivateBus session;
        session.pause();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
        // Killed past the limit, when the status is -1.
        const auto result = runThenSignal(dir, SIGTERM);
        EXPECT_EQ(result.status, 0) << result.err;
        test::RawDatabase raw(database(dir));
        EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
        privateDesktop(dir); // the next test's environment names no display
    }
}

// Such a bus costs the start one wait, not two: the guard that keeps Qt's own connection off it
// asks it before the main loop turns, and the platform made later takes that answer. Every
// connection the silent socket takes is one probe; nothing else in the application may reach it.
TEST(OstrelProgramTest, ASessionBusThatDoesNotAnswerIsAskedOnceAtTheStart) {
    test::TempDir dir;
    privateDesktop(dir);
    test::RefusingSocket session(dir / "session-bus", test::RefusingSocket::Taken::held);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "session-bus").string()).c_str(), 1);
    test::StartedProgram ostrel(OSTREL_PATH, {});
    // The platform is made before the start is recorded, so both would have asked by then.
    ASSERT_TRUE(startRecorded(dir, 60s)) << ostrel.finish(1s).err;
    EXPECT_EQ(session.countSoFar(), 1u);
    ostrel.signal(SIGTERM);
    EXPECT_EQ(ostrel.finish(30s).status, 0);
}

// A system bus that takes the connection and never answers costs the main loop nothing: the
// desktop's roles are made, and the buses probed, on the worker, while the main loop turns. A quit
// that comes while the probe still waits for that bus is served at once: the running copy closes
// its door (the socket later copies hand over on) before the probe gives up on the bus and closes
// its connection. A main loop held until the probe's deadline would close the door only after.
TEST(OstrelProgramTest, ASystemBusThatDoesNotAnswerDoesNotHoldTheMainLoop) {
    test::TempDir dir;
    privateDesktop(dir);
    test::RefusingSocket system(dir / "system-bus", test::RefusingSocket::Taken::held);
    const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::optional<std::string> previous = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "system-bus").string()).c_str(), 1);
    const std::filesystem::path door = SingleInstance::socketFor(SingleInstance::lockPath());

    test::StartedProgram ostrel(OSTREL_PATH, {});
    // The door opens before the roles are made; the probe has the bus's connection once it is taken.
    ASSERT_TRUE(test::waitUntil([&] { return std::filesystem::exists(door) && system.count() > 0; }, 60s))
        << ostrel.finish(1s).err;
    ASSERT_EQ(system.closedByClients(), 0u) << "the probe gave up before the test could look";
    ostrel.signal(SIGTERM);
    ASSERT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(door); }, 30s)) << ostrel.finish(1s).err;
    EXPECT_EQ(system.closedByClients(), 0u) << "the door closed only after the probe gave up: the main loop waited";
    EXPECT_EQ(ostrel.finish(30s).status, 0);

    if (previous) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous->c_str(), 1);
    } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

// The offscreen desktop shows no tray icons: the application says so, once, and runs on until it
// is told to end, waiting for a tray that may still come (TrayTest).
TEST(OstrelProgramTest, WithoutATrayItSaysSoOnceOnStandardErrorAndKeepsRunning) {
    test::TempDir dir;
    privateDesktop(dir);
    const auto result = runThenSignal(dir, SIGTERM);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string said = "ostrel: no tray on this desktop yet, the icon shows when one appears";
    const auto first = result.err.find(said);
    ASSERT_NE(first, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("no tray on this desktop", first + said.size()), std::string::npos)
        << "said once: " << result.err;
}

TEST(OstrelProgramTest, StartsWhenItsPreferencesAreNestedTooDeepToRead) {
    const std::string deep = test::nestedJsonText(R"({"a":)", 20 * 1024);
    test::TempDir dir;
    privateDesktop(dir);
    const auto folder = dir / "config" / "Ostrel";
    std::filesystem::create_directory(folder);
    dir.write("config/Ostrel/settings.json", deep);

    const auto result = runThenSignal(dir, SIGTERM);
    EXPECT_EQ(result.status, 0) << result.err;

    // The file is kept aside whole and the preferences the application ran on started empty.
    EXPECT_EQ(std::filesystem::file_size(folder / "settings.json.corrupt-1"), deep.size());
    // Whatever it stored since reads back.
    EXPECT_FALSE(Settings(folder).get("a"));
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.json.corrupt-2"));
}

TEST(OstrelProgramTest, OfTwoCopiesStartedAtOnceExactlyOneRuns) {
    test::TempDir dir;
    privateDesktop(dir);
    auto first = std::make_unique<test::StartedProgram>(OSTREL_PATH, std::vector<std::string>{});
    auto second = std::make_unique<test::StartedProgram>(OSTREL_PATH, std::vector<std::string>{});

    // The copy that finds the other holding on hands over to it, or, when that one does not listen
    // yet, gives up after its waits (about ten seconds).
    const auto deadline = std::chrono::steady_clock::now() + test::testDeadline(60s);
    bool firstEnded = false;
    bool secondEnded = false;
    while (!firstEnded && !secondEnded && std::chrono::steady_clock::now() < deadline) {
        firstEnded = first->hasExited();
        secondEnded = second->hasExited();
        ::poll(nullptr, 0, 50);
    }
    ASSERT_NE(firstEnded, secondEnded) << "exactly one copy ends";
    test::StartedProgram& quitter = firstEnded ? *first : *second;
    test::StartedProgram& runner = firstEnded ? *second : *first;
    const auto gaveUp = quitter.finish(1s);
    EXPECT_EQ(gaveUp.status, 0);
    EXPECT_EQ(gaveUp.err, ""); // silently
    EXPECT_TRUE(startRecorded(dir, 30s));
    EXPECT_FALSE(runner.hasExited());

    runner.signal(SIGTERM);
    EXPECT_EQ(runner.finish(30s).status, 0);
}

} // namespace
} // namespace ostrel
