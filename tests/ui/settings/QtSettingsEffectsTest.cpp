// The Settings pages' desktop effects: the data file handed to the file manager over D-Bus on a
// private bus (and, when no file manager answers there, nowhere without an app for folders), and the privacy page the
// application ships opened in the browser.

#include "platform/Settings.hpp"
#include "support/FakeBusService.hpp"
#include "support/PrivateBus.hpp"
#include "support/TempDir.hpp"
#include "ui/settings/QtSettingsEffects.hpp"
#include "ui/shots/SettingsStage.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

} // namespace
} // namespace ostrel::ui
