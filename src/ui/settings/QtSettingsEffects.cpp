/*
 * Carries out the Settings pages' requests with Qt widgets and the desktop: the modal sign-out
 * question, the consent box laid over the Settings view, the score export window, showing the data
 * file, opening pages, and quitting. Showing the data file is asynchronous. The session-bus call
 * returns at once, and the reply handler then tries the file manager, then the folder opener, then
 * a copy to the clipboard, and reports which one it used through dataFileShown. Folders and pages
 * both go through workspace(), so an injected Workspace replaces the platform's for all of them.
 */
#include "ui/settings/QtSettingsEffects.hpp"

#include "app/settings/DataFolder.hpp"
#include "app/settings/SettingsRules.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/PrivacyPage.hpp"
#include "core/foundation/Url.hpp"
#include "platform/Logs.hpp"
#include "ui/onboarding/ConsentBox.hpp"
#include "ui/settings/SettingsView.hpp"
#include "ui/settings/SettingsWindow.hpp"
#include "ui/theme/Sky.hpp"
#include "ui/shell/ScoreExportWindow.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/theme/QtValues.hpp"

#include <QClipboard>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <exception>

namespace ostrel::ui {

QtSettingsEffects::QtSettingsEffects(AppModel& app, Services services) : app_(app), services_(std::move(services)) {}

// exec() runs its own event loop until the box closes. Escape counts as Cancel and Enter as Sign
// Out, so the result is true only when Sign Out was chosen.
bool QtSettingsEffects::confirmSignOut() {
    QMessageBox box(SettingsWindow::window());
    box.setWindowTitle("Ostrel Settings");
    box.setIcon(QMessageBox::Question);
    box.setText("Sign out of Google?");
    box.setInformativeText(
        "Ostrel stops reading Google Calendar and switches to the desktop calendar. What it already learned stays.");
    QPushButton* signOut = box.addButton("Sign Out", QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    box.setDefaultButton(signOut);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == signOut;
}

bool QtSettingsEffects::askScreenConsent(std::function<void(bool)> answer) {
    SettingsView* view = SettingsWindow::view();
    // With no Settings view on screen it asks nothing and returns false, so the caller's own way
    // of asking takes over.
    if (view == nullptr || !view->isVisible()) {
        return false;
    }
    // The box is parented to the view, so it is laid over the page and is deleted along with it.
    auto* box = new ConsentBox(OnboardingScreen::screenQuestion(), std::move(answer), view);
    box->setVeil({0, 18, Sky::faded(Qt::white, 0.9)});
    box->show();
    box->raise();
    box->setFocus(Qt::OtherFocusReason);
    return true;
}

void QtSettingsEffects::openScores() {
    ScoreExportWindow::open(app_, false, services_.recipient);
}

void QtSettingsEffects::showDataFile(const std::filesystem::path& file) {
    // The folder is captured by value now, because the reply handler runs later, once this call
    // has returned.
    const std::string folder = file.parent_path().string();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URLs and a startup id. The empty string leaves the id unset.
    call << QStringList{qtext(fileURL(file.string()))} << QString();
    // The watcher is a child of this object, so it goes if the effects object goes first.
    // Otherwise the handler deletes it once the reply arrives.
    auto* pending = new QDBusPendingCallWatcher(services_.bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, folder](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<> reply = *finished;
        if (!reply.isError()) {
            Q_EMIT dataFileShown("fileManager");
            return;
        }
        // No file manager serves the interface here: the folder opens in the app for folders,
        // never in the browser (which is what the opener falls back to).
        windowsLog().info("no file manager shows files: %{public}s", reply.error().name().toStdString());
        // A failed open is only logged, and the opener path is still reported, because the folder
        // was handed on.
        if (DataFolder::handler(workspace(), folder)) {
            try {
                workspace().openDocument(folder, true, {});
            } catch (const std::exception& failure) {
                windowsLog().error("couldn't open the data folder: %{public}s", failure.what());
            }
            Q_EMIT dataFileShown("opener");
            return;
        }
        // This is the last resort: the path goes to the clipboard and a note tells the student.
        windowsLog().info("nothing but the browser opens folders here: the data folder's path is copied");
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(qtext(folder));
        }
        // open() rather than exec() keeps the box non-modal, so the reply handler returns at once.
        // WA_DeleteOnClose frees the box when it is dismissed.
        auto* box = new QMessageBox(QMessageBox::Information, "Ostrel Settings", qtext(DataFolder::noFileManager),
                                    QMessageBox::Ok, SettingsWindow::window());
        box->setInformativeText(qtext(DataFolder::copiedText(folder)));
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        Q_EMIT dataFileShown("copied");
    });
}

Workspace& QtSettingsEffects::workspace() {
    // An injected Workspace wins. Without one, the application's platform workspace is used.
    return services_.workspace != nullptr ? *services_.workspace : app_.platform().workspace;
}

void QtSettingsEffects::openPrivacyPolicy() {
    std::string address;
    try {
        // When the shipped page is missing, the error is logged and the address falls back to
        // privacy.html on the web site.
        address = PrivacyPage::url(services_.resourceFolder);
    } catch (const PrivacyPage::Missing& missing) {
        windowsLog().error("%{public}s", missing.what());
        address = std::string(SettingsRules::website) + "/privacy.html";
    }
    openAddress(address);
}

void QtSettingsEffects::openAddress(const std::string& address) {
    // Exceptions from the workspace are caught here, so none escapes into the Qt slot that called
    // this.
    try {
        workspace().openURL(address);
    } catch (const std::exception& failure) {
        // No browser on this desktop: the button does nothing more than say so in the log.
        windowsLog().error("couldn't open a page: %{public}s", failure.what());
    }
}

void QtSettingsEffects::quit() {
    // With no quit function set, this does nothing.
    if (services_.quit) {
        services_.quit();
    }
}

} // namespace ostrel::ui
