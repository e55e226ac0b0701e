#include "ui/cloud/CloudArt.hpp"

#include "support/TempDir.hpp"

#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

void writeFile(const std::filesystem::path& path, const char* text) {
    QFile file(QString::fromStdString(path.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

constexpr const char* square =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="6"><rect width="10" height="6" fill="#f00"/></svg>)";

TEST(CloudArtTest, ArtIsReadOnceAndAMissingFileIsLookedForOnlyOnce) {
    test::TempDir folder;
    CloudArt art(QString::fromStdString(folder.path().string()));
    writeFile(folder.path() / "frame.svg", square);

    const QImage first = art.image("frame");
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.deviceIndependentSize().toSize(), QSize(10, 6));
    EXPECT_EQ(first.pixelColor(4, 4), QColor(255, 0, 0));

    EXPECT_TRUE(art.image("gone").isNull());
    // Files that appear or vanish later change nothing: both answers were kept.
    writeFile(folder.path() / "gone.svg", square);
    std::filesystem::remove(folder.path() / "frame.svg");
    EXPECT_TRUE(art.image("gone").isNull());
    EXPECT_EQ(art.image("frame"), first);
}

TEST(CloudArtTest, ABrokenFileGivesAnEmptyImage) {
    test::TempDir folder;
    CloudArt art(QString::fromStdString(folder.path().string()));
    writeFile(folder.path() / "broken.svg", "<svg");
    EXPECT_TRUE(art.image("broken").isNull());
}

// The chat stretches its bubble and its thought dots over fixed sizes, so each is drawn at that size;
// the conversation's text sits on the bubble's middle, which must be opaque white, and around the
// clouds the desktop shows through.
TEST(CloudArtTest, TheChatsBubbleAndDotsAreCloudsAtTheSizesTheChatDrawsThem) {
    struct Case {
        const char* name;
        QSize size;
        QRect solid; // in points: opaque and white all over
    };
    const Case cases[] = {
        {"thought-frame", {330, 340}, {45, 48, 240, 244}},
        {"thought-dot-big", {38, 38}, {15, 13, 8, 6}},
        {"thought-dot-small", {22, 22}, {9, 8, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = CloudArt::shared().image(c.name);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.deviceIndependentSize().toSize(), c.size);
        const double ratio = image.devicePixelRatio();
        for (const QPoint corner : {QPoint(0, 0), QPoint(c.size.width() - 1, 0), QPoint(0, c.size.height() - 1),
                                    QPoint(c.size.width() - 1, c.size.height() - 1)}) {
            EXPECT_EQ(image.pixelColor((QPointF(corner) * ratio).toPoint()).alpha(), 0) << corner.x() << "," << corner.y();
        }
        for (int y = c.solid.top(); y <= c.solid.bottom(); y += 2) {
            for (int x = c.solid.left(); x <= c.solid.right(); x += 2) {
                const QColor colour = image.pixelColor((QPointF(x, y) * ratio).toPoint());
                ASSERT_EQ(colour.alpha(), 255) << x << "," << y;
                ASSERT_GE(std::min({colour.red(), colour.green(), colour.blue()}), 235) << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace ostrel::ui
