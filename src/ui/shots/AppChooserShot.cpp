/*
 * Renders the app chooser to an image for a screenshot, driven by a JSON state with an optional
 * machine file, a search text and a current row. The apps come from the simulated machine's
 * installed list, or from a fixed sample list when no machine is given. Icons are fetched with
 * `ItemIcon::kept` from the machine's workspace, and the chooser refreshes them whenever
 * `ItemIconKeeper` reports arrivals. After the search is typed and the row chosen, events are
 * processed, the icons get up to ten seconds to settle, and the chooser is drawn off screen.
 */
#include "core/episodes/Item.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "ui/editor/AppChooser.hpp"
#include "ui/shots/Shot.hpp"
#include "ui/shots/Shots.hpp"
#include "ui/theme/ItemIcon.hpp"
#include "ui/theme/ItemIconKeeper.hpp"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>

namespace ostrel::ui::shots {
namespace {

// What a chooser shows when no machine is given: apps without desktop entries, so the
// placeholder stands for every icon.
std::vector<InstalledApps::App> sampleApps() {
    return {{"Calculator", "org.gnome.Calculator"}, {"Calendar", "org.gnome.Calendar"},
            {"\u00C9diteur de texte", "org.gnome.TextEditor"}, {"Files", "org.gnome.Nautilus"},
            {"Firefox", "firefox-esr"}, {"LibreOffice Calc", "libreoffice-calc"},
            {"LibreOffice Writer", "libreoffice-writer"}, {"Thunderbird", "thunderbird"},
            {"XTerm", "debian-xterm"}, {"Zoom", "us.zoom.Zoom"}};
}

} // namespace

QImage appChooser(const json::Value& state) {
    std::optional<std::string> machinePath;
    std::string search;
    std::optional<int> current;
    // JSON decoding errors are rethrown as `ShotError`, prefixed with the shot's name.
    try {
        const json::ObjectReader reader(state);
        machinePath = reader.optional<std::string>("machine");
        search = reader.value<std::string>("search", "");
        current = reader.optional<int>("current");
    } catch (const json::DecodingError& e) {
        throw ShotError(std::string("app-chooser: ") + e.what());
    }

    SimulatedMachine machine(machinePath ? machineStateFile(*machinePath) : MachineState{});
    std::vector<InstalledApps::App> apps;
    if (machinePath) {
        for (const MachineState::InstalledApp& app : machine.state().installed) {
            // An app without a name is listed under its app ID.
            apps.push_back({app.name.value_or(app.appID), app.appID});
        }
    } else {
        apps = sampleApps();
    }
    AppChooser chooser(
        apps,
        [&machine](const std::string& appID, QSize size, qreal dpr) {
            // An app ID that makes no `Item` gives a null image.
            const std::optional<Item> item = Item::app(appID);
            return item ? ItemIcon::kept(*item, machine.workspace(), size, dpr) : QImage();
        },
        nullptr);
    QObject::connect(&ItemIconKeeper::instance(), &ItemIconKeeper::arrived, &chooser, &AppChooser::refreshIcons);
    // The chooser is really shown, so it is laid out, polished and given focus, but it is never
    // put on screen.
    chooser.setAttribute(Qt::WA_DontShowOnScreen);
    chooser.show();
    QApplication::setActiveWindow(&chooser);
    // Typed, as the student would: the field keeps the keyboard, its text not selected.
    chooser.searchField()->insert(QString::fromStdString(search));
    if (current) {
        // The bound is the list's count after the search text went in. For example, with 3 rows,
        // `current` must be 0, 1 or 2.
        if (*current < 0 || *current >= chooser.list()->count()) {
            throw ShotError("app-chooser: \"current\" is a row of the list, from 0 to " +
                            std::to_string(chooser.list()->count() - 1));
        }
        chooser.list()->setCurrentRow(*current);
    }
    // Pending events are processed before and after the wait, so both the requests and the
    // refreshes for arriving icons are applied before drawing.
    QApplication::processEvents();
    // The icons as a student sees them a moment later, not their placeholders.
    ItemIconKeeper::instance().settle(std::chrono::seconds(10));
    QApplication::processEvents();
    // The image starts transparent, so any part the chooser leaves undrawn stays clear.
    QImage image(chooser.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    chooser.render(&image, {}, {}, QWidget::DrawChildren);
    chooser.hide();
    return image;
}

} // namespace ostrel::ui::shots
