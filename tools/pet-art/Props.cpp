/*
 * Draws the small props that go with the cloud's moods, each as a static function that paints into
 * the caller's QPainter at fixed frame pixels (or, for the book, the cloud's own coordinates),
 * given how far along its motion it is. The anonymous helpers build the shapes (sparkle, star and
 * gear paths, punctuation marks) and give them the cloud's look: a coloured stroke over a wider
 * ink stroke, or a fill with an ink outline in Cloud::ink(). Every function that moves the
 * coordinate system wraps the move in save and restore, so the caller's transform comes back
 * unchanged. Several leave the pen and brush as they last set them, so a caller sets its own
 * before drawing again. No state survives a call, so the same arguments give the same pixels.
 */
#include "Props.hpp"

#include "Cloud.hpp"

#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ostrel::petart {
namespace {

constexpr double pi = std::numbers::pi;

// The props' palette; sky and paleSky also colour the Zs, the sound arcs, the book's cover and the
// gears.
const QColor sun(0xff, 0xc9, 0x4d);
const QColor sky(0x2e, 0x6b, 0xd9);
const QColor paleSky(0x8f, 0xbd, 0xf5);
const QColor leaf(0x40, 0xad, 0x73);
const QColor rose(0xff, 0x8f, 0xb0);

// Round caps and joins give every ink stroke soft ends. `opacity` from 0 to 1 becomes the ink's
// alpha.
QPen inkPen(double width, double opacity = 1) {
    QColor c = Cloud::ink();
    c.setAlphaF(static_cast<float>(opacity));
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

double smooth(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// A mark stroked in a colour over a wider stroke of ink, so it has the cloud's outline.
void outlinedStroke(QPainter& painter, const QPainterPath& path, const QColor& colour, double width) {
    painter.setBrush(Qt::NoBrush);
    // The ink goes down first and 5 pixels wider, so 2.5 pixels of it show on each side of the
    // coloured stroke drawn over it.
    painter.setPen(inkPen(width + 5));
    painter.drawPath(path);
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
}

void outlinedDot(QPainter& painter, QPointF centre, double radius, const QColor& colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Cloud::ink());
    // The ink disc is 2.5 pixels larger than the coloured one, the same rim outlinedStroke leaves.
    painter.drawEllipse(centre, radius + 2.5, radius + 2.5);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius, radius);
}

QPainterPath sparklePath(double r) {
    // The sparkles symbol's four-pointed star: concave sides through the middle.
    QPainterPath path;
    // Four quadratic curves run from tip to tip, each with its control point at 0.14 r along the
    // diagonal, so the sides are pulled in towards the centre.
    path.moveTo(0, -r);
    path.quadTo(r * 0.14, -r * 0.14, r, 0);
    path.quadTo(r * 0.14, r * 0.14, 0, r);
    path.quadTo(-r * 0.14, r * 0.14, -r, 0);
    path.quadTo(-r * 0.14, -r * 0.14, 0, -r);
    path.closeSubpath();
    return path;
}

QPainterPath starPath(double r) {
    QPainterPath path;
    // Ten points 36 degrees apart alternate between radius r and r / 2. The first points straight
    // up, because y grows downwards, so the result is a five-pointed star.
    for (int i = 0; i < 10; ++i) {
        const double a = -pi / 2 + i * pi / 5;
        const double radius = i % 2 == 0 ? r : r * 0.5;
        const QPointF p(radius * std::cos(a), radius * std::sin(a));
        if (i == 0) path.moveTo(p); else path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// Each tooth has four corners: the base on the inner circle (0.76 r) at ±0.25 of a tooth's angle,
// the top on r at ±0.15, so its sides slope. With 8 teeth a step is 45 degrees, so a base spans
// 22.5 degrees and a top 13.5.
QPainterPath gearPath(double r, int teeth) {
    QPainterPath path;
    const double inner = r * 0.76;
    const double step = 2 * pi / teeth;
    for (int i = 0; i < teeth; ++i) {
        const double a = i * step;
        const std::array<std::pair<double, double>, 4> corners{{{a - step * 0.25, inner}, {a - step * 0.15, r},
                                                                 {a + step * 0.15, r}, {a + step * 0.25, inner}}};
        for (const auto& [angle, radius] : corners) {
            const QPointF p(radius * std::cos(angle), radius * std::sin(angle));
            // Only the very first corner starts the path. Every other corner, including the jump
            // across the gap to the next tooth, is a line, and closeSubpath joins the last corner
            // back to the first.
            if (i == 0 && angle == corners[0].first) path.moveTo(p); else path.lineTo(p);
        }
    }
    path.closeSubpath();
    return path;
}

// Where a punctuation mark goes: its middle, its size and its tilt in degrees.
struct Placing {
    // `at` is in the painter's current coordinates; the mark's own shapes are drawn around 0, 0.
    QPointF at;
    double scale;
    double angle;
};

// A mark of a stroke over a dot ("?", "!"), in a colour with the cloud's outline.
void mark(QPainter& painter, const Placing& placing, const QPainterPath& stroke, double width, QPointF dot,
          double dotRadius, const QColor& colour) {
    painter.save();
    // Translate, then rotate, then scale: the mark turns about its own middle and grows from it
    // before it is placed at `at`.
    painter.translate(placing.at);
    painter.rotate(placing.angle);
    painter.scale(placing.scale, placing.scale);
    outlinedStroke(painter, stroke, colour, width);
    outlinedDot(painter, dot, dotRadius, colour);
    painter.restore();
}

// Fills and outlines in a single drawPath, so the ink outline lies over the edge of the fill.
void fillOutlined(QPainter& painter, const QPainterPath& path, const QBrush& brush, double width = 3.4) {
    painter.setPen(inkPen(width));
    painter.setBrush(brush);
    painter.drawPath(path);
}

} // namespace

// Three Zs, a third of a cycle apart. As each one's p runs from 0 to 1, it rises 78 pixels from
// (178, 100), drifts 48 pixels right with a 6-pixel wave, and grows from 11 to 26 pixels.
void Props::sleepyZs(QPainter& painter, double phase) {
    for (int k = 0; k < 3; ++k) {
        // The wrap makes phase 1 look like phase 0. For example, phase 0.8 gives the three Zs p
        // values of 0.8, about 0.133 and about 0.467.
        const double p = std::fmod(phase + k / 3.0, 1.0);
        const QPointF at(178 + 48 * p + 6 * std::sin(p * 2 * pi), 100 - 78 * p);
        const double size = 11 + 15 * p;
        // A Z fades in over the first 20% of its rise and out over the last 30%. At p 0.1 the
        // opacity is smooth(0.5), which is 0.5. At p 0 and p 1 it is 0, and that Z is skipped.
        const double opacity = std::min(smooth(p / 0.2), smooth((1 - p) / 0.3));
        if (opacity <= 0) continue;
        QPainterPath z;
        z.moveTo(at + QPointF(-size / 2, -size / 2));
        z.lineTo(at + QPointF(size / 2, -size / 2));
        z.lineTo(at + QPointF(-size / 2, size / 2));
        z.lineTo(at + QPointF(size / 2, size / 2));
        painter.save();
        painter.setOpacity(opacity);
        // The stroke thickens with the Z, from 3.6 at p 0 to 5.4 at p 1.
        outlinedStroke(painter, z, paleSky, 3.6 + 1.8 * p);
        painter.restore();
    }
}

void Props::book(QPainter& painter, double turn) {
    // In the cloud's own coordinates: held low, in front of the base, the mouth free above it.
    const double top = -34;
    // The caller's transform puts the cloud's origin at the base. The cover goes down first, then
    // both flat pages, then the turning page on top.
    const double bottom = 4;
    QPainterPath cover;
    // The cover reaches to ±58 against the pages' ±52, so it shows as a rim, and it dips at the
    // spine (top + 10) below the pages' spine.
    cover.moveTo(-58, top + 6);
    cover.lineTo(0, top + 10);
    cover.lineTo(58, top + 6);
    cover.lineTo(56, bottom + 4);
    cover.lineTo(0, bottom + 8);
    cover.lineTo(-56, bottom + 4);
    cover.closeSubpath();
    fillOutlined(painter, cover, sky);

    // One page runs from the spine at x 0 out to side × 52, where side -1 is the left page and +1
    // the right. Its top edge bows up and its bottom edge bows down towards the spine.
    auto page = [&](double side) {
        QPainterPath p;
        p.moveTo(0, top + 6);
        p.quadTo(side * 24, top - 4, side * 52, top + 1);
        p.lineTo(side * 51, bottom - 2);
        p.quadTo(side * 24, bottom - 7, 0, bottom + 2);
        p.closeSubpath();
        return p;
    };
    QLinearGradient paper(0, top, 0, bottom);
    paper.setColorAt(0, QColor(0xff, 0xff, 0xff));
    paper.setColorAt(1, QColor(0xec, 0xf2, 0xfb));
    for (const double side : {-1.0, 1.0}) {
        fillOutlined(painter, page(side), paper, 3);
        painter.setPen(QPen(QColor(0x9c, 0xb8, 0xe0), 2.2, Qt::SolidLine, Qt::RoundCap));
        for (int line = 0; line < 3; ++line) {
            // Three ruled lines, 8 pixels apart, sloping slightly upwards away from the spine on
            // each page.
            const double y = top + 10 + line * 8;
            painter.drawLine(QPointF(side * 10, y + 1), QPointF(side * 42, y - 1));
        }
    }
    // At exactly 0 or 1 the turning page would lie on a flat page, so it is not drawn.
    if (turn > 0 && turn < 1) {
        // The turning page: its free edge swings over the spine, lifted as it goes.
        const double x = 52 * std::cos(pi * turn);
        const double lift = 14 * std::sin(pi * turn);
        QPainterPath p;
        p.moveTo(0, top + 6);
        p.quadTo(x * 0.5, top - 4 - lift, x, top + 1 - lift);
        p.lineTo(x, bottom - 2 - lift);
        p.quadTo(x * 0.5, bottom - 7 - lift, 0, bottom + 2);
        p.closeSubpath();
        fillOutlined(painter, p, QColor(0xf7, 0xfa, 0xff), 3);
    }
}

void Props::thoughtDots(QPainter& painter, int count, double swell) {
    // Fixed places in frame pixels, rising towards the upper right, with radii growing from 7 to
    // 15.
    const std::array<std::pair<QPointF, double>, 3> dots{{{{188, 90}, 7}, {{206, 64}, 10.5}, {{226, 30}, 15}}};
    // At most three dots are drawn; a count of 0 or below draws none.
    for (int i = 0; i < std::min(count, 3); ++i) {
        const auto& [at, r] = dots[static_cast<std::size_t>(i)];
        // Only the last dot drawn swells, by up to 12% at swell 1. For example, count 2 swells the
        // middle dot.
        const double k = 1 + (i == count - 1 ? 0.12 * swell : 0);
        QPainterPath dot;
        dot.addEllipse(at, r * k, r * k);
        fillOutlined(painter, dot, QColor(0xff, 0xff, 0xff), 3.2);
    }
}

void Props::sparkles(QPainter& painter, double burst, double twinkle) {
    struct Bit {
        double angle;     // degrees, 0 to the right, clockwise
        double distance;  // at the end of the burst, from the cloud's middle
        double size;
        int kind;         // 0 sparkle, 1 round confetti, 2 long confetti
        QColor colour;
    };
    // Angles are in degrees with y pointing down, so negative angles lie above the centre: -98 is
    // almost straight up, and 178 is to the left.
    static const std::array<Bit, 10> bits{{{-162, 104, 16, 0, sun}, {-130, 104, 8, 1, rose}, {-98, 100, 20, 0, sun},
                                           {-64, 108, 8, 2, leaf}, {-30, 108, 15, 0, sun}, {2, 106, 8, 1, paleSky},
                                           {178, 106, 8, 2, sky}, {-114, 74, 6, 1, leaf}, {-50, 80, 7, 2, rose},
                                           {-80, 124, 11, 0, sun}}};
    // The burst's middle in frame pixels, below the frame's centre.
    const QPointF centre(128, 150);
    const double out = smooth(burst);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const Bit& bit = bits[i];
        const double a = bit.angle * pi / 180;
        // Bits start at 80% of their distance and reach 100% as the burst eases to 1. For example,
        // distance 104 at burst 0.5 gives smooth 0.5, a factor of 0.9, and 93.6 pixels.
        const double d = bit.distance * (0.8 + 0.2 * out);
        // The vertical reach is scaled by 0.9, so the burst is a little flatter than a circle.
        const QPointF at = centre + QPointF(d * std::cos(a), d * std::sin(a) * 0.9);
        // Bits reach full size at burst 1/2.2 (about 0.45), before they have flown all the way. At
        // burst 0 they are skipped.
        const double grow = std::min(1.0, burst * 2.2);
        if (grow <= 0) continue;
        // Each bit's wobble is offset by 0.37 of a cycle, so the bits do not pulse together.
        // Twinkle 0 and twinkle 1 give the same picture.
        const double wobble = std::sin((twinkle + i * 0.37) * 2 * pi);
        painter.save();
        painter.translate(at);
        switch (bit.kind) {
        case 0:
            painter.scale(grow * (1 + 0.12 * wobble), grow * (1 + 0.12 * wobble));
            fillOutlined(painter, sparklePath(bit.size), bit.colour, 2.8);
            break;
        case 1:
            painter.scale(grow, grow);
            outlinedDot(painter, QPointF(0, 0), bit.size * 0.6, bit.colour);
            break;
        default: {
            painter.scale(grow, grow);
            // A strip is turned 60 degrees from its flying direction, then swings ±40 degrees with
            // the wobble.
            painter.rotate(bit.angle + 60 + 40 * wobble);
            QPainterPath strip;
            // The strip is 2 × size long and 5.2 pixels high, with corner radii of half its
            // height, so both ends are fully round.
            strip.addRoundedRect(QRectF(-bit.size, -2.6, 2 * bit.size, 5.2), 2.6, 2.6);
            fillOutlined(painter, strip, bit.colour, 2.4);
            break;
        }
        }
        painter.restore();
    }
}

void Props::questionMark(QPainter& painter, QPointF at, double scale, double angle) {
    QPainterPath hook;
    // The hook curls over the top and comes down to y 6; the dot sits below it at y 18.
    hook.moveTo(-10, -11);
    hook.cubicTo(-10, -26, 11, -26, 11, -12);
    hook.cubicTo(11, -3, 0, -3, 0, 6);
    mark(painter, {at, scale, angle}, hook, 6.5, {0, 18}, 4, sky);
}

void Props::exclamationMark(QPainter& painter, QPointF at, double scale, double angle) {
    QPainterPath stem;
    // The stem runs from y -20 to 5; the dot sits at y 17.
    stem.moveTo(0, -20);
    stem.lineTo(0, 5);
    mark(painter, {at, scale, angle}, stem, 7, {0, 17}, 4.2, sun);
}

void Props::sweatDrop(QPainter& painter, QPointF at, double scale) {
    painter.save();
    painter.translate(at);
    painter.scale(scale, scale);
    QPainterPath drop;
    // The path runs from a point at y -14 round to a rounded bottom at y 12, around the translated
    // `at`.
    drop.moveTo(0, -14);
    drop.quadTo(9, -2, 9, 3);
    drop.cubicTo(9, 9, 4.5, 12, 0, 12);
    drop.cubicTo(-4.5, 12, -9, 9, -9, 3);
    drop.quadTo(-9, -2, 0, -14);
    drop.closeSubpath();
    QLinearGradient water(0, -14, 0, 12);
    water.setColorAt(0, QColor(0xc8, 0xe6, 0xff));
    water.setColorAt(1, QColor(0x7d, 0xb8, 0xf5));
    fillOutlined(painter, drop, water, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 230));
    // A small white highlight, left of the middle and low in the drop.
    painter.drawEllipse(QPointF(-3.5, 4), 2, 3);
    painter.restore();
}

