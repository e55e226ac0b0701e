#include "ui/cloud/CloudBackdrop.hpp"

#include "ui/cloud/CloudArt.hpp"

#include <QSize>
#include <QString>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

// Workers stopped again whatever the test does, so no drawing outlives the application.
class CloudBackdropTest : public testing::Test {
protected:
    CloudBackdropTest() { CloudBackdrop::startWorkers(); }
    ~CloudBackdropTest() override { CloudBackdrop::stop(); }
};

// What a window is cut to and painted with is the same whether a worker drew it ahead or it was
// drawn on the spot, for the panel's art, a window's, and a frame with no art at all.
TEST_F(CloudBackdropTest, APreparedSkyAndOutlineAreThoseDrawnOnTheSpot) {
    CloudArt& art = CloudArt::shared();
    const CloudBackdrop::Shape shapes[] = {
        {QSize(380, 435), 1.0, 26, QStringLiteral("menu-5-frame")},
        {QSize(880, 700), 1.0, 42, QStringLiteral("home-frame")},
        {QSize(760, 620), 2.0, 42, QStringLiteral("settings-frame")},
        {QSize(300, 200), 1.0, 42, QStringLiteral("no-such-frame")},
    };
    for (const CloudBackdrop::Shape& shape : shapes) CloudBackdrop::prepare(shape);
    for (const CloudBackdrop::Shape& shape : shapes) {
        SCOPED_TRACE(shape.frame.toStdString());
        const QImage sky = CloudBackdrop::sky(shape);
        EXPECT_EQ(sky.deviceIndependentSize().toSize(), shape.size);
        EXPECT_EQ(sky.devicePixelRatio(), shape.ratio);
        EXPECT_EQ(sky, CloudBackdrop::drawSky(shape, art));
        const QRegion outline = CloudBackdrop::outline(shape);
        EXPECT_EQ(outline, CloudBackdrop::drawOutline(shape, art));
        // The sky stands in from the edges, so the corners are cut, the middle is not.
        EXPECT_TRUE(outline.contains(QPoint(shape.size.width() / 2, shape.size.height() / 2)));
        EXPECT_EQ(sky.pixelColor(0, 0).alpha(), 0);
    }
    // The frames reach past the sky: the art is part of the outline, not only the sky.
    const CloudBackdrop::Shape& home = shapes[1];
    EXPECT_GT(CloudBackdrop::outline(home).boundingRect().width(), home.size.width() - 2 * 42);
    EXPECT_EQ(CloudBackdrop::outline(shapes[3]).boundingRect().width(), shapes[3].size.width() - 2 * 42);
}

// More shapes than are kept (as a banner growing line by line has): each still gets its own pictures.
TEST_F(CloudBackdropTest, ShapesPastTheKeptOnesAreStillTheirOwn) {
    for (int height = 100; height < 100 + 20 * 10; height += 10) {
        CloudBackdrop::prepare({QSize(200, height), 1.0, 26, QStringLiteral("no-such-frame")});
    }
    for (int height = 100; height < 100 + 20 * 10; height += 10) {
        const CloudBackdrop::Shape shape{QSize(200, height), 1.0, 26, QStringLiteral("no-such-frame")};
        EXPECT_EQ(CloudBackdrop::sky(shape).deviceIndependentSize().toSize(), shape.size);
        EXPECT_EQ(CloudBackdrop::outline(shape).boundingRect().bottom(), height - 26 - 1) << height;
    }
}

} // namespace
} // namespace ostrel::ui
