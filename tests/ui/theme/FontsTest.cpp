#include "ui/theme/Fonts.hpp"

#include "support/TestDeadline.hpp"
#include "ui/WarmUp.hpp"

#include <QEventLoop>
#include <QFontInfo>
#include <QTimer>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace ostrel::ui {
namespace {

TEST(FontsTest, EveryWeightResolvesToTheBundledFaceItMapsTo) {
    struct Case {
        Fonts::Weight weight;
        const char* face;
    };
    for (const Case& c : {Case{Fonts::Weight::regular, "Regular"}, Case{Fonts::Weight::medium, "Medium"},
                          Case{Fonts::Weight::semibold, "Bold"}, Case{Fonts::Weight::bold, "Bold"},
                          Case{Fonts::Weight::black, "Bold"}}) {
        SCOPED_TRACE(c.face);
        EXPECT_EQ(Fonts::faceName(c.weight), c.face);
        const QFontInfo info(Fonts::font(16, c.weight));
        // The Medium face names itself as a family of its own, style Regular.
        EXPECT_EQ(info.family() + " " + info.styleName(),
                  c.weight == Fonts::Weight::medium ? QString("Quicksand Medium Regular") : "Quicksand " + QString(c.face));
        EXPECT_EQ(info.pixelSize(), 16);
    }
}

// Warming in pieces queues several small steps for a face not yet warmed at that size and
// density, and nothing for one that is: the weights sharing a face share its warming, and a face
// warmed at once counts as well.
TEST(FontsTest, AFaceIsWarmedOncePerSizeAndDensity) {
    using Weight = Fonts::Weight;
    WarmUp queue;
    // Sizes no window uses, so nothing else in this process warmed them.
    struct Case {
        int size;
        Weight weight;
        qreal ratio;
        bool queues;
    };
    const Case cases[] = {
        {31, Weight::bold, 1.0, true},       {31, Weight::semibold, 1.0, false}, {31, Weight::black, 1.0, false},
        {31, Weight::medium, 1.0, true},     {31, Weight::bold, 2.0, true},      {33, Weight::bold, 1.0, true},
        {33, Weight::bold, 1.0, false},      {33, Weight::regular, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + Fonts::faceName(c.weight).toStdString() + " at " + std::to_string(c.ratio));
        const std::size_t before = queue.pending();
        Fonts::warm(queue, c.size, c.weight, c.ratio);
        if (c.queues) {
            // The face, the shaping, the marks' fallback, and the glyphs in more than one piece.
            EXPECT_GE(queue.pending(), before + 5);
        } else {
            EXPECT_EQ(queue.pending(), before);
        }
    }
    Fonts::warm(35, Weight::medium, 1.0);
    const std::size_t before = queue.pending();
    Fonts::warm(queue, 35, Weight::medium, 1.0);
    EXPECT_EQ(queue.pending(), before) << "warmed at once already";

    // The pieces run, each on a turn of its own.
    QEventLoop loop;
    QObject::connect(&queue, &WarmUp::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(test::testDeadlineMs(std::chrono::seconds(20)), &loop, [&loop] { loop.exit(1); });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_TRUE(queue.done());
}

} // namespace
} // namespace ostrel::ui