void Props::gears(QPainter& painter, QPointF at, double angle) {
    // Each gear turns about its own centre and gets a white hub of radius 0.3 r over its fill.
    const auto gear = [&](QPointF centre, double r, int teeth, double turn, const QColor& colour) {
        painter.save();
        painter.translate(centre);
        painter.rotate(turn);
        fillOutlined(painter, gearPath(r, teeth), colour, 3.2);
        painter.setBrush(QColor(0xff, 0xff, 0xff));
        painter.drawEllipse(QPointF(0, 0), r * 0.3, r * 0.3);
        painter.restore();
    };
    // Eight teeth against six: when the big one turns one tooth (45 degrees) the small one turns
    // one of its own (60 degrees), so a loop over 45 degrees joins up.
    gear(at + QPointF(29, -24), 17, 6, -angle * 8 / 6 + 30, paleSky);
    gear(at, 25, 8, angle, sun);
}

// Window i straightens while tidy runs from i to i + 1. Before that, it is shifted by `off` and
// tilted by `tilt`; after it, it sits square at `place`.
void Props::windows(QPainter& painter, double tidy) {
    struct Window {
        QPointF place;
        double tilt;
        QPointF off;
        QColor bar;
    };
    const std::array<Window, 3> windows{{{{76, 44}, -20, {-6, 8}, sky}, {{128, 36}, 16, {4, -6}, leaf},
                                         {{180, 44}, -12, {6, 6}, rose}}};
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Window& w = windows[i];
        // For example, at tidy 1.5, window 0 is done (smooth(1.5) is 1), window 1 is halfway
        // (0.5), and window 2 has not started (0).
        const double done = smooth(tidy - static_cast<double>(i));
        // A hop of up to 7 pixels that follows sin of the progress, so it is 0 before and after
        // the window's turn and highest halfway through.
        const double hop = std::sin(pi * std::clamp(tidy - static_cast<double>(i), 0.0, 1.0)) * 7;
        painter.save();
        painter.translate(w.place + w.off * (1 - done) + QPointF(0, -hop));
        painter.rotate(w.tilt * (1 - done));
        const QRectF frame(-21, -16, 42, 32);
        QPainterPath shape;
        shape.addRoundedRect(frame, 4.5, 4.5);
        fillOutlined(painter, shape, QColor(0xff, 0xff, 0xff), 3);
        painter.save();
        // Clipped to the rounded frame, so the coloured title bar's top corners are rounded too.
        painter.setClipPath(shape);
        painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), 10), w.bar);
        painter.restore();
        // The outline is stroked again because the bar was painted over the inner half of the
        // first outline.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(inkPen(3));
        painter.drawPath(shape);
        painter.setPen(QPen(QColor(0xb8, 0xcc, 0xe8), 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(-12, 2), QPointF(12, 2));
        painter.drawLine(QPointF(-12, 9), QPointF(5, 9));
        painter.restore();
    }
}

