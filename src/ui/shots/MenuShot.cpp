/*
 * Draws the status menu from a JSON state as a still picture. The state is read with MenuState,
 * its hover and focus rows are checked against the content's row count, and a MenuPanel is built
 * on a still clock in the light look. Hover is set directly on a row and focus by sending Down
 * keys, then the panel is painted with its children onto a transparent image of its own size.
 */
#include "ui/shell/MenuContent.hpp"
#include "ui/shell/MenuPanel.hpp"
#include "ui/shell/MenuRow.hpp"
#include "ui/shots/MenuState.hpp"
#include "ui/shots/Shot.hpp"
#include "ui/shots/Shots.hpp"
#include "ui/shots/Still.hpp"
#include "ui/Application.hpp"
#include "ui/cloud/Drift.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>

namespace ostrel::ui::shots {

QImage menu(const json::Value& state) {
    MenuState read;
    try {
        read = MenuState::read(state);
    } catch (const json::DecodingError& error) {
        throw ShotError(std::string("menu: ") + error.what());
    }
    const MenuContent content = MenuContent::of(read.status);
    for (const auto& [key, row] : {std::pair{"hover", read.hover}, std::pair{"focus", read.focus}}) {
        // With 5 rows, a hover or focus of 5 or -1 fails with "from 0 to 4".
        if (row && (*row < 0 || *row >= content.rowCount())) {
            throw ShotError(std::string("menu: \"") + key + "\" is a row from 0 to " +
                            std::to_string(content.rowCount() - 1));
        }
    }

    const StillClock clock(Drift::referenceDate);
    StillAppearance appearance(true);
    MenuPanel panel(content, clock, appearance);
    panel.setAttribute(Qt::WA_TranslucentBackground);
    panel.setPalette(lightPalette());
    panel.setStyle(lightStyle());
    if (read.hover) panel.rows()[static_cast<std::size_t>(*read.hover)]->setHighlighted(true);
    if (read.focus) {
        // Down from the top, as the student would press it.
        for (int press = 0; press <= *read.focus; ++press) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(&panel, &down);
        }
    }
    panel.ensurePolished();

    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    panel.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

} // namespace ostrel::ui::shots
