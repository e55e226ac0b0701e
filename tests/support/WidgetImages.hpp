#pragma once

// Images the widget tests compare pixels in: a widget drawn on white, a plain colour, and how much
// of a picture shows.

#include <QColor>
#include <QImage>
#include <QWidget>

namespace ostrel::test {

// The widget and its children drawn on white, at the widget's size.
inline QImage rendered(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// 40 × 40 pixels of one colour.
inline QImage solid(QColor color) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The pixels of an image more opaque than `alpha` (0 to 255): 0 counts every pixel that shows at all.
inline int pixelsOver(const QImage& image, int alpha) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > alpha ? 1 : 0;
    return count;
}

} // namespace ostrel::test