void Props::cheerStar(QPainter& painter, QPointF at, double pulse) {
    painter.save();
    painter.translate(at);
    // Scale runs from 0.9 at pulse 0 to 1.15 at pulse 1.
    const double k = 0.9 + 0.25 * pulse;
    // Rays out of the star as it swells.
    painter.setPen(inkPen(3.2, 0.25 + 0.6 * pulse));
    for (int i = 0; i < 5; ++i) {
        // Rays start 36 degrees past the top tip, so they point between the star's tips.
        const double a = -pi / 2 + pi / 5 + i * 2 * pi / 5;
        const double r0 = 28 * k;
        // Each ray starts at 28 k, beyond the star's 23 k tips, and is 5 to 10 pixels long. Its
        // ink grows from 25% to 85% opacity with the pulse.
        const double r1 = r0 + 5 + 5 * pulse;
        painter.drawLine(QPointF(r0 * std::cos(a), r0 * std::sin(a)), QPointF(r1 * std::cos(a), r1 * std::sin(a)));
    }
    // The star turns from -8 to +8 degrees as it swells.
    painter.rotate(-8 + 16 * pulse);
    painter.scale(k, k);
    fillOutlined(painter, starPath(23), sun, 3.6);
    painter.restore();
}

void Props::swishes(QPainter& painter, double sway) {
    painter.setBrush(Qt::NoBrush);
    for (const double side : {-1.0, 1.0}) {
        // Two columns, 112 pixels either side of x 128; both shift 4 pixels against the sway.
        const double x = 128 + side * 112 - sway * 4;
        for (int i = 0; i < 3; ++i) {
            const double y = 122 + i * 20;
            // The middle swish of each three is the longest, 16 pixels against 11.
            const double length = i == 1 ? 16 : 11;
            QPainterPath swish;
            swish.moveTo(x, y);
            swish.quadTo(x + side * length * 0.5, y - 3, x + side * length, y);
            painter.setPen(inkPen(3.4, 0.55));
            painter.drawPath(swish);
        }
    }
}

