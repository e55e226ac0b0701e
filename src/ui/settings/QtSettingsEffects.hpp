#pragma once

#include "app/settings/SettingsEffects.hpp"
#include "platform/Workspace.hpp"

#include <QDBusConnection>
#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ostrel {
class AppModel;
}

namespace ostrel::ui {

// The Settings pages' effects on a desktop: the sign-out question as a modal dialog over the
// Settings window; the score export window; the data file shown by the desktop's file manager
// through org.freedesktop.FileManager1 ShowItems on the session bus (which selects it), or, where
// no file manager answers there, its folder opened by the desktop's app for folders when that is
// not the web browser (DataFolder), else its path copied and the student told where it is; the
// privacy page
// shipped in the resources (the web site's copy when an install lost it) and the web site in the
// default browser; and the application's quit.
//
// Threading: the GUI thread only. app must outlive this.
class QtSettingsEffects final : public QObject, public SettingsEffects {
    Q_OBJECT
public:
    struct Services {
        std::filesystem::path resourceFolder;   // the shipped privacy page's
        std::optional<std::string> recipient;   // where the score export's mail goes; none: no mail
        std::function<void()> quit;             // ends the application
        QDBusConnection bus = QDBusConnection::sessionBus(); // where the file manager is asked
        Workspace* workspace = nullptr; // what opens folders and pages; none: the application's
    };

    QtSettingsEffects(AppModel& app, Services services);

    bool confirmSignOut() override;
    void openScores() override;
    void showDataFile(const std::filesystem::path& file) override;
    void openPrivacyPolicy() override;
    void openAddress(const std::string& address) override;
    void quit() override;
    // Our screen question over the Settings window's page (no window shown: none, the platform asks).
    bool askScreenConsent(std::function<void(bool allowed)> answer) override;

Q_SIGNALS:
    // The data file was handed on: "fileManager" (shown and selected), "opener" (its folder, to the
    // desktop's app for folders) or "copied" (nothing here shows folders: its path was copied).
    void dataFileShown(const QString& how);

private:
    Workspace& workspace();

    AppModel& app_;
    Services services_;
};

} // namespace ostrel::ui
