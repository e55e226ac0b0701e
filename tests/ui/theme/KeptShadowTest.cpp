/*
 * Checks that a KeptShadow under a widget looks like a plain QGraphicsDropShadowEffect with the
 * same color, blur and offset, within 2 per channel, both before and after the widget's content
 * changes. It also checks that the kept shadow blurs once per look. Each ShadowCase builds one
 * widget in a ShadowStage, with the kept effect or the plain one, and its change alters the
 * widget's text or font. picture() renders the stage, and largestDifference and differingPixels
 * compare two renders. KeptShadow::forgetAll runs at the start of every case, so blur counts and
 * kept pictures from earlier cases play no part.
 */
#include "ui/theme/KeptShadow.hpp"

#include "ui/theme/Fonts.hpp"

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::ui {
namespace {

// The one look both shadows use: a translucent dark blue, blur radius 12, offset two pixels down.
// plainShadowOn copies these three fields onto the Qt effect.
const KeptShadow::Look shadowLook{QColor(20, 40, 90, 64), 12, {0, 2}};

// A widget over a blue ground, so the shadow shows, at an odd place in its parent.
struct ShadowStage {
    ShadowStage() {
        ground.setFixedSize(520, 140);
        ground.setAutoFillBackground(true);
        QPalette sky = ground.palette();
        sky.setColor(QPalette::Window, QColor(90, 150, 230));
        ground.setPalette(sky);
    }
    // Draws the ground's background and children into a transparent premultiplied image, so each
    // call renders the shadow again and two stages can be compared pixel by pixel.
    QImage picture() {
        QImage image(ground.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        ground.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        return image;
    }
    QWidget ground;
};

// The largest difference of any channel of any pixel.
int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Reading scan lines as QRgb relies on both images having the same size and a 32-bit
        // format, which picture() gives them.
        const auto* one = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* two = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            most = std::max({most, std::abs(qRed(one[x]) - qRed(two[x])), std::abs(qGreen(one[x]) - qGreen(two[x])),
                             std::abs(qBlue(one[x]) - qBlue(two[x])), std::abs(qAlpha(one[x]) - qAlpha(two[x]))});
        }
    }
    return most;
}

// Counts the pixels where the two differ at all: a kept shadow of other ink differs in many.
int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Compares whole packed pixels, so a pixel counts even if only one channel is off by
            // one.
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

struct ShadowCase {
    std::string name;
    // Makes the widget in parent and gives it; shadow sets the effect on it.
    std::function<QWidget*(QWidget* parent, bool kept)> make;
    // Changes what the widget shows.
    std::function<void(QWidget*)> change;
};

// The reference shadow: a Qt drop shadow parented to the widget and set as its effect, with
// shadowLook's color, blur radius and offset.
QGraphicsDropShadowEffect* plainShadowOn(QWidget* widget) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setColor(shadowLook.color);
    shadow->setBlurRadius(shadowLook.blurRadius);
    shadow->setOffset(shadowLook.offset);
    widget->setGraphicsEffect(shadow);
    return shadow;
}

std::vector<ShadowCase> shadowCases() {
    return {
        {"a title",
         [](QWidget* parent, bool kept) -> QWidget* {
             auto* label = new QLabel("Settings", parent);
             label->setFont(Fonts::font(30, Fonts::Weight::bold));
             QPalette white = label->palette();
             white.setColor(QPalette::WindowText, Qt::white);
             label->setPalette(white);
             label->move(37, 21);
             label->adjustSize();
             // Casting both arms to void lets the conditional choose between two calls with
             // different return types.
             kept ? static_cast<void>(KeptShadow::under(label, shadowLook)) : static_cast<void>(plainShadowOn(label));
             return label;
         },
         [](QWidget* widget) { static_cast<QLabel*>(widget)->setText("Setting"); }},
        {"a heading whose font grows",
         [](QWidget* parent, bool kept) -> QWidget* {
             auto* label = new QLabel("Choose an app", parent);
             label->setFont(Fonts::font(24, Fonts::Weight::bold));
             QPalette white = label->palette();
             white.setColor(QPalette::WindowText, Qt::white);
             label->setPalette(white);
             label->setGeometry(23, 40, 400, 60);
             kept ? static_cast<void>(KeptShadow::under(label, shadowLook)) : static_cast<void>(plainShadowOn(label));
             return label;
         },
         [](QWidget* widget) { widget->setFont(Fonts::font(30, Fonts::Weight::bold)); }},
    };
}

TEST(KeptShadowTest, LooksAsThePlainShadowBeforeAndAfterAChange) {
    for (const ShadowCase& c : shadowCases()) {
        SCOPED_TRACE(c.name);
        // Clears whatever earlier cases kept, so the kept stage's first render has no picture to
        // reuse.
        KeptShadow::forgetAll();
        ShadowStage plain;
        ShadowStage kept;
        QWidget* plainWidget = c.make(&plain.ground, false);
        QWidget* keptWidget = c.make(&kept.ground, true);
        const QImage before = plain.picture();
        // Twice: the second picture is the kept one.
        EXPECT_LE(largestDifference(before, kept.picture()), 2);
        EXPECT_LE(largestDifference(before, kept.picture()), 2);

        c.change(plainWidget);
        c.change(keptWidget);
        const QImage after = plain.picture();
        // Guards the last check: if the change altered 100 pixels or fewer, a kept picture of the
        // old look could still pass the 2-per-channel bound.
        ASSERT_GT(differingPixels(before, after), 100) << "the change shows";
        EXPECT_LE(largestDifference(after, kept.picture()), 2) << "no picture of the old look is drawn";
    }
}

TEST(KeptShadowTest, BlursOncePerLookAndSharesItsPictures) {
    for (const ShadowCase& c : shadowCases()) {
        SCOPED_TRACE(c.name);
        KeptShadow::forgetAll();
        ShadowStage first;
        QWidget* widget = c.make(&first.ground, true);
        auto* shadow = static_cast<KeptShadow*>(widget->graphicsEffect());
        // Three renders of one look must blur once. After the change, two more renders make one
        // more blur, so the count becomes 2.
        for (int n = 0; n < 3; ++n) first.picture();
        EXPECT_EQ(shadow->blurred(), 1);
        c.change(widget);
        first.picture();
        first.picture();
        EXPECT_EQ(shadow->blurred(), 2);

        // A window made again with the same look finds its shadow kept.
        ShadowStage again;
        // forgetAll is not called between the stages, so a new widget with the same look and
        // content draws without blurring, and its count stays 0.
        auto* other = static_cast<KeptShadow*>(c.make(&again.ground, true)->graphicsEffect());
        again.picture();
        EXPECT_EQ(other->blurred(), 0);
    }
}

} // namespace
} // namespace ostrel::ui
