// The Settings window offscreen: one window for the process that reopens on the section last
// shown, the 2 s refresh that runs only while the window is shown (in virtual time), the rail's
// dot that follows the set-up steps, and the page's controls acting through the rules.

#include "app/settings/SettingsPages.hpp"
#include "app/settings/SettingsRules.hpp"
#include "app/settings/SettingsSelection.hpp"
#include "platform/InstallKind.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/settings/SettingsPage.hpp"
#include "ui/settings/SettingsRow.hpp"
#include "ui/settings/SettingsView.hpp"
#include "ui/settings/SettingsWindow.hpp"
#include "ui/shots/SettingsStage.hpp"
#include "ui/WarmUp.hpp"
#include "support/TestDeadline.hpp"
#include "ui/theme/KeptShadow.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/SkySwitch.hpp"

#include "app/assistant/NuvoTalk.hpp"
#include "ui/assistant/DepthSlider.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::ui {
namespace {

class SettingsWindowTest : public ::testing::Test {
protected:
    ~SettingsWindowTest() override {
        SettingsWindow::discard();
        SettingsWindow::selection().setSection(SettingsSection::general);
    }

    void make(const json::Value& state = json::Value::object()) {
        stage = std::make_unique<shots::SettingsStage>(MachineState::withOwnApp(), settings, state);
    }
    void show(std::optional<SettingsSection> section = std::nullopt) {
        SettingsWindow::show(stage->app(), section, stage->effects());
        settle();
    }
    void settle() {
        stage->settle();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SettingsPage& page() { return *SettingsWindow::view()->page(); }
    const SettingsItem& item(std::string_view title) {
        for (const SettingsItem& one : page().items()) {
            if (one.title == title || one.label == title) return one;
        }
        throw std::out_of_range(std::string(title));
    }

    // Queues the window's making ahead on queue, then runs the loop until at most `left` of the
    // queued steps remain; false at the deadline.
    bool prepare(WarmUp& queue, std::size_t left = 0) {
        SettingsWindow::prepare(stage->app(), stage->effects(), queue);
        return runSteps(queue, left);
    }
    static bool runSteps(WarmUp& queue, std::size_t left = 0) {
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (queue.pending() <= left) loop.quit();
        });
        check.start(0);
        QTimer::singleShot(test::testDeadlineMs(std::chrono::seconds(20)), &loop, [&] { loop.exit(1); });
        return loop.exec() == 0;
    }
    // Settings views anywhere in the process, in a window or not.
    static int viewsAlive() {
        int count = 0;
        for (QWidget* widget : QApplication::allWidgets()) {
            if (qobject_cast<SettingsView*>(widget) != nullptr) ++count;
        }
        return count;
    }

    Settings settings{Settings::inMemory};
    std::unique_ptr<shots::SettingsStage> stage;
};

// Made ahead on the idle turns, the window is whole but hidden, its native window made, and the
// first show shows that same window and page without making anything.
TEST_F(SettingsWindowTest, PreparedAheadTheFirstShowOnlyShowsTheWindowMadeBefore) {
    // The agent not asked yet: asked ahead, its answer (no agent: an install button) is on the
    // page before it shows, not a row made as it shows.
    make();
    WarmUp queue;
    SettingsWindow::prepare(stage->app(), stage->effects(), queue);
    EXPECT_EQ(SettingsWindow::window(), nullptr) << "queuing makes nothing";
    ASSERT_TRUE(runSteps(queue));
    settle();

    CloudPanel* window = SettingsWindow::window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->testAttribute(Qt::WA_WState_Created)) << "the native window is made ahead";
    EXPECT_EQ(window->windowTitle(), "Ostrel Settings");
    EXPECT_FALSE(SettingsWindow::view()->refreshing()) << "hidden, it reads nothing";
    SettingsPage* prepared = SettingsWindow::view()->page();
    ASSERT_NE(prepared, nullptr);
    EXPECT_EQ(prepared->section(), SettingsSection::general);
    EXPECT_NE(prepared->control("Install Codex"), nullptr);
    const QList<QWidget*> made = window->findChildren<QWidget*>();

    show();
    EXPECT_EQ(SettingsWindow::window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(SettingsWindow::view()->page(), prepared);
    EXPECT_EQ(window->findChildren<QWidget*>(), made) << "the show made or dropped no widget";
    EXPECT_TRUE(SettingsWindow::view()->refreshing());
    EXPECT_EQ(viewsAlive(), 1);

    // For the eye: the window made ahead beside one made by its show.
    if (const char* shots = std::getenv("OSTREL_TEST_SHOTS"); shots != nullptr && *shots != '\0') {
        const QDir folder(QString::fromUtf8(shots));
        QDir().mkpath(folder.path());
        window->grab().save(folder.filePath("settings-made-ahead.png"));
        SettingsWindow::discard();
        show();
        SettingsWindow::window()->grab().save(folder.filePath("settings-made-at-show.png"));
    }
}

