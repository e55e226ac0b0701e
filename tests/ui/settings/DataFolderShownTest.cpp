// "Show" (the data file) on a desktop without a file manager on the bus, with the desktop's real
// app lists in a scratch folder: the folder goes to the app that opens folders, never to the web
// browser that such a desktop lists for folders; without such an app the path is copied and the
// student is told where the data is.

#include "app/settings/DataFolder.hpp"
#include "platform/Settings.hpp"
#include "platform/linux/xdg/DesktopAppIndex.hpp"
#include "platform/linux/xdg/MimeAssociations.hpp"
#include "platform/linux/x11/X11Connection.hpp"
#include "platform/linux/x11/X11Workspace.hpp"
#include "platform/linux/xdg/XdgOpener.hpp"
#include "support/PrivateBus.hpp"
#include "support/ScratchDesktop.hpp"
#include "support/TestDeadline.hpp"
#include "support/WaitUntil.hpp"
#include "ui/settings/QtSettingsEffects.hpp"
#include "ui/shots/SettingsStage.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDBusConnection>
#include <QMessageBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ostrel::ui {
namespace {

namespace fs = std::filesystem;

void writeScratch(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string desktopEntry(const std::string& name, const std::string& types) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + " %U\nMimeType=" + types + "\n";
}

class DataFolderShownTest : public ::testing::Test {
protected:
    ~DataFolderShownTest() override {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(window)) window->close();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("data-folder-test"));
    }

    // The student's data file in the scratch home.
    fs::path dataFile() const {
        const fs::path file = desktop.data() / "Quev" / "quev.sqlite";
        if (!fs::exists(file)) writeScratch(file, "");
        return file;
    }

    test::ScratchDesktop desktop;
    test::PrivateBus bus; // no file manager on it
    Settings settings{Settings::inMemory};
    shots::SettingsStage stage{MachineState::withOwnApp(), settings, json::Value::object()};
};

TEST_F(DataFolderShownTest, TheFolderGoesToAFileManagerNeverToTheBrowserElseItsPathIsCopied) {
    // Every desktop here has a browser that opens web pages, and lists itself for folders too.
    const fs::path applications = desktop.systemData() / "applications";
    writeScratch(applications / "org.example.Browser.desktop",
          desktopEntry("browser", "text/html;x-scheme-handler/http;x-scheme-handler/https;inode/directory;"));
    writeScratch(desktop.config() / "mimeapps.list",
          "[Default Applications]\nx-scheme-handler/https=org.example.Browser.desktop\n"
          "x-scheme-handler/http=org.example.Browser.desktop\n");

    struct Case {
        const char* name;
        std::string fileManager; // its entry, when the desktop has one
        std::string defaults;    // [Default Applications] lines added
        std::string how;
    };
    const std::vector<Case> cases = {
        {"only the browser opens folders", "", "", "copied"},
        {"the browser is the folders' default", desktopEntry("files", "inode/directory;"),
         "inode/directory=org.example.Browser.desktop\n", "copied"},
        {"a file manager opens folders", desktopEntry("files", "inode/directory;"),
         "inode/directory=org.example.Files.desktop\n", "opener"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(applications / "org.example.Files.desktop");
        if (!c.fileManager.empty()) writeScratch(applications / "org.example.Files.desktop", c.fileManager);
        writeScratch(desktop.config() / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=org.example.Browser.desktop\n"
              "x-scheme-handler/http=org.example.Browser.desktop\n" + c.defaults);

        // The desktop's real lists, and an opener that records what it was asked to open.
        const fs::path opened = desktop.dir() / "opened";
        fs::remove(opened);
        const fs::path openerScript = desktop.dir() / "xdg-open";
        // Written aside and renamed, so the file is never seen before it holds the path.
        writeScratch(openerScript, "#!/bin/sh\nprintf '%s' \"$1\" > " + opened.string() + ".part && mv " +
                                         opened.string() + ".part " + opened.string() + "\n");
        ASSERT_EQ(::chmod(openerScript.c_str(), 0700), 0);
        const AppInfo::Environment environment = desktop.environment({{"PATH", "/usr/bin:/bin"}});
        const DesktopAppIndex index(DesktopAppIndex::applicationsFolders(environment), "C");
        const MimeAssociations associations(index, environment);
        const XdgOpener opener(environment, openerScript.string(), test::testDeadline(std::chrono::seconds(5)));
        const auto noDisplay = X11Connection::unavailable("no display in this test");
        X11Workspace workspace(*noDisplay, X11Workspace::sourcesFrom(index, associations), opener, environment);

        QtSettingsEffects::Services services{{}, std::nullopt, [] {},
                                             QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                                                           QStringLiteral("data-folder-test")),
                                             &workspace};
        QtSettingsEffects effects(stage.app(), services);
        QSignalSpy shown(&effects, &QtSettingsEffects::dataFileShown);
        QGuiApplication::clipboard()->clear();

        const fs::path file = dataFile();
        const std::string folder = file.parent_path().string();
        effects.showDataFile(file);
        ASSERT_TRUE(shown.wait(test::busAnswerMs));
        EXPECT_EQ(shown.takeFirst().at(0).toString().toStdString(), c.how);

        QMessageBox* told = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) told = box;
        }
        if (c.how == "opener") {
            ASSERT_TRUE(test::waitUntil([&] { return fs::exists(opened); }));
            std::ifstream read(opened);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), folder);
            EXPECT_EQ(told, nullptr);
            EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
        } else {
            // Nothing was handed to the opener, which would have shown the folder as a web page.
            EXPECT_FALSE(fs::exists(opened));
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), folder);
            ASSERT_NE(told, nullptr) << "the student is told";
            EXPECT_EQ(told->text().toStdString(), DataFolder::noFileManager);
            EXPECT_NE(told->informativeText().toStdString().find(folder), std::string::npos);
            if (const char* shots = std::getenv("OSTREL_TEST_SHOTS"); shots != nullptr && *shots != '\0') {
                QDir().mkpath(QString::fromUtf8(shots));
                told->grab().save(QDir(QString::fromUtf8(shots)).filePath("data-folder-copied.png"));
            }
            told->close();
        }
        // The rule itself, on the same desktop.
        EXPECT_EQ(DataFolder::handler(workspace, folder).has_value(), c.how == "opener");
    }
}

} // namespace
} // namespace ostrel::ui
