/*
 * Implements Pickers with modal Qt dialogs: application through AppChooser and file through
 * QFileDialog. Both centre on the given parent, or on the active window when the parent is null or
 * has since been destroyed (the QPointer turns null). Both return nothing when the dialog is
 * cancelled.
 */
#include "ui/editor/QtPickers.hpp"

#include "core/episodes/Item.hpp"
#include "ui/editor/AppChooser.hpp"
#include "ui/theme/ItemIcon.hpp"
#include "ui/theme/ItemIconKeeper.hpp"

#include <QApplication>
#include <QFile>
#include <QFileDialog>

namespace ostrel::ui {

QtPickers::QtPickers(QWidget* parent, InstalledAppsSource installedApps, const Workspace& workspace)
    : parent_(parent), installedApps_(std::move(installedApps)), workspace_(workspace) {}

QWidget* QtPickers::dialogParent() const {
    return parent_ ? parent_.data() : QApplication::activeWindow();
}

std::optional<std::string> QtPickers::application() {
    // A missing source gives the chooser an empty list.
    const std::vector<InstalledApps::App> apps = installedApps_ ? installedApps_() : std::vector<InstalledApps::App>{};
    AppChooser chooser(apps,
                       [this](const std::string& appID, QSize size, qreal dpr) {
                           const std::optional<Item> item = Item::app(appID);
                           return item ? ItemIcon::kept(*item, workspace_, size, dpr) : QImage();
                       },
                       dialogParent());
    // Icons still being looked up arrive later, and each arrival refreshes the chooser. The
    // connection ends with the stack chooser when this call returns.
    QObject::connect(&ItemIconKeeper::instance(), &ItemIconKeeper::arrived, &chooser, &AppChooser::refreshIcons);
    if (chooser.exec() != QDialog::Accepted)
        return std::nullopt;
    return chooser.chosen();
}

std::optional<std::string> QtPickers::file() {
    QFileDialog dialog(dialogParent());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, acceptText);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    // encodeName converts the path to the local 8-bit file-name encoding, so the bytes match the
    // file system's.
    return QFile::encodeName(files.front()).toStdString();
}

} // namespace ostrel::ui
