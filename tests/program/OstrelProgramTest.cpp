// The built application as a user's desktop starts it: offscreen, with folders of its own, never
// the real home, bus or display.

#include "program/ProgramDesktop.hpp"
#include "support/RawDatabase.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

using test::database;
using test::privateDesktop;
using test::startRecorded;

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

TEST(OstrelProgramTest, StartsOnItsStoreAndShutsDownCleanlyOnASignal) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        test::TempDir dir;
        privateDesktop(dir);
        test::StartedProgram ostrel(OSTREL_PATH, {});
        ASSERT_TRUE(startRecorded(dir, 60s)) << ostrel.finish(1s).err;
        EXPECT_FALSE(ostrel.hasExited());
        ostrel.signal(sig);
        const auto result = ostrel.finish(30s);
        EXPECT_EQ(result.status, 0) << result.err;
        // The writer drained and the store closed: the file reads back whole.
        test::RawDatabase raw(database(dir));
        EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
    }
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
