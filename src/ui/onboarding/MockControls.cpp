/*
 * Paints the pieces of the onboarding pictures with QPainter. Each piece is wrapped in save() and
 * restore(), so the caller's pen, brush, font and opacity come back unchanged. The shared colours
 * and the button height also come from here, which keeps AlertDiagram's layout and the painted
 * buttons in agreement. The two animated helpers depend only on time: pulse() runs the fractional
 * part of its phase through easeOut, and pointerShift() runs a 1.2-second cycle through easeInOut.
 * pointer() and pointerSize() use the same measurements, so a caller can place the label before
 * drawing it.
 */
#include "ui/onboarding/MockControls.hpp"

#include "ui/shell/MenuIcon.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/theme/Icons.hpp"
#include "ui/theme/Sky.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>

#include <cmath>

namespace ostrel::ui {

namespace {

constexpr double knobSide = 15;
constexpr double knobPadding = 1.5;
constexpr double pointerFont = 13;
constexpr double pointerArrow = 13;
constexpr double pointerSpacing = 4;
constexpr QSizeF pointerPadding{10, 5};
constexpr double pulseGrowth = 0.12;
constexpr double pulseFadeTo = 0.2;
constexpr double pulseLine = 3.5;
constexpr double nudge = 4;
constexpr double nudgeSeconds = 0.6;

// Quadratic ease-out, fast at the start and slow at the finish: t = 0.5 gives 0.75.
double easeOut(double t) {
    return 1 - (1 - t) * (1 - t);
}


} // namespace

double MockControls::easeInOut(double t) {
    // Quadratic ease-in-out, symmetric about 0.5: t = 0.25 gives 0.125, t = 0.5 gives 0.5, and t =
    // 0.75 gives 0.875.
    return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
}

QColor MockControls::accent() {
    return Sky::button();
}

QColor MockControls::secondary() {
    return QColor::fromRgbF(0.42f, 0.45f, 0.5f);
}

double MockControls::buttonHeight() {
    // The font's line height plus 5 points of padding above and below the label.
    return QFontMetricsF(Fonts::font(static_cast<int>(buttonFont), Fonts::Weight::semibold)).height() + 10;
}

void MockControls::button(QPainter& painter, const QRectF& rect, const QString& label, bool isDefault) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDefault ? accent() : Sky::faded(secondary(), 0.18));
    painter.drawRoundedRect(rect, buttonRadius, buttonRadius);
    painter.setFont(Fonts::font(static_cast<int>(buttonFont),
                                isDefault ? Fonts::Weight::semibold : Fonts::Weight::regular));
    painter.setPen(isDefault ? QColor(Qt::white) : Sky::ink());
    painter.drawText(rect, Qt::AlignCenter, label);
    painter.restore();
}

void MockControls::toggle(QPainter& painter, QPointF topLeft, bool isOn) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(topLeft, toggleSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isOn ? accent() : Sky::faded(secondary(), 0.3));
    painter.drawRoundedRect(track, toggleRadius, toggleRadius);
    // The knob sits 1.5 points inside the track, on the right when on and on the left when off. 15
    // + 2 × 1.5 = 18 fills the track's height.
    const double x = isOn ? track.right() - knobPadding - knobSide : track.left() + knobPadding;
    const QRectF knob(x, track.top() + knobPadding, knobSide, knobSide);
    // A soft edge under the knob, as the real switch's shadow.
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.18f));
    // A slightly wider and lower ellipse is drawn first, so that its edge shows below the white
    // knob.
    painter.drawEllipse(knob.adjusted(-0.5, -0.25, 0.5, 0.75));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
    painter.restore();
}

void MockControls::fakeRow(QPainter& painter, const QRectF& rect, const QString& name, bool isOn) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = rect.adjusted(10, 7, -10, -7);
    const QRectF icon(inner.left(), inner.center().y() - rowIconSide / 2, rowIconSide, rowIconSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Sky::faded(secondary(), 0.25));
    painter.drawRoundedRect(icon, 5, 5);
    painter.setFont(Fonts::font(12, Fonts::Weight::regular));
    painter.setPen(secondary());
    // The text width leaves room for the icon, two 8-point gaps and the switch: inner width - 22 -
    // 16 - 32.
    const QRectF text(icon.right() + 8, inner.top(), inner.width() - rowIconSide - 16 - toggleSize.width(),
                      inner.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name);
    // Opacity is lowered only after the name is drawn, so only the switch is dimmed. restore()
    // brings back the caller's opacity.
    painter.setOpacity(0.6);
    toggle(painter, QPointF(inner.right() - toggleSize.width(), inner.center().y() - toggleSize.height() / 2), isOn);
    painter.restore();
}

void MockControls::pulse(QPainter& painter, const QRectF& control, double cornerRadius, double phase) {
    // Only the fractional part of phase counts, so the ring repeats every whole unit of phase.
    // Example: phase 0.5 eases to 0.75, which gives scale 1.09 and opacity 0.4.
    const double eased = easeOut(phase - std::floor(phase));
    const double scale = 1 + pulseGrowth * eased;
    const double opacity = 1 - (1 - pulseFadeTo) * eased;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = control.adjusted(-4, -4, 4, 4);
    // The painter scales about the ring's centre rather than the origin, so the ring grows in
    // place.
    painter.translate(ring.center());
    painter.scale(scale, scale);
    painter.translate(-ring.center());
    // The fade is multiplied into the current opacity, so a dimmed caller stays dimmed.
    painter.setOpacity(painter.opacity() * opacity);
    QPen pen(Sky::sun(), pulseLine, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, cornerRadius + 3, cornerRadius + 3);
    painter.restore();
}

