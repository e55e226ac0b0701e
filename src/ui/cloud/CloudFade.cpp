#include "ui/cloud/CloudFade.hpp"

#include "ui/cloud/CloudArt.hpp"
#include "ui/cloud/Prefault.hpp"
#include "ui/theme/FocusScroll.hpp"

#include <QPaintEngine>
#include <QPainter>
#include <QtMath>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace ostrel::ui {

CloudFade::CloudFade(int height, QImage top, QImage bottom, QObject* parent)
    : QGraphicsEffect(parent), height_(std::max(0, height)), top_(std::move(top)), bottom_(std::move(bottom)) {}

namespace {

// The pixels every fade draws its widget into, kept for the process and grown to the largest page
// asked for. Fades draw one after another on the GUI thread; a fresh picture per paint cost a page
// fault per 4 KB, up to a third of a window's first paint and of every repaint of a page.
class FadePixels {
public:
    // A picture of pixels over the kept memory, valid until the next call; null while a fade
    // drawn inside another fade's widget would share it.
    QImage borrow(QSize pixels) {
        if (lent_) return {};
        const std::size_t bytes = std::size_t(pixels.width()) * std::size_t(pixels.height()) * 4;
        reserve(bytes);
        lent_ = true;
        return QImage(memory_.get(), pixels.width(), pixels.height(), pixels.width() * 4,
                      QImage::Format_ARGB32_Premultiplied);
    }
    void giveBack() { lent_ = false; }

    // Grows the memory to bytes, left as it comes (every fade fills what it borrows), its pages
    // mapped by a worker.
    void reserve(std::size_t bytes) {
        if (bytes <= size_ || lent_) return;
        memory_ = std::make_unique_for_overwrite<uchar[]>(bytes);
        size_ = bytes;
        prefaultOnWorker(memory_.get(), bytes);
    }

    static FadePixels& shared() {
        static FadePixels pixels;
        return pixels;
    }

private:
    std::unique_ptr<uchar[]> memory_;
    std::size_t size_ = 0;
    bool lent_ = false;
};

// The part of bounds (the widget's logical coordinates) that the paint under way redraws: the
// system clip Qt sets to the window's dirty region, mapped back through the painter; all of bounds
// when there is none (a render into a picture).
QRect dirtyPart(const QPainter& painter, const QRect& bounds) {
    const QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr) return bounds;
    const QRegion clip = engine->systemClip();
    if (clip.isEmpty()) return bounds;
    bool invertible = false;
    const QTransform toLogical = painter.deviceTransform().inverted(&invertible);
    if (!invertible) return bounds;
    return toLogical.mapRect(QRectF(clip.boundingRect())).toAlignedRect() & bounds;
}

} // namespace

void CloudFade::draw(QPainter* painter) {
    if (height_ == 0 || (top_.isNull() && bottom_.isNull())) return drawSource(painter);

    const QRect bounds = sourceBoundingRect(Qt::LogicalCoordinates).toAlignedRect();
    if (bounds.isEmpty()) return;
    // Only the part being repainted is drawn and faded: the mask is pixel by pixel, so a part
    // comes out as the whole would there. Drawn whole, a pill's icon coming in or a row made in
    // sight drew every row the page shows again.
    auto* widget = qobject_cast<QWidget*>(parent());
    const bool ownWidget = widget != nullptr && widget->graphicsEffect() == this;
    const QRect part = ownWidget ? dirtyPart(*painter, bounds) : bounds;
    if (part.isEmpty()) return;
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatio() : 1.0;
    const QSize pixels(qCeil(part.width() * ratio), qCeil(part.height() * ratio));
    FadePixels& kept = FadePixels::shared();
    QImage image = kept.borrow(pixels);
    const bool borrowed = !image.isNull();
    if (!borrowed) image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter source(&image);
        if (part == bounds) {
            source.translate(-bounds.topLeft());
            drawSource(&source);
        } else {
            // What drawSource does for a painter of the effect's own, limited to the part.
            widget->render(&source, QPoint(), QRegion(part));
        }
    }
    const qreal band = std::min<qreal>(height_, bounds.height() / 2.0);

    // Each band's art stretched across it keeps the content only as far as the art is opaque
    // (DestinationIn); between the bands, and at an edge without art, the content stays whole.
    QPainter masking(&image);
    masking.translate(-part.topLeft());
    masking.setRenderHint(QPainter::SmoothPixmapTransform);
    masking.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    const QRectF whole(bounds);
    if (!top_.isNull()) masking.drawImage(QRectF(whole.left(), whole.top(), whole.width(), band), top_);
    if (!bottom_.isNull()) {
        masking.drawImage(QRectF(whole.left(), whole.bottom() + 1 - band, whole.width(), band), bottom_);
    }
    masking.end();

    painter->drawImage(part.topLeft(), image);
    if (borrowed) kept.giveBack();
}

void CloudFade::reserve(QSize pixels) {
    if (pixels.isEmpty()) return;
    FadePixels::shared().reserve(std::size_t(pixels.width()) * std::size_t(pixels.height()) * 4);
}

CloudFade* cloudFade(QWidget* content, int height) {
    CloudArt& art = CloudArt::shared();
    auto* effect = new CloudFade(height, art.image(QStringLiteral("fade-top")), art.image(QStringLiteral("fade-bottom")), content);
    content->setGraphicsEffect(effect);
    return effect;
}

} // namespace ostrel::ui

namespace ostrel::ui {

QScrollArea* cloudPageArea(QWidget* parent, const QRect& frame, int fadeHeight, bool live) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    area->setGeometry(frame);
    if (!live) {
        area->verticalScrollBar()->setEnabled(false);
    }
    cloudFade(area, fadeHeight);
    keepFocusInView(*area);
    return area;
}

} // namespace ostrel::ui