// The window made ahead looks as one made by its show, its title's kept shadow included: the first
// drawing ahead must not leave a picture that the show then draws in the wrong place.
TEST_F(SettingsWindowTest, AWindowMadeAheadIsDrawnAsOneMadeByItsShow) {
    make();
    const auto picture = [] {
        QImage image = SettingsWindow::window()->grab().toImage();
        SettingsWindow::discard();
        return image;
    };
    KeptShadow::forgetAll();
    show();
    const QImage madeAtShow = picture();

    KeptShadow::forgetAll();
    WarmUp queue;
    ASSERT_TRUE(prepare(queue));
    settle();
    show();
    const QImage madeAhead = picture();
    ASSERT_EQ(madeAhead.size(), madeAtShow.size());
    int differ = 0;
    for (int y = 0; y < madeAhead.height(); ++y) {
        for (int x = 0; x < madeAhead.width(); ++x) {
            if (madeAhead.pixel(x, y) != madeAtShow.pixel(x, y)) ++differ;
        }
    }
    EXPECT_EQ(differ, 0) << "pixels that differ";
}

// What changed between the making and the show is what the show draws: a prepared window never
// shows what stood when it was made.
TEST_F(SettingsWindowTest, APreparedWindowShowsWhatStandsAtTheShowNotAtTheMaking) {
    struct Case {
        const char* name;
        SettingsSection section;                                // where it is shown
        std::function<void()> change; // done between making and show
        std::function<void()> check;  // on the shown window
    };
    const Case cases[] = {
        {"a setting changed elsewhere", SettingsSection::general,
         [this] { settings.set(settingsKeys::nuvoHidden, true); },
         [this] {
             auto* shown = qobject_cast<SkySwitch*>(page().control("Show Nuvo"));
             ASSERT_NE(shown, nullptr);
             EXPECT_FALSE(shown->isChecked());
         }},
        {"the login entry made behind its back", SettingsSection::general,
         [this] { stage->machine().loginItems().registerApp(); },
         [this] {
             auto* login = qobject_cast<SkySwitch*>(page().control("Open at login"));
             ASSERT_NE(login, nullptr);
             EXPECT_TRUE(login->isChecked());
         }},
        {"calendar access refused", SettingsSection::calendar,
         [this] { stage->machine().setPermission("calendar", MachineState::Permission::denied); },
         [this] {
             const QString detail = QString::fromStdString(SettingsRules::desktopCalendarDetail(CalendarAccess::denied));
             QWidget* choice = page().itemWidget("The desktop calendar");
             ASSERT_NE(choice, nullptr);
             const QLabel* shown = nullptr;
             for (const QLabel* label : choice->findChildren<QLabel*>()) {
                 if (label->text() == detail) shown = label;
             }
             ASSERT_NE(shown, nullptr) << detail.toStdString();
             EXPECT_TRUE(shown->isVisible());
             EXPECT_NE(page().control("Turn on Calendars access"), nullptr);
         }},
        {"every set-up step done", SettingsSection::permissions,
         [this] {
             stage->machine().setTrusted(true);
             stage->machine().setPermission("calendar", MachineState::Permission::granted);
             stage->machine().setLocationAuthorization(MachineState::LocationAuthorization::always);
             stage->app().launchAtLogin().set(true);
         },
         [this] {
             EXPECT_FALSE(SettingsWindow::view()->railButton(SettingsSection::permissions)->dot());
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        SettingsWindow::discard();
        SettingsWindow::selection().setSection(each.section);
        settings.remove(settingsKeys::nuvoHidden);
        make(json::Value{{"calendarAccess", "granted"}});
        WarmUp queue;
        ASSERT_TRUE(prepare(queue));
        ASSERT_NE(SettingsWindow::window(), nullptr);
        ASSERT_FALSE(SettingsWindow::window()->isVisible());
        each.change();
        show();
        ASSERT_TRUE(SettingsWindow::window()->isVisible());
        ASSERT_EQ(page().section(), each.section);
        each.check();
    }
}

// A show between two steps of the making (the student was quicker) shows one whole window, made
// of what the steps before made; the steps left do nothing to it. A discard between two steps
// leaves the steps left nothing to do.
TEST_F(SettingsWindowTest, AShowOrADiscardBetweenTheStepsOfTheMakingLeavesOneWholeWindow) {
    make();
    WarmUp counting;
    SettingsWindow::prepare(stage->app(), stage->effects(), counting);
    const std::size_t steps = counting.pending();
    ASSERT_GE(steps, 2u);
    ASSERT_TRUE(runSteps(counting));
    for (std::size_t done = 0; done <= steps; ++done) {
        SCOPED_TRACE("after " + std::to_string(done) + " steps");
        SettingsWindow::discard();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(viewsAlive(), 0);
        WarmUp queue;
        ASSERT_TRUE(prepare(queue, steps - done));
        show(SettingsSection::about);
        CloudPanel* window = SettingsWindow::window();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(page().section(), SettingsSection::about);
        ASSERT_TRUE(runSteps(queue));
        EXPECT_EQ(SettingsWindow::window(), window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(viewsAlive(), 1) << "one view, in the window";
        EXPECT_EQ(SettingsWindow::view()->window(), window);
    }
    // Discarded half-way: the steps left make nothing.
    SettingsWindow::discard();
    WarmUp queue;
    ASSERT_TRUE(prepare(queue, steps - 1));
    SettingsWindow::discard();
    ASSERT_TRUE(runSteps(queue));
    EXPECT_EQ(SettingsWindow::window(), nullptr);
    EXPECT_EQ(viewsAlive(), 0);
}

TEST_F(SettingsWindowTest, OneWindowForTheProcessReopensOnTheSectionLastShown) {
    make();
    show();
    CloudPanel* window = SettingsWindow::window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Ostrel Settings");
    EXPECT_EQ(window->size(), QSize(760, 620));
    SettingsView* view = SettingsWindow::view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(page().section(), SettingsSection::general) << "first use opens on General";
    EXPECT_TRUE(view->railButton(SettingsSection::general)->selected());

    // The student picks Permissions in the rail, then closes the window.
    view->railButton(SettingsSection::permissions)->click();
    settle();
    EXPECT_EQ(page().section(), SettingsSection::permissions);
    EXPECT_TRUE(view->railButton(SettingsSection::permissions)->selected());
    EXPECT_FALSE(view->railButton(SettingsSection::general)->selected());
    window->close();
    EXPECT_FALSE(window->isVisible());

    show();
    EXPECT_EQ(SettingsWindow::window(), window) << "never made twice";
    EXPECT_EQ(SettingsWindow::view(), view);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(page().section(), SettingsSection::permissions) << "reopened where it was left";

    show(SettingsSection::calendar);
    EXPECT_EQ(SettingsWindow::window(), window);
    EXPECT_EQ(page().section(), SettingsSection::calendar);
    EXPECT_TRUE(view->pageArea()->geometry() == SettingsView::pageFrame);
}

TEST_F(SettingsWindowTest, TheRefreshRunsEveryTwoSecondsOnlyWhileTheWindowIsShown) {
    make();
    show(SettingsSection::general);
    SettingsView* view = SettingsWindow::view();
    EXPECT_TRUE(view->refreshing());
    EXPECT_FALSE(item("Open at login").on);

    // The entry made behind the application's back (only a refresh reads it): the switch follows
    // within 2 s, without anything else asking.
    stage->machine().loginItems().registerApp();
    stage->time().advance(1.9);
    settle();
    EXPECT_FALSE(item("Open at login").on) << "not before the next refresh";
    stage->time().advance(0.2);
    settle();
    EXPECT_TRUE(item("Open at login").on);
    EXPECT_TRUE(qobject_cast<SkySwitch*>(page().control("Open at login"))->isChecked());

    // Hidden, nothing is read any more however long it stays closed.
    SettingsWindow::window()->close();
    settle();
    EXPECT_FALSE(view->refreshing());
    stage->machine().loginItems().unregisterApp();
    stage->time().advance(60);
    settle();
    EXPECT_EQ(stage->app().launchAtLogin().status(), LoginItemStatus::enabled) << "the model was not read while hidden";

    // Shown again: read at once, and every 2 s again.
    show();
    EXPECT_EQ(stage->app().launchAtLogin().status(), LoginItemStatus::notRegistered);
    EXPECT_FALSE(item("Open at login").on);
    EXPECT_TRUE(view->refreshing());
    stage->machine().loginItems().registerApp();
    stage->time().advance(2);
    settle();
    EXPECT_TRUE(item("Open at login").on);
}

TEST_F(SettingsWindowTest, ThePermissionsDotFollowsTheSetUpSteps) {
    make();
    show(SettingsSection::general);
    SettingsView* view = SettingsWindow::view();
    RailButton* permissions = view->railButton(SettingsSection::permissions);
    ASSERT_GE(stage->app().setupRemaining(), 1);
    EXPECT_TRUE(permissions->dot());
    const auto dotColour = [&] {
        QImage image(permissions->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        permissions->render(&image);
        // The dot's centre: 12 px in from the right, half-way down.
        return image.pixelColor((permissions->width() - 12 - 4) * 2, permissions->height()).rgb();
    };
    EXPECT_EQ(dotColour(), Sky::sun().rgb());
    for (RailButton* other : {view->railButton(SettingsSection::general), view->railButton(SettingsSection::about)}) {
        EXPECT_FALSE(other->dot()) << other->text().toStdString();
    }
    view->railButton(SettingsSection::permissions)->click();
    settle();
    EXPECT_TRUE(permissions->dot()) << "selected or not";

    // Every step done in the desktop: the dot goes at the next refresh.
    stage->machine().setTrusted(true);
    stage->machine().setPermission("calendar", MachineState::Permission::granted);
    stage->machine().setLocationAuthorization(MachineState::LocationAuthorization::always);
    stage->app().launchAtLogin().set(true);
    stage->time().advance(2);
    settle();
    EXPECT_EQ(stage->app().setupRemaining(), 0);
    EXPECT_FALSE(permissions->dot());
    EXPECT_NE(dotColour(), Sky::sun().rgb());
}

TEST_F(SettingsWindowTest, ControlsActThroughTheRulesAndShowWhereTheyStand) {
    make(json::Value{{"googleSignedIn", true}, {"calendarSource", "google"}});
    show(SettingsSection::general);
    auto* showNuvo = qobject_cast<SkySwitch*>(page().control("Show Nuvo"));
    ASSERT_NE(showNuvo, nullptr);
    EXPECT_TRUE(showNuvo->isChecked());
    showNuvo->click();
    settle();
    EXPECT_EQ(settings.boolean(settingsKeys::nuvoHidden), true);
    EXPECT_FALSE(qobject_cast<SkySwitch*>(page().control("Show Nuvo"))->isChecked());

    // Talking on brings the depth row; its slider is the engine's depth.
    qobject_cast<SkySwitch*>(page().control("Talk to Nuvo with ChatGPT"))->click();
    settle();
    ASSERT_NE(page().control("How hard Nuvo thinks"), nullptr);

    // Sign-out answered Cancel changes nothing; Sign Out signs out and the link goes.
    show(SettingsSection::calendar);
    auto* signOut = qobject_cast<SkyLink*>(page().control("Sign out of Google"));
    ASSERT_NE(signOut, nullptr);
    stage->effects().answer(false);
    signOut->click();
    settle();
    EXPECT_TRUE(stage->app().googleConnected());
    ASSERT_NE(page().control("Sign out of Google"), nullptr);
    stage->effects().answer(true);
    qobject_cast<SkyLink*>(page().control("Sign out of Google"))->click();
    settle();
    EXPECT_FALSE(stage->app().googleConnected());
    EXPECT_EQ(page().control("Sign out of Google"), nullptr);
    EXPECT_TRUE(item("The desktop calendar").on);
}

// The Updates row says how this copy is updated, by the way it was installed, in full on the page.
TEST_F(SettingsWindowTest, ARowThatComesKeepsTheRowsBeforeItAndThePageIsWholeAfterIt) {
    make();
    show(SettingsSection::general);
    const std::vector<std::string> before = {"Open at login", "Show Nuvo", "Talk to Nuvo with ChatGPT"};
    std::vector<QWidget*> widgets;
    for (const std::string& title : before) {
        widgets.push_back(page().itemWidget(title));
        ASSERT_NE(widgets.back(), nullptr) << title;
    }
    const std::size_t rowsBefore = page().items().size();

    // Talking on brings the depth row after the talk row.
    qobject_cast<SkySwitch*>(page().control("Talk to Nuvo with ChatGPT"))->click();
    settle();
    ASSERT_GT(page().items().size(), rowsBefore);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(page().itemWidget(before[i]), widgets[i]) << before[i] << " is kept";
    }

    // Every item is drawn, shown, in its order down the page, and the page holds them all.
    int bottom = -1;
    for (const SettingsItem& item : page().items()) {
        const std::string& name = item.title.empty() ? item.label : item.title;
        QWidget* widget = page().itemWidget(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_TRUE(widget->isVisibleTo(&page())) << name;
        EXPECT_GE(widget->y(), bottom) << name;
        bottom = widget->geometry().bottom();
    }
    EXPECT_GE(page().height(), bottom);

    // A kept row still acts on its own item.
    qobject_cast<SkySwitch*>(page().control("Show Nuvo"))->click();
    settle();
    EXPECT_EQ(settings.boolean(settingsKeys::nuvoHidden), true);
    EXPECT_FALSE(qobject_cast<SkySwitch*>(page().control("Show Nuvo"))->isChecked());
}

TEST_F(SettingsWindowTest, TheUpdatesRowSaysHowThisCopyIsUpdated) {
    for (const char* kind : {"debian", "portable", "source"}) {
        SCOPED_TRACE(kind);
        SettingsWindow::discard();
        make(json::Value{{"installKind", kind}, {"version", "0.4.1"}});
        show(SettingsSection::general);
        const QString expected =
            QString::fromStdString(SettingsRules::updatesDetail("0.4.1", *installKindFromString(kind)));
        const QLabel* shown = nullptr;
        for (const QLabel* label : SettingsWindow::view()->findChildren<QLabel*>()) {
            if (label->text() == expected) shown = label;
        }
        ASSERT_NE(shown, nullptr) << expected.toStdString();
        EXPECT_TRUE(shown->isVisible());
        // Wrapped, never cut: the label is as tall as its text needs at its width.
        EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
    }
}

// Notches of a mouse wheel over widget's centre (positive: away from the student, up); whether
// the widget took them. What a widget leaves, Qt hands on to its parents, up to the page's scroll
// area.
bool turnWheel(QWidget* widget, int notches) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    return wheel.isAccepted();
}

TEST_F(SettingsWindowTest, TheWheelScrollsThePagePastItsChoicesAndMovesOneOnlyOnceItHasTheKeyboard) {
    make(json::Value{{"talk", true}, {"modelServer", json::Value::array({"llama3.2:1b", "tiny:latest"})},
                     {"model", "llama3.2:1b"}});
    show(SettingsSection::general);
    struct Case {
        const char* row;
        std::function<QWidget*()> control;          // what the wheel turns over
        std::function<std::string()> stored;        // what the settings hold for it
        std::string before;
        std::string after;                          // once it has the keyboard, a notch down
    };
    const Case cases[] = {
        {"How hard Nuvo thinks",
         [&] { return static_cast<QWidget*>(qobject_cast<DepthSlider*>(page().control("How hard Nuvo thinks"))->slider()); },
         [&] {
             const auto depth = settings.number(settingsKeys::nuvoDepth);
             return depth ? std::to_string(static_cast<int>(*depth)) : std::string("unset");
         },
         "unset", "0"},
        {"On-device model", [&] { return page().control("On-device model"); },
         [&] { return settings.text(settingsKeys::languageModelName).value_or("unset"); }, "llama3.2:1b",
         "tiny:latest"},
    };
    QScrollBar* scroll = SettingsWindow::view()->pageArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "the whole page can be scrolled to";
    for (const Case& each : cases) {
        SCOPED_TRACE(each.row);
        QWidget* control = each.control();
        ASSERT_NE(control, nullptr);
        ASSERT_FALSE(control->hasFocus());

        // Scrolling over it leaves the choice as it was, and the wheel to the page, which scrolls.
        scroll->setValue(scroll->maximum() / 2);
        const int at = scroll->value();
        EXPECT_FALSE(turnWheel(control, -1));
        settle();
        EXPECT_EQ(each.stored(), each.before) << "nothing stored";
        EXPECT_FALSE(turnWheel(control, 1));
        EXPECT_EQ(each.stored(), each.before);
        EXPECT_TRUE(turnWheel(SettingsWindow::view()->pageArea()->viewport(), -1));
        EXPECT_GT(scroll->value(), at);

        // Tabbed to, it takes the wheel: a notch down is the next choice, stored at once.
        control = each.control();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        const int scrolled = scroll->value();
        EXPECT_TRUE(turnWheel(control, -1));
        settle();
        EXPECT_EQ(each.stored(), each.after);
        EXPECT_EQ(scroll->value(), scrolled);
        control->clearFocus();
    }
}

TEST_F(SettingsWindowTest, TheOnDeviceModelRowOffersTheServersModelsAndIsOffWithoutAServer) {
    struct Case {
        const char* name;
        json::Value server;
        QString detail;
        QStringList options;
        QString shown; // the pop-up's choice; empty: none
    };
    const Case cases[] = {
        {"models listed", json::Value::array({"llama3.2:1b", "tiny:latest"}),
         "The model server at 127.0.0.1:11434 is running. Pick the model Ostrel uses.", {"llama3.2:1b", "tiny:latest"},
         ""},
        {"no server", "notRunning", "No model server answers at 127.0.0.1:11434. Start one, and its models show here.",
         {}, ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        SettingsWindow::discard();
        settings.remove(settingsKeys::languageModelName);
        make(json::Value{{"modelServer", each.server}});
        show(SettingsSection::general);
        auto* row = qobject_cast<SettingsRow*>(page().itemWidget("On-device model"));
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->detailLabel(), nullptr);
        EXPECT_EQ(row->detailLabel()->text(), each.detail);
        auto* menu = qobject_cast<QComboBox*>(page().control("On-device model"));
        ASSERT_NE(menu, nullptr);
        QStringList options;
        for (int index = 0; index < menu->count(); ++index) options.push_back(menu->itemText(index));
        EXPECT_EQ(options, each.options);
        EXPECT_EQ(menu->isEnabled(), !each.options.isEmpty());
        EXPECT_EQ(menu->currentText(), each.shown);
        if (each.options.isEmpty()) continue;

        // Picked with the keyboard as a student would: the choice is stored and the row says so.
        menu->setFocus(Qt::TabFocusReason);
        QTest::keyClick(menu, Qt::Key_Down);
        settle();
        EXPECT_EQ(settings.text(settingsKeys::languageModelName), "llama3.2:1b");
        row = qobject_cast<SettingsRow*>(page().itemWidget("On-device model"));
        EXPECT_EQ(row->detailLabel()->text(), "Ostrel uses llama3.2:1b on the model server at 127.0.0.1:11434.");
        EXPECT_EQ(qobject_cast<QComboBox*>(page().control("On-device model"))->currentText(), "llama3.2:1b");
    }
}

} // namespace
} // namespace ostrel::ui

