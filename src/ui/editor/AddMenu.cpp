/*
 * A dashed capsule button with a plus and a label that, when clicked, fills its menu afresh from a
 * builder and pops it up just below itself. Its size is the label's size plus the padding, only
 * points inside the capsule press it, it fades to half opacity while held down, and it draws the
 * focus ring along its border while it has the keyboard.
 */
#include "ui/editor/AddMenu.hpp"

#include "ui/theme/ButtonLabel.hpp"
#include "ui/theme/FocusRing.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Sky.hpp"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace ostrel::ui {
namespace {

constexpr qreal addPressedOpacity = 0.5;

// The same label is measured by sizeHint() and painted by paintEvent(), so the button is sized to
// exactly what it draws.
ButtonLabel labelOf(const AddMenu& button) {
    return {button.text(), "plus", Fonts::font(13, Fonts::Weight::semibold)};
}

} // namespace

AddMenu::AddMenu(const QString& label, QWidget* parent) : QAbstractButton(parent), menu_(new QMenu(this)) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &AddMenu::showMenu);
    resize(sizeHint());
}

void AddMenu::setMenuBuilder(Builder builder) {
    builder_ = std::move(builder);
}

// With a builder, the menu is emptied and filled again on every call, so its entries reflect the
// moment of the click. Without one, the menu is returned as it stands.
QMenu* AddMenu::buildMenu() {
    if (builder_) {
        menu_->clear();
        // The copy keeps the running function alive if the builder calls setMenuBuilder() and
        // destroys the one stored in builder_.
        const Builder builder = builder_; // it may replace itself
        builder(*menu_);
    }
    return menu_;
}

void AddMenu::showMenu() {
    buildMenu();
    // A builder that adds nothing leaves the click without effect, rather than popping up an empty
    // menu.
    if (menu_->isEmpty())
        return;
    menu_->popup(mapToGlobal(QPoint(0, height() + 2)));
}

// Rounded up so a fractional label is never clipped: a label of 80.3 by 17.6 takes 81 by 18 before
// the padding is added.
QSize AddMenu::sizeHint() const {
    const QSizeF label = labelOf(*this).size();
    return {static_cast<int>(std::ceil(label.width())) + padding.left() + padding.right(),
            static_cast<int>(std::ceil(label.height())) + padding.top() + padding.bottom()};
}

QSize AddMenu::minimumSizeHint() const {
    return sizeHint();
}

// Inset by half the line width: the pen is centred on the path, so the whole stroke stays inside
// the widget.
QRectF AddMenu::borderRect() const {
    const qreal half = lineWidth / 2;
    return QRectF(rect()).adjusted(half, half, -half, -half);
}

QRectF AddMenu::labelRect() const {
    return QRectF(rect()).marginsRemoved(padding.toMarginsF());
}

// The corners outside the rounded ends do not press the button. The half-pixel shift tests each
// pixel at its centre.
bool AddMenu::hitButton(const QPoint& position) const {
    const QRectF whole = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(whole, whole.height() / 2, whole.height() / 2);
    return capsule.contains(QPointF(position) + QPointF(0.5, 0.5));
}

void AddMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isDown())
        painter.setOpacity(addPressedOpacity);

    QPen pen(Sky::faded(Sky::button(), borderOpacity), lineWidth);
    // Qt measures dashes in line widths.
    pen.setDashPattern({dash / lineWidth, gap / lineWidth});
    pen.setDashOffset(0);
    // Flat ends and mitred joins: Qt's square caps would lengthen every dash by the line's width.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF border = borderRect();
    painter.drawRoundedRect(border, border.height() / 2, border.height() / 2);

    labelOf(*this).paint(painter, labelRect(), Sky::button());
    // The ring follows the dashed border's own rounding.
    if (hasFocus()) {
        FocusRing::paint(painter, border, border.height() / 2, FocusRing::Ground::pale);
    }
}

} // namespace ostrel::ui
