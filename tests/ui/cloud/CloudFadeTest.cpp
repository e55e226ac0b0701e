#include "ui/cloud/CloudFade.hpp"

#include "ui/cloud/CloudArt.hpp"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

// A content that paints itself opaque all over.
class Solid : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(30, 90, 200)); }
};

// The content in a window, as in the application (Qt draws no effect on a window of its own).
struct Framed {
    explicit Framed(QSize size) : content(new Solid) {
        window.resize(size);
        content->setParent(&window);
        content->resize(size);
    }
    QImage rendered() {
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    QWidget window;
    Solid* content;
};

// A block of one colour that counts its paints.
class Block : public QWidget {
public:
    Block(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {}
    void setColour(QColor colour) {
        colour_ = colour;
        update();
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), colour_);
    }

private:
    QColor colour_;
};

int alphaAt(const QImage& image, int row) { return image.pixelColor(image.width() / 2, row).alpha(); }

TEST(CloudFadeTest, TheApplicationsFadeArtIsThere) {
    EXPECT_FALSE(CloudArt::shared().image("fade-top").isNull());
    EXPECT_FALSE(CloudArt::shared().image("fade-bottom").isNull());
}

TEST(CloudFadeTest, ContentFadesOutOverTheHeightAtTopAndBottom) {
    Framed framed({240, 200});
    cloudFade(framed.content, 40);
    const QImage image = framed.rendered();

    EXPECT_LE(alphaAt(image, 0), 8);
    EXPECT_LE(alphaAt(image, 199), 8);
    for (int row : {40, 100, 159}) EXPECT_GE(alphaAt(image, row), 250) << row;
    // Halfway through each fade the content is about half there, and it grows steadily inwards.
    EXPECT_NEAR(alphaAt(image, 20), 128, 40);
    EXPECT_NEAR(alphaAt(image, 179), 128, 40);
    for (int row = 1; row < 40; ++row) EXPECT_GE(alphaAt(image, row), alphaAt(image, row - 1)) << row;
    // The colour is kept where it shows.
    EXPECT_EQ(image.pixelColor(120, 100), QColor(30, 90, 200));
}

TEST(CloudFadeTest, AShortContentGivesEachFadeHalfItsHeight) {
    Framed framed({240, 60});
    cloudFade(framed.content, 40);
    const QImage image = framed.rendered();
    EXPECT_LE(alphaAt(image, 0), 8);
    EXPECT_LE(alphaAt(image, 59), 8);
    EXPECT_GE(alphaAt(image, 29), 235);
    EXPECT_GE(alphaAt(image, 30), 235);
}

TEST(CloudFadeTest, MissingArtLeavesThatEdgeUnfaded) {
    const QImage top = CloudArt::shared().image("fade-top");
    struct Case {
        const char* name;
        QImage top;
        bool topFades;
    };
    for (const Case& c : {Case{"no art", QImage(), false}, Case{"top art only", top, true}}) {
        SCOPED_TRACE(c.name);
        Framed framed({240, 200});
        framed.content->setGraphicsEffect(new CloudFade(40, c.top, QImage(), framed.content));
        const QImage image = framed.rendered();
        EXPECT_EQ(alphaAt(image, 0) < 10, c.topFades);
        EXPECT_EQ(alphaAt(image, 199), 255);
    }
}

TEST(CloudFadeTest, ARepaintOfOnePartDrawsOnlyThatPartAndMatchesAWholeDrawing) {
    // A page under a fade, as in the windows, with a block at the top edge (half faded), one in the
    // middle and one at the bottom edge.
    QWidget window;
    window.resize(300, 260);
    auto* page = new QWidget(&window);
    page->setGeometry(20, 30, 240, 200);
    auto* top = new Block(QColor(200, 40, 40), page);
    top->setGeometry(10, 5, 100, 30);
    auto* middle = new Block(QColor(40, 160, 40), page);
    middle->setGeometry(120, 90, 100, 30);
    auto* bottom = new Block(QColor(40, 40, 200), page);
    bottom->setGeometry(30, 175, 180, 20);
    cloudFade(page, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const auto onScreen = [&window] { return window.screen()->grabWindow(window.winId()).toImage(); };
    const auto drawnWhole = [&window] {
        return window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    ASSERT_EQ(onScreen().convertToFormat(QImage::Format_ARGB32_Premultiplied), drawnWhole());

    for (Block* changed : {bottom, top, middle}) {
        SCOPED_TRACE(changed == top ? "top" : changed == middle ? "middle" : "bottom");
        const int topPaints = top->paints;
        const int middlePaints = middle->paints;
        const int bottomPaints = bottom->paints;
        changed->setColour(QColor(250, 200, 20));
        const int before = changed == top ? topPaints : changed == middle ? middlePaints : bottomPaints;
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed->paints > before; }));
        QApplication::processEvents();
        // The blocks away from the change were not drawn again for it...
        if (changed != middle) {
            EXPECT_EQ(middle->paints, middlePaints);
        }
        if (changed != top) {
            EXPECT_EQ(top->paints, topPaints);
        }
        // ...and what shows is what a whole drawing gives, faded edges included.
        EXPECT_EQ(onScreen().convertToFormat(QImage::Format_ARGB32_Premultiplied), drawnWhole());
    }
}

} // namespace
} // namespace ostrel::ui
