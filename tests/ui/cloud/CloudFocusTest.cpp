// A click in a cloud window leaves no keyboard focus ring behind: the control Tab reached gives the
// focus up when the student clicks another one (Home's tabs, Settings' rail), so only the item the
// click selected looks selected; Tab still brings the ring back.

#include "app/home/TabSelection.hpp"
#include "app/settings/SettingsSelection.hpp"
#include "core/store/Store.hpp"
#include "platform/Settings.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualRuntime.hpp"
#include "platform/sim/VirtualTime.hpp"
#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/home/HomeView.hpp"
#include "ui/settings/SettingsView.hpp"
#include "ui/settings/SettingsWindow.hpp"
#include "ui/shots/SettingsStage.hpp"
#include "ui/theme/SkyTabs.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::ui {
namespace {

void showWithFocus(QWidget* window) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::testDeadlineMs(std::chrono::seconds(5))));
}

// Whether the control draws the theme's focus ring: its drawing differs from its drawing without
// the focus.
bool drawsARing(QAbstractButton& control) {
    const QImage with = control.grab().toImage();
    const bool had = control.hasFocus();
    control.clearFocus();
    const QImage without = control.grab().toImage();
    if (had) control.setFocus(Qt::TabFocusReason);
    return with != without;
}

// Writes the window's picture to $OSTREL_TEST_SHOTS/name.png when that folder is set, to look at.
void keepFocusShot(QWidget& window, const std::string& name) {
    const char* folder = std::getenv("OSTREL_TEST_SHOTS");
    if (folder == nullptr || *folder == '\0') return;
    QDir().mkpath(QString::fromUtf8(folder));
    window.grab().save(QDir(QString::fromUtf8(folder)).filePath(QString::fromStdString(name) + ".png"));
}

// Tabs along the window from its start until the control has the focus; false when Tab never gets there.
bool tabAlongTo(QWidget* window, QWidget* control) {
    for (int i = 0; i < 40 && !control->hasFocus(); ++i) QTest::keyClick(window, Qt::Key_Tab);
    return control->hasFocus();
}

class CloudFocusTest : public ::testing::Test {
protected:
    ~CloudFocusTest() override {
        SettingsWindow::discard();
        SettingsWindow::selection().setSection(SettingsSection::general);
    }

    test::TempDir dir;
    Store store{dir.path() / "quev.sqlite"};
    VirtualTime time{1'796'814'000.0};
    VirtualRuntime runtime{time};
    SimulatedMachine machine{MachineState::withOwnApp(), &time};
    Platform platform{machine.platform()};
    Settings settings{Settings::inMemory};
    const Calendar calendar{"Europe/Berlin", "en_US"};
    const HomeContext context{&store,
                              nullptr,
                              nullptr,
                              nullptr,
                              settings,
                              runtime,
                              platform,
                              calendar,
                              [](std::unique_ptr<RoutineDraft>, bool) {},
                              [](std::function<void()>) { return Subscription(); },
                              [] {}};
};

TEST_F(CloudFocusTest, AClickOnAnotherRailItemTakesTheFocusRingFromTheOneTabReached) {
    // Home's tab bar.
    TabSelection selection;
    const std::unique_ptr<CloudPanel> home(
        CloudWindow::make(HomeView::size, CloudWindow::lightsAt, new HomeView(context, selection, false)));
    HomeView* view = home->findChild<HomeView*>();
    ASSERT_NE(view, nullptr);

    // Settings' rail.
    Settings stageSettings{Settings::inMemory};
    shots::SettingsStage stage(MachineState::withOwnApp(), stageSettings, json::Value::object());
    SettingsWindow::show(stage.app(), SettingsSection::general, stage.effects());
    stage.settle();
    ASSERT_NE(SettingsWindow::view(), nullptr);

    struct Rail {
        const char* name;
        QWidget* window;
        QAbstractButton* reached; // by Tab
        QAbstractButton* clicked;
        std::function<bool()> clickedIsSelected;
        std::function<bool()> reachedIsSelected;
    };
    SettingsView* settingsView = SettingsWindow::view();
    const std::vector<Rail> rails = {
        {"Home's tabs", home.get(), view->tabs()->tabs()[0], view->tabs()->tabs()[1],
         [&] { return selection.tab() == HomeTab::time; }, [&] { return selection.tab() == HomeTab::routines; }},
        {"Settings' rail", SettingsWindow::window(), settingsView->railButton(SettingsSection::general),
         settingsView->railButton(SettingsSection::calendar),
         [&] { return settingsView->railButton(SettingsSection::calendar)->selected(); },
         [&] { return settingsView->railButton(SettingsSection::general)->selected(); }},
    };
    for (const Rail& rail : rails) {
        SCOPED_TRACE(rail.name);
        showWithFocus(rail.window);
        ASSERT_TRUE(tabAlongTo(rail.window, rail.reached)) << "Tab reaches the selected item";
        EXPECT_TRUE(drawsARing(*rail.reached)) << "and it shows the ring";
        keepFocusShot(*rail.window, std::string(rail.name) + " 1 reached by Tab");

        QTest::mouseClick(rail.clicked, Qt::LeftButton);
        stage.settle();
        QApplication::processEvents();
        EXPECT_TRUE(rail.clickedIsSelected());
        EXPECT_FALSE(rail.reachedIsSelected());
        EXPECT_FALSE(rail.reached->hasFocus()) << "the item Tab reached keeps no ring after the click";
        EXPECT_FALSE(rail.clicked->hasFocus()) << "a click draws no ring on what it clicks";
        keepFocusShot(*rail.window, std::string(rail.name) + " 2 another clicked");

        // The keyboard still shows where it is.
        ASSERT_TRUE(tabAlongTo(rail.window, rail.reached));
        EXPECT_TRUE(drawsARing(*rail.reached));
        rail.window->hide();
    }
}

TEST_F(CloudFocusTest, AClickLeavesTheFocusOfAFieldAndOfTheControlItLandsOnAsTheyWere) {
    auto* content = new QWidget;
    auto* field = new QLineEdit(content);
    field->setGeometry(300, 300, 200, 30);
    auto* tabs = new SkyTabs({"One", "Two"}, content);
    tabs->move(300, 400);
    const std::unique_ptr<CloudPanel> window(CloudWindow::make(CloudWindow::settingsSize, CloudWindow::lightsAt, content));
    showWithFocus(window.get());

    // A field has the focus: a click on a keyboard-only control leaves it there (typing goes on).
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    QTest::mouseClick(tabs->tabs()[1], Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus());

    // A tab reached by Tab and then clicked itself keeps its ring; a click on the sky takes it.
    ASSERT_TRUE(tabAlongTo(window.get(), tabs->tabs()[0]));
    QTest::mouseClick(tabs->tabs()[0], Qt::LeftButton);
    EXPECT_TRUE(tabs->tabs()[0]->hasFocus());
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(600, 560));
    EXPECT_FALSE(tabs->tabs()[0]->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

} // namespace
} // namespace ostrel::ui
