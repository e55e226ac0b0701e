#include "ui/cloud/CloudArt.hpp"

#include "support/TempDir.hpp"
#include "support/TestDeadline.hpp"
#include "ui/cloud/CloudWindow.hpp"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <filesystem>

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

TEST(CloudArtTest, ArtIsDrawnStraightToASizeAndKeptPerSize) {
    test::TempDir folder;
    CloudArt art(QString::fromStdString(folder.path().string()));
    writeFile(folder.path() / "frame.svg",
              R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="6"><rect width="5" height="6" fill="#f00"/></svg>)");
    const QImage wide = art.image("frame", QSize(40, 12));
    ASSERT_EQ(wide.size(), QSize(40, 12));
    EXPECT_EQ(wide.devicePixelRatio(), 1);
    // Stretched: the left half is the red rectangle, the right half clear.
    EXPECT_EQ(wide.pixelColor(10, 6), QColor(255, 0, 0));
    EXPECT_EQ(wide.pixelColor(30, 6).alpha(), 0);
    EXPECT_TRUE(art.image("frame", QSize()).isNull());

    std::filesystem::remove(folder.path() / "frame.svg");
    EXPECT_EQ(art.image("frame", QSize(40, 12)), wide);
    EXPECT_TRUE(art.image("frame", QSize(20, 12)).isNull());
}

// Every window finds its art drawn already: the worker drew it, for the process, before the
// window asked. The files are gone by the time the windows draw, so a window that still had to
// draw its art would show none.
TEST(CloudArtTest, TheWorkerDrawsEveryWindowsArtAheadAndItIsKept) {
    test::TempDir folder;
    const QString path = QString::fromStdString(folder.path().string());
    for (const QString& name : QDir(":/Clouds").entryList({"*.svg"})) {
        ASSERT_TRUE(QFile::copy(":/Clouds/" + name, path + '/' + name));
    }
    struct Window {
        const char* frame;
        QSize size;
        int rim; // a row through the middle of the cloud's top rim
    };
    const Window windows[] = {{"home-frame", CloudWindow::homeSize, 30},
                              {"settings-frame", CloudWindow::settingsSize, 30},
                              {"editor-frame", CloudWindow::editorSize, 30},
                              {"onboarding-frame", CloudWindow::onboardingSize, 30},
                              {"export-frame", CloudWindow::exportSize, 30},
                              {"menu-5-frame", {380, 435}, 17},
                              {"menu-6-frame", {380, 470}, 17},
                              {"menu-7-frame", {380, 505}, 17}};
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        CloudArt art(path);
        art.prepare(CloudArt::windowArt(ratio));
        ASSERT_TRUE(art.prepared(std::chrono::milliseconds(test::testDeadlineMs(std::chrono::seconds(30)))));

        const std::string hidden = folder.path().string() + "-hidden";
        std::filesystem::rename(folder.path(), hidden);
        for (const Window& window : windows) {
            SCOPED_TRACE(window.frame);
            const QImage frame = art.image(window.frame, (QSizeF(window.size) * ratio).toSize());
            ASSERT_FALSE(frame.isNull());
            // The rim's middle at the top is the cloud's white.
            EXPECT_EQ(frame.pixelColor(frame.width() / 2, qRound(window.rim * ratio)).alpha(), 255);
        }
        for (const char* name : {"grain", "fade-top", "fade-bottom", "nuvo-1", "nuvo-2", "nuvo-3", "banner-frame",
                                 "thought-frame", "thought-dot-big", "thought-dot-small"}) {
            EXPECT_FALSE(art.image(name).isNull()) << name;
        }
        std::filesystem::rename(hidden, folder.path());
    }
}

// A window that asks while the worker draws gets the same art, drawn once.
TEST(CloudArtTest, AskingWhileTheWorkerDrawsGivesTheSameArt) {
    CloudArt art(":/Clouds");
    const std::vector<CloudArt::Piece> pieces = CloudArt::windowArt(1);
    art.prepare(pieces);
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        const QImage first = piece->pixels.isEmpty() ? art.image(piece->name) : art.image(piece->name, piece->pixels);
        EXPECT_FALSE(first.isNull()) << piece->name.toStdString();
        const QImage again = piece->pixels.isEmpty() ? art.image(piece->name) : art.image(piece->name, piece->pixels);
        // The one kept image, not a second drawing.
        EXPECT_EQ(first.constBits(), again.constBits()) << piece->name.toStdString();
    }
}

} // namespace
} // namespace ostrel::ui
