// The Settings pages' desktop effects: the data file handed to the file manager over D-Bus on a
// private bus (and, when no file manager answers there, nowhere without an app for folders), and the privacy page the
// application ships opened in the browser.

#include "platform/Settings.hpp"
#include "support/FakeBusService.hpp"
#include "support/PrivateBus.hpp"
#include "support/TempDir.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/onboarding/ConsentBox.hpp"
#include "ui/settings/QtSettingsEffects.hpp"
#include "ui/settings/SettingsPage.hpp"
#include "ui/settings/SettingsView.hpp"
#include "ui/settings/SettingsWindow.hpp"
#include "ui/theme/SkySwitch.hpp"
#include "ui/shots/SettingsStage.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <string>

namespace ostrel::ui {
namespace {

const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString fileManager = QStringLiteral("org.freedesktop.FileManager1");

// A machine whose browser opens web pages and local files.
MachineState withBrowser() {
    MachineState state = MachineState::withOwnApp();
    MachineState::InstalledApp browser;
    browser.appID = "org.mozilla.firefox";
    browser.name = "Firefox";
    state.installed.push_back(browser);
    state.defaultHandlers["https"] = browser.appID;
    state.defaultHandlers["file"] = browser.appID;
    return state;
}

class QtSettingsEffectsTest : public ::testing::Test {
protected:
    ~QtSettingsEffectsTest() override { QDBusConnection::disconnectFromBus(QStringLiteral("settings-effects-test")); }

    QtSettingsEffects::Services services(std::filesystem::path resources = {}) {
        QtSettingsEffects::Services given{std::move(resources), std::nullopt, [this] { ++quits; },
                                          QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                                                        QStringLiteral("settings-effects-test"))};
        return given;
    }

    test::PrivateBus bus;
    Settings settings{Settings::inMemory};
    shots::SettingsStage stage{MachineState::withOwnApp(), settings, json::Value::object()};
    int quits = 0;
};

TEST_F(QtSettingsEffectsTest, TheDataFileGoesToTheFileManagerAndElseItsFolderToTheOpener) {
    test::FakeBusService files(bus.address(), fileManager);
    files.answer(fileManagerPath, fileManager, QStringLiteral("ShowItems"), {});
    QtSettingsEffects effects(stage.app(), services());
    QSignalSpy shown(&effects, &QtSettingsEffects::dataFileShown);
    const std::filesystem::path file = "/home/student/.local/share/Quev/quev.sqlite";

    effects.showDataFile(file);
    ASSERT_TRUE(shown.wait(test::busAnswerMs));
    EXPECT_EQ(shown.takeFirst().at(0).toString(), "fileManager");
    const auto call = files.lastCall(fileManager, QStringLiteral("ShowItems"));
    ASSERT_TRUE(call.has_value());
    ASSERT_EQ(call->arguments().size(), 2);
    EXPECT_EQ(call->arguments().at(0).toStringList(),
              QStringList{QStringLiteral("file:///home/student/.local/share/Quev/quev.sqlite")});
    EXPECT_EQ(stage.machine().calls("openDocument"), 0);

    // No file manager on the bus, and no app here opens folders: nothing is handed to the opener
    // (which would give it to the browser); the path is copied instead.
    files.vanish();
    effects.showDataFile(file);
    ASSERT_TRUE(shown.wait(test::busAnswerMs));
    EXPECT_EQ(shown.takeFirst().at(0).toString(), "copied");
    EXPECT_EQ(files.calls(fileManager, QStringLiteral("ShowItems")), 1);
    EXPECT_EQ(stage.machine().calls("openDocument"), 0);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(window)) window->close();
    }
}

TEST_F(QtSettingsEffectsTest, ThePrivacyPageIsTheShippedOneAndTheWebSitesWhenAnInstallLostIt) {
    // Without a browser the button only logs: nothing is thrown out of the click.
    QtSettingsEffects nowhere(stage.app(), services());
    EXPECT_NO_THROW(nowhere.openAddress("https://ostrel.org"));

    Settings browserSettings{Settings::inMemory};
    shots::SettingsStage browsing{withBrowser(), browserSettings, json::Value::object()};
    test::TempDir resources;
    std::filesystem::create_directories(resources / "Privacy");
    std::ofstream(resources / "Privacy" / "privacy.html") << "<html></html>";
    QtSettingsEffects shipped(browsing.app(), services(resources.path()));
    shipped.openPrivacyPolicy();
    QtSettingsEffects lost(browsing.app(), services(resources / "nowhere"));
    lost.openPrivacyPolicy();
    lost.quit();
    browsing.time().advance(5); // the browser takes a moment to start

    const auto opened = browsing.machine().state().openedURLs;
    ASSERT_EQ(opened.size(), 2U);
    EXPECT_EQ(opened[0].url, "file://" + (resources / "Privacy" / "privacy.html").string());
    EXPECT_EQ(opened[1].url, "https://ostrel.org/privacy.html");
    EXPECT_EQ(quits, 1);
}

// Talking turned on in Settings without the screen consent: on a desktop that would grant it
// without a word, our own question comes over the Settings page, and only Allow grants it.
TEST_F(QtSettingsEffectsTest, TalkingTurnedOnInSettingsAsksForTheScreenOverThePageAndOnlyAllowGrantsIt) {
    stage.machine().setPermission("screenCapture", MachineState::Permission::notDetermined);
    QtSettingsEffects effects(stage.app(), services());
    const auto settle = [&] {
        stage.settle();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    SettingsWindow::show(stage.app(), SettingsSection::general, effects);
    settle();
    const auto talking = [] {
        return qobject_cast<SkySwitch*>(SettingsWindow::view()->page()->control("Talk to Nuvo with ChatGPT"));
    };
    const auto consentBox = []() -> ConsentBox* {
        for (QWidget* child : SettingsWindow::view()->findChildren<QWidget*>()) {
            if (auto* box = dynamic_cast<ConsentBox*>(child); box != nullptr && box->isVisible()) return box;
        }
        return nullptr;
    };
    const auto allowed = [&] { return stage.machine().screenCapture().isAllowed(); };

    struct Case {
        const char* name;
        int button; // 0: Allow, 1: Don't Allow, -1: Escape
        bool granted;
    };
    const Case cases[] = {{"Don't Allow", 1, false}, {"Escape", -1, false}, {"Allow", 0, true}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        if (talking()->isChecked()) talking()->click();
        settle();
        ASSERT_FALSE(talking()->isChecked());
        talking()->click();
        settle();
        ConsentBox* box = consentBox();
        ASSERT_NE(box, nullptr) << "the question stands over the page";
        EXPECT_EQ(box->accessibleName(), "“Ostrel” would like to see your screen.");
        EXPECT_FALSE(allowed()) << "nothing is granted before the answer";
        if (const char* folder = std::getenv("OSTREL_TEST_SHOTS"); folder != nullptr && item.button == 1) {
            SettingsWindow::window()->grab().save(QString::fromStdString(std::string(folder) + "/settings-screen-consent.png"));
        }
        if (item.button < 0) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            QTest::mouseClick(box->buttons().at(static_cast<std::size_t>(item.button)), Qt::LeftButton);
        }
        settle();
        EXPECT_EQ(consentBox(), nullptr);
        EXPECT_EQ(allowed(), item.granted);
    }
    // Without the window shown there is no question of ours: the platform asks its own.
    SettingsWindow::window()->hide();
    EXPECT_FALSE(effects.askScreenConsent([](bool) { ADD_FAILURE() << "no answer without a box"; }));
    SettingsWindow::discard();
}

} // namespace
} // namespace ostrel::ui
