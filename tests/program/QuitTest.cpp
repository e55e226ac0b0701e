// The application ended with a routine left unsaved in its editor, as a student's desktop ends it:
// the session's SIGTERM at a logout, and the tray's Quit answered in the editor's question. It
// always ends; the routine the signal left unsaved comes back in the editor at the next start, and
// the one the student answered for is saved or gone.
//
// The editor opens with an unsaved routine the way a student meets it after a logout: a routine
// kept at the last end, offered by the start.

#include "app/editor/KeptDraft.hpp"
#include "core/store/Store.hpp"
#include "program/ProgramDesktop.hpp"
#include "program/TrayPanel.hpp"
#include "support/Items.hpp"
#include "support/ManagedDisplay.hpp"
#include "support/PrivateBus.hpp"
#include "support/StartedProgram.hpp"
#include "support/TempDir.hpp"
#include "support/TestWindowProgram.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t returnKey = 0xff0d;
constexpr std::uint32_t tabKey = 0xff09;

// A routine being made, named and opening an app, as the editor keeps it.
KeptDraft calcLab() {
    KeptDraft kept{ContextKey::made("0D4A52C1-7B8E-4F60-9A11-3C2B1E0F9D77")};
    kept.openedWith.created = 1'790'000'000'000;
    kept.edits = kept.openedWith;
    kept.edits.name = "Calc lab";
    kept.edits.added = {test::app("org.gnome.Calculator")};
    kept.isNew = true;
    return kept;
}

class QuitTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::privateDesktop(dir);
        std::filesystem::create_directories(keptFile.parent_path());
        std::filesystem::permissions(keptFile.parent_path(), std::filesystem::perms::owner_all);
        calcLab().write(keptFile);
    }

    std::unique_ptr<test::StartedProgram> start() {
        return std::make_unique<test::StartedProgram>(
            OSTREL_PATH, std::vector<std::string>{},
            test::environmentWith(
                {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()}),
            std::string());
    }
    // The editor's window on the kept routine, once the start offered it and the main loop is free
    // again (what the start still does there is not the quit's to wait for); XCB_NONE past the limit.
    xcb_window_t offeredEditor() {
        xcb_window_t editor = XCB_NONE;
        test::waitUntil([&] { return (editor = display.clientNamed("Calc lab")) != XCB_NONE; }, 60s);
        return editor != XCB_NONE && display.answersPing(editor, 30s) ? editor : XCB_NONE;
    }
    std::optional<RoutineEdits> stored() {
        Store store(test::database(dir), Store::Access::reader);
        const auto edits = store.routineEdits();
        const auto found = edits.find(calcLab().key.id());
        return found == edits.end() ? std::nullopt : std::optional<RoutineEdits>(found->second);
    }

    test::TempDir dir;
    test::ManagedDisplay display;
    test::PrivateBus bus;
    const std::filesystem::path keptFile = KeptDraft::fileIn(dir / "config" / "Ostrel");
};

// A logout's SIGTERM ends the application at once, asking nothing, and keeps the routine; the next
// start offers it again.
TEST_F(QuitTest, SigtermWithAnUnsavedRoutineEndsAtOnceAndTheNextStartOffersIt) {
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run == 1 ? "offered by the first start" : "offered again by the next");
        const auto ostrel = start();
        ASSERT_NE(offeredEditor(), XCB_NONE) << ostrel->threads() << ostrel->finish(1s).err;
        ostrel->signal(SIGTERM);
        const auto ended = ostrel->finish(3s);
        EXPECT_EQ(ended.status, 0) << "killed at the limit: " << ended.err;
        EXPECT_EQ(KeptDraft::read(keptFile), calcLab()) << "kept as it was left";
        EXPECT_FALSE(stored()) << "nothing asked, nothing saved";
    }
}

// The tray's Quit asks in the editor (which it brings to the front) and ends once answered: Save
// stores the routine, Discard drops it; neither leaves it kept.
TEST_F(QuitTest, QuitFromTheTrayAskedInTheEditorEndsAfterSaveOrDiscard) {
    struct Case {
        const char* what;
        // The keys from the question's save button, which has the keyboard.
        std::vector<std::pair<std::uint32_t, bool>> keys;
        bool saves;
    };
    const Case cases[] = {
        {"Save", {{returnKey, false}}, true},
        {"Discard", {{tabKey, true}, {tabKey, true}, {returnKey, false}}, false},
    };
    test::TrayPanel panel(bus.address());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calcLab().write(keptFile);
        const int registered = panel.registrations();
        const auto ostrel = start();
        const xcb_window_t editor = offeredEditor();
        ASSERT_NE(editor, XCB_NONE) << ostrel->threads() << ostrel->finish(1s).err;
        const QString item = panel.waitForItem(30s, registered);
        ASSERT_FALSE(item.isEmpty()) << ostrel->finish(1s).err;
        // Another application has the keyboard when the student quits from the tray.
        test::TestWindowProgram other(display.name(), "Notes");
        const xcb_window_t elsewhere = other.open("notes");
        ASSERT_TRUE(test::waitUntil([&] { return display.activeWindow() == elsewhere; }, 10s));

        panel.click(item, panel.menu(item)["Quit Ostrel"]);
        // The question is up once the editor came to the front to ask it.
        ASSERT_TRUE(test::waitUntil([&] { return display.activeWindow() == editor; }, 20s))
            << "the editor never asked" << ostrel->finish(1s).err;
        for (const auto& [key, shift] : c.keys) {
            display.typeKey(key, shift);
        }
        const auto ended = ostrel->finish(20s);
        EXPECT_EQ(ended.status, 0) << "still running at the limit: " << ended.err;
        EXPECT_EQ(stored().has_value(), c.saves);
        if (c.saves) {
            EXPECT_EQ(stored()->added, calcLab().edits.added);
            EXPECT_EQ(stored()->name, "Calc lab");
        }
        EXPECT_FALSE(std::filesystem::exists(keptFile)) << "answered for: nothing to keep";
        Store(test::database(dir)).deleteEdits(calcLab().key.id());
    }
}

} // namespace
} // namespace ostrel