void Props::soundArcs(QPainter& painter, double phase) {
    const QPointF centre(44, 150);
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const double r = 10 + i * 10;
        // Each arc is brightest when phase equals i/3, so the brightness walks outward through the
        // three. Opacity stays between 0.25 and 0.85, and phase 0 and phase 1 look the same.
        const double opacity = 0.25 + 0.6 * (0.5 + 0.5 * std::cos(2 * pi * (phase - i / 3.0)));
        painter.setPen(QPen(QColor(sky.red(), sky.green(), sky.blue(), static_cast<int>(255 * opacity)), 5,
                            Qt::SolidLine, Qt::RoundCap));
        // Qt measures arc angles in sixteenths of a degree, so this draws the left part of each
        // circle, from 140 to 220 degrees.
        painter.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 16 * 140, 16 * 80);
    }
}

// `edge` is the top y of the ledge. The two mittens sit on it, 60 pixels either side of x 128,
// raised by `lift`.
void Props::hands(QPainter& painter, double edge, double lift) {
    // The ledge: a pale rounded bar the cloud holds on to.
    QPainterPath ledge;
    // The ledge is 212 pixels wide from x 22 and 14 pixels high, with fully rounded ends.
    ledge.addRoundedRect(QRectF(22, edge, 212, 14), 7, 7);
    QLinearGradient shelf(0, edge, 0, edge + 14);
    shelf.setColorAt(0, QColor(0xee, 0xf4, 0xfd));
    shelf.setColorAt(1, QColor(0xc4, 0xd6, 0xf0));
    fillOutlined(painter, ledge, shelf, 4);
    for (const double side : {-1.0, 1.0}) {
        const QPointF at(128 + side * 60, edge - 2 - lift);
        QPainterPath mitten;
        mitten.addEllipse(at, 13, 9);
        QLinearGradient fill(0, at.y() - 9, 0, at.y() + 9);
        fill.setColorAt(0, QColor(0xff, 0xff, 0xff));
        fill.setColorAt(1, QColor(0xdc, 0xe7, 0xf6));
        fillOutlined(painter, mitten, fill, 4.5);
    }
}

} // namespace ostrel::petart
