// How the application ends with a routine left unsaved in the editor, in the main loop itself (as
// main runs it): a quit the student chooses asks first and then really ends the loop; a quit no one
// answers ends it at once and keeps the routine, which the next start offers once.

#include "app/editor/KeptDraft.hpp"
#include "core/store/Store.hpp"
#include "support/Items.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/editor/AlsoSection.hpp"
#include "ui/editor/CloseQuestion.hpp"
#include "ui/editor/RoutineEditor.hpp"
#include "ui/editor/RoutineEditorWindow.hpp"
#include "ui/editor/WhenSection.hpp"
#include "ui/editor/AddMenu.hpp"
#include "ui/shell/QuitFlow.hpp"
#include "ui/shots/EditorStage.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/SkySwitch.hpp"
#include "ui/theme/SunButton.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ostrel::ui {
namespace {

using namespace std::chrono_literals;

// What the loop returns when the test ended it itself: the loop was still running.
constexpr int stillRunning = 99;

enum class Answer { none, save, discard, cancel };

QAbstractButton* button(RoutineEditor& editor, Answer answer) {
    CloseQuestion* question = editor.closeQuestion();
    switch (answer) {
    case Answer::save:
        return question->saveButton();
    case Answer::discard:
        return question->discardButton();
    case Answer::cancel:
        return question->cancelButton();
    case Answer::none:
        break;
    }
    return nullptr;
}

// Times read "09:00" (en_GB), as the editor's other window tests have them.
class QuitFlowTest : public ::testing::Test {
protected:
    QuitFlowTest() : stage(MachineState::withOwnApp(), Calendar("Europe/Berlin", "en_GB"), &store) {
        // As the application has it (prepareApplication): the last window closing ends nothing.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    ~QuitFlowTest() override {
        RoutineEditorWindow::close();
        QApplication::setQuitOnLastWindowClosed(quits_);
    }

    std::unique_ptr<RoutineDraft> physics() {
        Routine routine{ContextKey::event("physics")};
        routine.items = {test::app("org.gnome.gedit")};
        return std::make_unique<RoutineDraft>(routine, std::vector<CalendarSeries>{{"physics", "Physics", 0}}, false,
                                              stage.calendar(), stage.settings(), noNetworks);
    }
    RoutineEditor* shown(RoutineEditor* editor) {
        window = RoutineEditorWindow::current();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.data(), test::testDeadlineMs(5s)));
        QApplication::setActiveWindow(window);
        stage.time().settle(); // the shortcuts are listed
        return editor;
    }
    RoutineEditor* open(std::unique_ptr<RoutineDraft> draft) {
        return shown(RoutineEditorWindow::show(stage.context(), std::move(draft), false));
    }
    // As the application's start offers it, on the stage's editor.
    void offer(QuitFlow& flow) {
        flow.offerKept({{{"physics", "Physics", 0}}, stage.calendar(), stage.settings(), noNetworks,
                        [this](std::unique_ptr<RoutineDraft> draft) {
                            return RoutineEditorWindow::show(stage.context(), std::move(draft), false);
                        }});
    }

    // Runs the main loop as main does, with during run first thing in it; gives what the loop ended
    // with, or stillRunning when nothing had ended it by the deadline.
    static int runLoop(const std::function<void()>& during) {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(stillRunning); });
        deadline.start(test::testDeadlineMs(10s));
        QTimer::singleShot(0, qApp, during);
        return QApplication::exec();
    }
    // Ends the loop with stillRunning once whatever is already waiting in it has run.
    static void endLoopAfterWhatWaits() {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(stillRunning); });
    }

    bool stored() { return store.routineEdits().count("event:physics") == 1; }

    const Wording::NetworkName noNetworks = [](const std::string&) { return std::optional<std::string>(); };
    const bool quits_ = QApplication::quitOnLastWindowClosed();
    const test::TempDir dir;
    Store store{dir / "quev.sqlite"};
    shots::EditorStage stage;
    const std::filesystem::path keptFile = KeptDraft::fileIn(dir.path());
    QPointer<CloudPanel> window;
};

