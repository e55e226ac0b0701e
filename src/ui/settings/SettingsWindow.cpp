#include "ui/settings/SettingsWindow.hpp"

#include "app/settings/SettingsPages.hpp"
#include "app/settings/SettingsSelection.hpp"
#include "app/shell/AppModel.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/settings/SettingsView.hpp"

#include <QPointer>

#include <memory>

namespace ostrel::ui {

namespace {

QPointer<CloudPanel>& settingsWindow() {
    static QPointer<CloudPanel> window;
    return window;
}

// The pages of the window, as long-lived as it.
std::unique_ptr<SettingsPages>& windowPages() {
    static std::unique_ptr<SettingsPages> pages;
    return pages;
}

} // namespace

SettingsSelection& SettingsWindow::selection() {
    static SettingsSelection selection;
    return selection;
}

void SettingsWindow::show(AppModel& app, std::optional<SettingsSection> section, SettingsEffects& effects) {
    if (section) {
        selection().setSection(*section);
    }
    app.refresh();
    if (settingsWindow() == nullptr) {
        windowPages() = std::make_unique<SettingsPages>(app, effects);
        auto* view = new SettingsView(*windowPages(), selection(), true);
        CloudPanel* window = CloudWindow::make(CloudWindow::settingsSize, CloudWindow::lightsAt, view);
        window->setWindowTitle("Ostrel Settings");
        settingsWindow() = window;
    }
    CloudPanel* window = settingsWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

CloudPanel* SettingsWindow::window() {
    return settingsWindow();
}

SettingsView* SettingsWindow::view() {
    CloudPanel* window = settingsWindow();
    return window != nullptr ? window->findChild<SettingsView*>() : nullptr;
}

SettingsPages* SettingsWindow::pages() {
    return windowPages().get();
}

void SettingsWindow::discard() {
    delete settingsWindow().data();
    settingsWindow() = nullptr;
    windowPages().reset();
}

} // namespace ostrel::ui
