#pragma once

// Images the widget tests compare pixels in: a widget drawn on white, and a plain colour.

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

} // namespace ostrel::test