// The tray's Quit with a change in the editor asks the editor's question; Save (once stored) and
// Discard then end the loop, Cancel leaves it running with the editor open. With nothing changed it
// ends at once. A quit the student answered keeps nothing for the next start.
TEST_F(QuitFlowTest, AChosenQuitAsksFirstThenEndsAfterSaveOrDiscardNeverAfterCancel) {
    struct Case {
        const char* what;
        bool changed;
        Answer answer;
        bool ends;
        bool stores;
        bool menuOpen = false; // one of the editor's menus is open as the quit comes
    };
    const Case cases[] = {
        {"nothing changed", false, Answer::none, true, false},
        {"Discard", true, Answer::discard, true, false},
        {"Save", true, Answer::save, true, true},
        {"Cancel", true, Answer::cancel, false, false},
        {"Discard, with a menu of the editor open", true, Answer::discard, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoutineEditor* editor = open(physics());
        if (c.changed) {
            editor->also()->mute()->click();
        }
        QuitFlow flow;
        flow.setKeptFile(keptFile);
        bool asked = false;
        const int ended = runLoop([&] {
            if (c.menuOpen) {
                QTest::mouseClick(editor->when()->addMenu(), Qt::LeftButton);
                EXPECT_NE(QApplication::activePopupWidget(), nullptr);
            }
            flow.quitAsked();
            asked = editor->closeQuestion()->isVisible();
            if (QAbstractButton* answer = button(*editor, c.answer); asked && answer != nullptr) {
                QTest::mouseClick(answer, Qt::LeftButton);
            }
            if (!c.ends) {
                endLoopAfterWhatWaits();
            }
        });
        EXPECT_EQ(asked, c.changed);
        EXPECT_EQ(ended, c.ends ? 0 : stillRunning);
        EXPECT_EQ(stored(), c.stores);
        EXPECT_FALSE(std::filesystem::exists(keptFile));
        if (c.ends) {
            EXPECT_TRUE(window.isNull()) << "the editor went while the loop ended";
        } else {
            ASSERT_FALSE(window.isNull());
            EXPECT_TRUE(window->isVisible());
            EXPECT_TRUE(editor->draft().edits().mute) << "Cancel keeps editing";
        }
        RoutineEditorWindow::close();
        store.deleteEdits("event:physics");
    }
}

// A quit no one answers (the session's SIGTERM at a logout) ends the loop at once, asking nothing,
// and keeps the unsaved routine; the next start offers it with a line saying so, as the student
// left it, and lets it go once they are done with it. Ended again with it unsaved, it is kept again.
TEST_F(QuitFlowTest, AnUnansweredQuitEndsAtOnceAndTheNextStartOffersTheRoutineOnce) {
    {
        RoutineEditor* editor = open(physics());
        editor->also()->mute()->click();
        QuitFlow flow;
        flow.setKeptFile(keptFile);
        bool asked = true;
        EXPECT_EQ(runLoop([&] {
                      flow.quitNow();
                      asked = editor->closeQuestion()->isVisible();
                  }),
                  0);
        EXPECT_FALSE(asked);
        EXPECT_TRUE(window.isNull());
        EXPECT_FALSE(stored());
    }
    ASSERT_TRUE(std::filesystem::exists(keptFile));
    const std::optional<KeptDraft> kept = KeptDraft::read(keptFile);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->edits.mute);

    struct Case {
        const char* what;
        std::function<void(RoutineEditor&, QuitFlow&)> act;
        bool keptAfter;
        bool stores;
    };
    const Case cases[] = {
        {"discarded",
         [this](RoutineEditor& editor, QuitFlow&) {
             window->close();
             QTest::mouseClick(editor.closeQuestion()->discardButton(), Qt::LeftButton);
         },
         false, false},
        {"saved", [](RoutineEditor& editor, QuitFlow&) { QTest::mouseClick(editor.saveButton(), Qt::LeftButton); },
         false, true},
        {"put back as it was and closed",
         [this](RoutineEditor& editor, QuitFlow&) {
             editor.also()->mute()->click();
             window->close();
         },
         false, false},
        {"left unsaved at another unanswered quit",
         [](RoutineEditor&, QuitFlow& flow) { EXPECT_EQ(runLoop([&] { flow.quitNow(); }), 0); }, true, false},
        {"put back as it was, then the application ended",
         [](RoutineEditor& editor, QuitFlow& flow) {
             editor.also()->mute()->click();
             EXPECT_EQ(runLoop([&] { flow.quitNow(); }), 0);
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kept->write(keptFile);
        QuitFlow next;
        next.setKeptFile(keptFile);
        offer(next);
        RoutineEditor* editor = RoutineEditorWindow::currentEditor();
        ASSERT_NE(editor, nullptr);
        shown(editor);
        EXPECT_TRUE(editor->keptLine()->isVisible());
        EXPECT_EQ(editor->keptLine()->text(), KeptDraft::offeredLine);
        EXPECT_TRUE(editor->draft().edits().mute);
        EXPECT_TRUE(editor->controller().hasUnsavedChanges());
        offer(next);
        EXPECT_EQ(RoutineEditorWindow::currentEditor(), editor) << "offered once";

        c.act(*editor, next);
        QTRY_VERIFY(window.isNull() || !window->isVisible());
        QTRY_COMPARE(std::filesystem::exists(keptFile), c.keptAfter);
        if (c.keptAfter) {
            EXPECT_EQ(KeptDraft::read(keptFile), kept);
        }
        EXPECT_EQ(stored(), c.stores);
        RoutineEditorWindow::close();
        store.deleteEdits("event:physics");
    }
}

// A file that is no kept routine opens nothing and goes; a kept routine never takes the place of an
// editor already open: it waits for a later start.
TEST_F(QuitFlowTest, AKeptFileThatDoesNotReadOpensNothingAndGoes) {
    dir.write(KeptDraft::fileName, "{\"key\": ");
    QuitFlow flow;
    flow.setKeptFile(keptFile);
    offer(flow);
    EXPECT_EQ(RoutineEditorWindow::currentEditor(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(keptFile));

    const KeptDraft kept{ContextKey::event("physics"), {test::app("org.gnome.gedit")}, {}, RoutineEdits{.mute = true}};
    kept.write(keptFile);
    RoutineEditor* editing = open(physics());
    QuitFlow busy;
    busy.setKeptFile(keptFile);
    offer(busy);
    EXPECT_EQ(RoutineEditorWindow::currentEditor(), editing) << "the editor open stays";
    EXPECT_FALSE(editing->keptLine()->isVisible());
    EXPECT_EQ(KeptDraft::read(keptFile), kept) << "kept for a start with no editor open";
}

} // namespace
} // namespace ostrel::ui
