// The Settings window offscreen: one window for the process that reopens on the section last
// shown, the 2 s refresh that runs only while the window is shown (in virtual time), the rail's
// dot that follows the set-up steps, and the page's controls acting through the rules.

#include "app/settings/SettingsPages.hpp"
#include "app/settings/SettingsSelection.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/settings/SettingsPage.hpp"
#include "ui/settings/SettingsView.hpp"
#include "ui/settings/SettingsWindow.hpp"
#include "ui/shots/SettingsStage.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/theme/SkyLink.hpp"
#include "ui/theme/SkySwitch.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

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

    Settings settings{Settings::inMemory};
    std::unique_ptr<shots::SettingsStage> stage;
};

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

} // namespace
} // namespace ostrel::ui
