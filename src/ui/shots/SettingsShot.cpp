/*
 * Renders one page of the settings window as a still picture. The state names a section and may
 * give a machine state file, a config file and a scroll offset. The settings come from that file
 * or live in memory, a SettingsStage builds the pages, and a SettingsView shows the chosen section
 * in an offscreen cloud window painted at its own size.
 */
#include "app/settings/SettingsSelection.hpp"
#include "ui/cloud/CloudPanel.hpp"
#include "ui/cloud/CloudWindow.hpp"
#include "ui/settings/SettingsView.hpp"
#include "ui/shots/SettingsStage.hpp"
#include "ui/shots/Shot.hpp"
#include "ui/shots/Shots.hpp"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>

namespace ostrel::ui::shots {

QImage settings(const json::Value& state) {
    std::optional<SettingsSection> section = SettingsSection::general;
    std::optional<std::string> machinePath;
    std::optional<std::string> config;
    int scroll = 0;
    try {
        const json::ObjectReader reader(state);
        const std::string title = reader.value<std::string>("section", "General");
        // An unknown title leaves section empty; the ShotError for it is not a DecodingError, so
        // it passes the catch below unchanged.
        section = fromString<SettingsSection>(title);
        if (!section) {
            throw ShotError("\"section\": General, Calendar, Permissions, Your data or About, not \"" + title + "\"");
        }
        machinePath = reader.optional<std::string>("machine");
        config = reader.optional<std::string>("config");
        scroll = reader.value<int>("scroll", 0);
    } catch (const json::DecodingError& e) {
        throw ShotError(e.what());
    }
    std::unique_ptr<Settings> settings;
    try {
        // Any exception from loading the config file becomes a ShotError naming "config".
        settings = config ? std::make_unique<Settings>(*config) : std::make_unique<Settings>(Settings::inMemory);
    } catch (const std::exception& e) {
        throw ShotError("\"config\": " + std::string(e.what()));
    }
    std::unique_ptr<SettingsStage> stage;
    try {
        stage = std::make_unique<SettingsStage>(machinePath ? machineStateFile(*machinePath) : MachineState::withOwnApp(),
                                                *settings, state);
    } catch (const json::DecodingError& e) {
        throw ShotError(e.what());
    }
    SettingsSelection selection;
    selection.setSection(*section);
    auto* view = new SettingsView(stage->pages(), selection, false);
    const std::unique_ptr<CloudPanel> window(CloudWindow::make(SettingsView::size, CloudWindow::lightsAt, view));
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    // Two rounds of settling virtual time and handling Qt events, so work started by the first
    // round is also done and painted.
    stage->settle();
    QApplication::processEvents();
    stage->settle();
    QApplication::processEvents();
    // Only a positive offset scrolls; 0 and below leave the page at its top.
    if (scroll > 0) {
        view->pageArea()->verticalScrollBar()->setEnabled(true);
        view->pageArea()->verticalScrollBar()->setValue(scroll);
        QApplication::processEvents();
    }
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace ostrel::ui::shots