double MockControls::pointerShift(double seconds) {
    // Out in 0.6 s, back in 0.6 s, from +4 (away) to -4 (toward the control).
    const double swing = std::fmod(std::max(seconds, 0.0), 2 * nudgeSeconds) / nudgeSeconds;
    const double along = swing <= 1 ? easeInOut(swing) : easeInOut(2 - swing);
    // Example: at 0 s along is 0 and the shift is +4; at 0.3 s along is 0.5 and the shift is 0; at
    // 0.6 s the shift reaches -4, and it then swings back.
    return nudge - 2 * nudge * along;
}

QSizeF MockControls::pointerSize(const QString& text) {
    const QFontMetricsF metrics(Fonts::font(static_cast<int>(pointerFont), Fonts::Weight::bold));
    // The width is 10 points of padding on each side, the 13-point arrow, a 4-point gap and the
    // text's advance. The height is 5 points of padding on each side plus the font's line height.
    return {pointerPadding.width() * 2 + pointerArrow + pointerSpacing + metrics.horizontalAdvance(text),
            pointerPadding.height() * 2 + metrics.height()};
}

void MockControls::pointer(QPainter& painter, QPointF topLeft, const QString& text) {
    const QSizeF size = pointerSize(text);
    const QRectF capsule(topLeft, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The shadow: the capsule in faint ink, 2 down, softened by two wider copies.
    for (int spread = 3; spread >= 1; --spread) {
        painter.setBrush(Sky::faded(Sky::ink(), 0.05));
        const QRectF shadow = capsule.translated(0, 2).adjusted(-spread, -spread + 1, spread, spread);
        painter.drawRoundedRect(shadow, shadow.height() / 2, shadow.height() / 2);
    }
    painter.setBrush(Sky::sun());
    // Using half the height as the corner radius makes the capsule's ends fully round.
    painter.drawRoundedRect(capsule, size.height() / 2, size.height() / 2);
    const QRectF arrow(capsule.left() + pointerPadding.width(), capsule.center().y() - pointerArrow / 2, pointerArrow,
                       pointerArrow);
    symbol(painter, arrow, QStringLiteral("arrow.left"), Sky::ink());
    painter.setFont(Fonts::font(static_cast<int>(pointerFont), Fonts::Weight::bold));
    painter.setPen(Sky::ink());
    // The left-aligned text starts just after the arrow and the 4-point gap.
    painter.drawText(QRectF(arrow.right() + pointerSpacing, capsule.top(), size.width(), size.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.restore();
}

void MockControls::card(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, double shadow) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A blur of about 16 points, as rings of faint ink widening outward.
    constexpr int rings = 8;
    // The rings are drawn from the widest inward, so narrower, darker rings land on top. With the
    // default shadow of 0.22, the outermost ring's alpha is 0.22 × 0.35 / 8 / 2 ≈ 0.005, and the
    // innermost is 8 times that, about 0.039.
    for (int ring = rings; ring >= 1; --ring) {
        const double spread = ring * 2.0;
        painter.setBrush(Sky::faded(Sky::ink(), shadow * 0.35 / rings * (rings + 1 - ring) / 2));
        painter.drawRoundedRect(rect.translated(0, 6).adjusted(-spread, -spread, spread, spread), radius + spread,
                                radius + spread);
    }
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void MockControls::appIcon(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient sky(rect.topLeft(), rect.bottomLeft());
    sky.setColorAt(0, Sky::skyTop());
    sky.setColorAt(1, Sky::skyBottom());
    painter.setPen(Qt::NoPen);
    painter.setBrush(sky);
    const double radius = rect.width() * 0.22;
    painter.drawRoundedRect(rect, radius, radius);
    // The device pixel ratio, or 1 when the painter has no device.
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1;
    // The cloud is rendered at the drawn size in device pixels, at a scale of at least 2, and then
    // drawn down into the icon.
    const QImage cloud = MenuIcon::image(std::max<qreal>(2, ratio * rect.width() / MenuIcon::side));
    // Insets of 10 % at the sides, 8 % at the top and 12 % at the bottom set the cloud a little
    // above the centre.
    const QRectF inner = rect.adjusted(rect.width() * 0.1, rect.height() * 0.08, -rect.width() * 0.1,
                                       -rect.height() * 0.12);
    painter.drawImage(inner, cloud);
    painter.restore();
}

void MockControls::symbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour) {
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1;
    // The symbol is rendered at the rectangle's size, at a scale of at least 2. An unknown name
    // gives a null image, and then nothing is drawn.
    const QImage image = Icons::image(name, rect.size().toSize(), colour, std::max<qreal>(2, ratio));
    if (image.isNull()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, image);
    painter.restore();
}

} // namespace ostrel::ui
