/*
 * Renders a text link with an optional symbol. It sizes itself exactly to its label and paints
 * that label in the theme's soft ink. The label is half faded while pressed, and a focus underline
 * is drawn once Tab has reached it. labelOf builds the same label for measuring in sizeHint and
 * for drawing in paintEvent, so the size and the picture agree. setSymbol changes that label, so
 * it asks for a new size as well as a repaint.
 */
#include "ui/theme/SkyLink.hpp"

#include "ui/theme/ButtonLabel.hpp"
#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QPainter>

#include <cmath>

namespace ostrel::ui {
namespace {

constexpr qreal linkPressedOpacity = 0.5;

ButtonLabel labelOf(const SkyLink& link) { return {link.text(), link.symbol(), Fonts::font(14, Fonts::Weight::medium)}; }

} // namespace

SkyLink::SkyLink(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SkyLink::setSymbol(const QString& name) {
    symbolName = name;
    updateGeometry();
    update();
}

QSize SkyLink::sizeHint() const {
    const QSizeF label = labelOf(*this).size();
    // The label's fractional size is rounded up, so a label 57.2 wide asks for 58 pixels and its
    // last glyph is not cut off.
    return {static_cast<int>(std::ceil(label.width())), static_cast<int>(std::ceil(label.height()))};
}

QSize SkyLink::minimumSizeHint() const { return sizeHint(); }

bool SkyLink::hitButton(const QPoint& position) const { return rect().contains(position); }

void SkyLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor color = Sky::faded(Sky::inkSoft(), isDown() ? linkPressedOpacity : 1.0);
    labelOf(*this).paint(painter, rect(), color);
    if (hasFocus()) {
        FocusRing::paintUnderline(painter, QRectF(rect()));
    }
}

} // namespace ostrel::ui
