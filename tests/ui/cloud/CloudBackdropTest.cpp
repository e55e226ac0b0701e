#include "ui/cloud/CloudBackdrop.hpp"

#include "ui/cloud/CloudArt.hpp"

#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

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

// At start only the tray's panel is prepared, in each of its sizes; Home, opened from it, is not
// held by an application that may stay idle for hours.
TEST_F(CloudBackdropTest, OnlyThePanelIsPreparedAtStartAndHomeFromIt) {
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const std::vector<CloudBackdrop::Shape> first = CloudBackdrop::firstWindows(ratio);
        ASSERT_EQ(first.size(), 3u);
        for (const CloudBackdrop::Shape& shape : first) {
            EXPECT_TRUE(shape.frame.startsWith(QLatin1String("menu-"))) << shape.frame.toStdString();
            EXPECT_EQ(shape.size.width(), 380);
            EXPECT_EQ(shape.inset, 26);
            EXPECT_EQ(shape.ratio, ratio);
        }
        const std::vector<CloudBackdrop::Shape> next = CloudBackdrop::fromPanel(ratio);
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next.front().frame, QStringLiteral("home-frame"));
        EXPECT_EQ(next.front().size, QSize(880, 700));
        EXPECT_EQ(next.front().inset, 42);
    }
}

// The work waiting for a shape runs once, at the first sky or outline asked for of any of its
// shapes, not when they are prepared nor for another shape.
TEST_F(CloudBackdropTest, WorkWaitingForAShapeRunsOnceAtItsFirstUse) {
    // A density no other test uses, so no shape here has been asked for before.
    const auto shape = [](int height) { return CloudBackdrop::Shape{QSize(120, height), 1.25, 26, QStringLiteral("no-such-frame")}; };
    struct Case {
        const char* name;
        std::function<void(const CloudBackdrop::Shape&)> use;
    };
    const Case cases[] = {
        {"sky", [](const CloudBackdrop::Shape& used) { CloudBackdrop::sky(used); }},
        {"outline", [](const CloudBackdrop::Shape& used) { CloudBackdrop::outline(used); }},
    };
    int height = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CloudBackdrop::Shape watched = shape(height), alsoWatched = shape(height + 1), other = shape(height + 2);
        height += 10;
        int runs = 0;
        CloudBackdrop::whenFirstUsed({watched, alsoWatched}, [&runs] { ++runs; });
        CloudBackdrop::prepare(watched);
        CloudBackdrop::prepare(alsoWatched);
        c.use(other);
        EXPECT_EQ(runs, 0);
        c.use(alsoWatched);
        EXPECT_EQ(runs, 1);
        c.use(watched);
        c.use(alsoWatched);
        EXPECT_EQ(runs, 1);
    }
}

} // namespace
} // namespace ostrel::ui
