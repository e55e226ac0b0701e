// The outline a window without a compositor is cut to: the half-opaque pixels of an image, and a
// cloud window's outline worked out from its scene's art without drawing the window a second time.

#include "ui/cloud/WindowShape.hpp"

#include "platform/Appearance.hpp"
#include "ui/cloud/CloudScene.hpp"
#include "ui/cloud/CloudWindow.hpp"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace ostrel::ui {
namespace {

class StillClock final : public Clock {
public:
    Date now() const override { return 978307200; }
    double monotonic() const override { return 0; }
    double boot() const override { return 0; }
};

class StillMotion final : public Appearance {
public:
    bool reduceMotion() const override { return true; }
    Subscription subscribe(Executor&, Callback) override { return {}; }
};

long long area(const QRegion& region) {
    long long pixels = 0;
    for (const QRect& rect : region) pixels += static_cast<long long>(rect.width()) * rect.height();
    return pixels;
}

QImage drawn(QSize size, const std::function<void(QPainter&)>& draw) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

TEST(WindowShapeTest, OpaquePixelsAreThoseAtLeastHalfCovered) {
    // Held against the one-bit alpha mask Qt cuts from the same image.
    struct Case {
        std::string name;
        QImage image;
    };
    const QSize size(97, 61);
    const Case cases[] = {
        {"clear", drawn(size, [](QPainter&) {})},
        {"opaque", drawn(size, [](QPainter& p) { p.fillRect(QRect(0, 0, 97, 61), Qt::white); })},
        {"soft circles",
         drawn(size,
               [](QPainter& p) {
                   p.setBrush(Qt::white);
                   p.setPen(Qt::NoPen);
                   p.drawEllipse(QPointF(30, 30), 22.3, 19.6);
                   p.drawEllipse(QPointF(70, 35), 17.5, 17.5);
               })},
        {"ring with a hole",
         drawn(size,
               [](QPainter& p) {
                   QPainterPath ring;
                   ring.addRoundedRect(QRectF(4.5, 3.5, 88, 54), 20, 20);
                   ring.addRoundedRect(QRectF(20.3, 18.7, 50, 20), 8, 8);
                   p.fillPath(ring, Qt::black);
               })},
        {"alpha on both sides of a half",
         drawn(size,
               [](QPainter& p) {
                   for (int x = 0; x < 97; ++x) p.fillRect(QRect(x, x % 61, 1, 61 - x % 61), QColor(0, 0, 0, 120 + x % 17));
               })},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        const QRegion expected(QBitmap::fromImage(one.image.createAlphaMask(Qt::ThresholdAlphaDither)));
        const QRegion found = WindowShape::opaque(one.image);
        EXPECT_EQ(area(expected), area(found));
        EXPECT_EQ(area(found.xored(expected)), 0);
    }
}

TEST(WindowShapeTest, ADenseImageGivesItsOutlineInLogicalPixels) {
    QImage image = drawn(QSize(80, 40), [](QPainter& p) { p.fillRect(QRect(20, 10, 40, 20), Qt::black); });
    image.setDevicePixelRatio(2);
    EXPECT_EQ(area(WindowShape::opaque(image).xored(QRegion(10, 5, 20, 10))), 0);
}

// A content widget that counts how often it is drawn.
class Counted final : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

TEST(WindowShapeTest, ACloudWindowIsOutlinedFromItsArtWithoutBeingDrawnAgain) {
    StillClock clock;
    StillMotion motion;
    // A window as the application makes its cloud windows: a scene filling it, content over it.
    auto* content = new QWidget;
    content->setFixedSize(CloudWindow::settingsSize);
    auto* scene = new CloudScene(clock, motion, content);
    scene->setArt(QStringLiteral("settings"));
    scene->setSkyInset(42);
    scene->setGeometry(content->rect());
    auto* page = new Counted(content);
    page->setGeometry(288, 226, 384, 344);
    std::unique_ptr<CloudPanel> window(CloudWindow::make(CloudWindow::settingsSize, CloudWindow::lightsAt, content));
    window->ensurePolished();

    const QRegion outline = WindowShape::outline(*window);
    EXPECT_EQ(page->paints, 0);

    // What the window paints at least half opaque, drawn the slow way: the same to within a few
    // antialiased pixels of the cloud's edge.
    const QRegion painted = WindowShape::rendered(*window);
    ASSERT_GT(page->paints, 0);
    const QRect inside(QPoint(), window->size());
    EXPECT_LE(area(outline.xored(painted)), area(inside) * 3 / 1000);
    EXPECT_FALSE(outline.contains(QPoint(0, 0)));
    EXPECT_FALSE(outline.contains(inside.bottomRight()));
    EXPECT_TRUE(outline.contains(inside.center()));
    // The cloud's rim is in it, not only the sky: the frame's lumps stand out past the sky's edge.
    EXPECT_TRUE(outline.contains(QPoint(inside.center().x(), 32)));
    EXPECT_FALSE(outline.contains(QPoint(inside.center().x(), 2)));

    // A scene that does not fill the window (a picture inside it) leaves the window to be drawn.
    scene->setGeometry(10, 10, 100, 100);
    page->paints = 0;
    EXPECT_EQ(area(WindowShape::outline(*window).xored(WindowShape::rendered(*window))), 0);
    EXPECT_GT(page->paints, 0);
}

} // namespace
} // namespace ostrel::ui
