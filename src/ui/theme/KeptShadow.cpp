/*
 * Keeps a drop shadow's rendered picture in a process-wide cache so that repaints of an unchanged
 * widget reuse it instead of blurring again. draw() joins the owner's key with the shadow's
 * colour, blur, offset, device pixel ratio and device-space size. On a miss it renders the plain
 * effect into a new picture. It then paints the kept picture at its device position with no
 * transform.
 */
#include "ui/theme/KeptShadow.hpp"

#include <QCache>
#include <QImage>
#include <QLabel>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>
#include <memory>

namespace ostrel::ui {

namespace {

// A window's titles: a handful of small pictures (a 300 x 70 title is 84 kB).
constexpr int keptPictures = 24;

// Each picture goes in at QCache's default cost of one, so at most keptPictures are held and the
// least recently used goes first.
QCache<QString, QImage>& pictures() {
    static QCache<QString, QImage> cache(keptPictures);
    return cache;
}

// Font key, size, foreground colour as hex ARGB and enabled flag, joined by bars; a change in any
// of them gives a new key and so a new blur.
QString widgetKey(const QWidget& widget) {
    return widget.font().key() + QLatin1Char('|') + QString::number(widget.width()) + QLatin1Char('x') +
           QString::number(widget.height()) + QLatin1Char('|') +
           QString::number(widget.palette().color(widget.foregroundRole()).rgba(), 16) + QLatin1Char('|') +
           QString::number(widget.isEnabled());
}

// True only for identity or a pure translation by whole pixels; a move by 10.5 px fails, since the
// kept picture would then land between pixels.
bool wholePixelMove(const QTransform& transform) {
    return transform.type() <= QTransform::TxTranslate && std::floor(transform.dx()) == transform.dx() &&
           std::floor(transform.dy()) == transform.dy();
}

} // namespace

KeptShadow::KeptShadow(const Look& look, std::function<QString()> key, QObject* parent)
    : QGraphicsDropShadowEffect(parent), key_(std::move(key)) {
    setColor(look.color);
    setBlurRadius(look.blurRadius);
    setOffset(look.offset);
}

KeptShadow* KeptShadow::under(QLabel* label, const Look& look) {
    // The label's text is appended, so two labels with the same look but different words keep
    // separate pictures.
    auto* shadow = new KeptShadow(
        look, [label] { return QStringLiteral("label|") + widgetKey(*label) + QLatin1Char('|') + label->text(); }, label);
    label->setGraphicsEffect(shadow);
    return shadow;
}

void KeptShadow::forgetAll() {
    pictures().clear();
}

void KeptShadow::draw(QPainter* painter) {
    const QTransform world = painter->worldTransform();
    if (!wholePixelMove(world) || painter->device() == nullptr) {
        QGraphicsDropShadowEffect::draw(painter);
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatio();
    const QRect area = boundingRectFor(sourceBoundingRect(Qt::DeviceCoordinates)).toAlignedRect();
    if (area.isEmpty()) {
        return;
    }
    // Where on the device matters only within a pixel, and a whole-pixel move keeps that the same.
    const QString key = key_() + QStringLiteral("|shadow|") + color().name(QColor::HexArgb) + QLatin1Char('|') +
                        QString::number(blurRadius()) + QLatin1Char('|') + QString::number(xOffset()) +
                        QLatin1Char(',') + QString::number(yOffset()) + QLatin1Char('|') + QString::number(ratio) +
                        QLatin1Char('|') + QString::number(area.width()) + QLatin1Char('x') +
                        QString::number(area.height());
    QImage* kept = pictures().object(key);
    if (kept == nullptr) {
        // The plain effect's own drawing, into a picture whose origin is the shadow's corner.
        auto picture = std::make_unique<QImage>(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        picture->fill(Qt::transparent);
        {
            QPainter into(picture.get());
            // The window is the device-space area and the viewport the image's pixels, so the
            // effect draws as onto the device, with the area's corner at the image's origin.
            into.setWindow(area);
            into.setViewport(QRect(QPoint(0, 0), area.size() * ratio));
            QGraphicsDropShadowEffect::draw(&into);
        }
        picture->setDevicePixelRatio(ratio);
        kept = picture.get();
        ++blurred_;
        // When QCache refuses an insert it deletes the picture, so kept is not used; the plain
        // effect draws this paint instead.
        if (!pictures().insert(key, picture.release())) {
            QGraphicsDropShadowEffect::draw(painter);
            return;
        }
    }
    painter->save();
    // The area is already in device coordinates, so the world transform is dropped for this one
    // draw and restored after it.
    painter->setWorldTransform(QTransform());
    painter->drawImage(area.topLeft(), *kept);
    painter->restore();
}

} // namespace ostrel::ui
