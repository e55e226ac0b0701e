// Launches on a whole desktop: the application as it runs on an X11 session (a virtual display with
// openbox) and real programs that show windows on it. Programs often show a window of no installed
// app for a moment while they start: an office suite's start-up window before its document window
// names the app ("LibreOffice 7.4", then "libreoffice-writer"), a launcher that hands over to the
// app and ends. Such a window is no app the student opened, and the store keeps no row of it; a
// program of no installed app that runs on is recorded.

#include "program/ProgramDesktop.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/RawDatabase.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/TestWindowProgram.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using test::TestWindowProgram;

class AppLaunchesDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::privateDesktop(dir);
        // Installed apps known by their window class. Their Exec starts nothing the test runs, so
        // no window is taken for theirs by its executable.
        const std::filesystem::path applications = dir / "data" / "applications";
        std::filesystem::create_directories(applications);
        dir.write("data/applications/libreoffice-writer.desktop",
                  "[Desktop Entry]\nType=Application\nName=LibreOffice Writer\nExec=lowriter %U\n"
                  "StartupWMClass=libreoffice-writer\n");
        dir.write("data/applications/org.example.Notes.desktop",
                  "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\nStartupWMClass=Notes\n");
        ostrel = std::make_unique<test::StartedProgram>(
            OSTREL_PATH, std::vector<std::string>{},
            test::environmentWith({"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb"}), std::string());
        ASSERT_TRUE(test::startRecorded(dir, 60s)) << ostrel->finish(1s).err;
    }

    void TearDown() override {
        if (ostrel && !ostrel->hasExited()) {
            ostrel->signal(SIGTERM);
            const auto result = ostrel->finish(30s);
            EXPECT_EQ(result.status, 0);
            if (HasFailure()) {
                std::fprintf(stderr, "The application said:\n%s\n", result.err.c_str());
            }
        }
    }

    // The app rows stored so far as "signal name", in time order.
    std::vector<std::string> appRows() const {
        std::vector<std::string> rows;
        try {
            test::RawDatabase raw(test::database(dir));
            const std::string joined = raw.scalar(
                "SELECT group_concat(line, char(10)) FROM (SELECT signal || ' ' || "
                "coalesce(json_extract(payload, '$.name'), '') AS line FROM observations "
                "WHERE signal LIKE 'app.%' ORDER BY ts, id)");
            for (std::size_t start = 0; start < joined.size();) {
                const std::size_t end = std::min(joined.find('\n', start), joined.size());
                rows.push_back(joined.substr(start, end - start));
                start = end + 1;
            }
        } catch (const std::exception&) {
            // Busy while the application writes: read again.
        }
        return rows;
    }

    bool stored(const std::string& row) {
        return test::waitUntil([&] { return std::ranges::count(appRows(), row) > 0; }, 30s);
    }

    test::TempDir dir;
    test::ManagedDisplay display;
    std::unique_ptr<test::StartedProgram> ostrel;
};

TEST_F(AppLaunchesDesktopTest, AStartUpWindowOfNoAppThatIsGoneAtOnceLeavesNoRow) {
    using Window = TestWindowProgram::Window;

    // The office suite: its start-up window names no installed app, its document window in the
    // same process names the word processor.
    TestWindowProgram office(display.name(), "LibreOffice 7.4", "libreoffice");
    office.open("start");
    office.open("document", Window().classed("libreoffice-writer", "libreoffice"));
    ASSERT_TRUE(stored("app.launch LibreOffice Writer")) << testing::PrintToString(appRows());
    office.close("start");

    // A launcher of no installed app that shows its window while the app starts, and ends. The
    // app's window comes while the launcher's is still shown, and the app quits after the
    // launcher ended: once its quit is stored, the launcher's end was seen too.
    TestWindowProgram launcher(display.name(), "Launcher", "launcher");
    launcher.open("start");
    TestWindowProgram notes(display.name(), "Notes", "notes");
    notes.open("main");
    ASSERT_TRUE(stored("app.launch Notes")) << testing::PrintToString(appRows());
    launcher.quit();
    notes.quit();
    ASSERT_TRUE(stored("app.quit Notes")) << testing::PrintToString(appRows());

    // A program of no installed app that runs on is an app the student uses.
    TestWindowProgram stays(display.name(), "Stays", "stays");
    stays.open("main");
    ASSERT_TRUE(stored("app.launch Stays")) << testing::PrintToString(appRows());

    const std::vector<std::string> rows = appRows();
    for (const char* gone : {"LibreOffice 7.4", "Launcher"}) {
        EXPECT_EQ(std::ranges::count_if(rows, [&](const std::string& row) { return row.ends_with(std::string(" ") + gone); }), 0)
            << gone << " in " << testing::PrintToString(rows);
    }
    EXPECT_EQ(std::ranges::count(rows, "app.launch LibreOffice Writer"), 1) << testing::PrintToString(rows);
}

} // namespace
} // namespace ostrel
