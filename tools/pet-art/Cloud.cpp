/*
 * Paints the cloud pet with a QPainter from a pose. `placement` turns the body's shift, tilt and
 * squash into a transform from the cloud's own coordinates to the frame's. `draw` adds that
 * transform to the painter's current one and paints the body, then the face, between a save and a
 * restore, so the caller's painter state is back as it was afterwards. The body is one outline,
 * built once from a rounded base and three circles, then filled, shaded inside a clip and outlined
 * in ink. The face is scaled up about its middle and drawn cheeks first, then eyes, brows and
 * mouth, each shape chosen from the pose's enum values.
 */
#include "Cloud.hpp"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>

namespace ostrel::petart {
namespace {

// One circle of the silhouette, in the cloud's own coordinates.
struct Lump {
    QPointF centre;
    double radius;
};

// Left, top and right lumps, as the tray icon has them, over a base as wide as the cloud.
constexpr std::array<Lump, 3> lumps{{{{-50, -66}, 42}, {{6, -92}, 58}, {{54, -62}, 40}}};
// Spans x from -94 to 94 and y from -64 to 0, so its bottom edge runs through the origin at the
// base's middle; corner radii of half its height (32) make both ends fully round.
constexpr QRectF baseRect{-94, -64, 188, 64};

constexpr double eyeX = 26;
constexpr double eyeY = -74;
constexpr double mouthY = -48;
// The point the face's scale is centred on, so it stays fixed while everything else on the face
// moves away from it.
constexpr QPointF faceCentre{0, -62};
constexpr double faceScale = 1.2;

// Round caps and joins round off the ends of arcs and the corners of the squint chevron.
QPen inkPen(double width) {
    return QPen(Cloud::ink(), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

QTransform Cloud::placement(const Body& body) {
    QTransform t;
    t.translate(base.x() + body.shift.x(), base.y() + body.shift.y());
    t.rotate(body.tilt);
    t.scale(1 + body.squash, 1 - body.squash);
    return t;
}

QPainterPath Cloud::silhouette() {
    QPainterPath path;
    // Winding fill makes the overlapping base and circles add up to one solid area; odd-even fill
    // would leave holes where they overlap.
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(baseRect, baseRect.height() / 2, baseRect.height() / 2);
    for (const Lump& lump : lumps) path.addEllipse(lump.centre, lump.radius, lump.radius);
    // Merging the shapes into a single outline means the ink stroke traces only the outer edge,
    // not the parts of the circles that lie inside the base.
    return path.simplified();
}

void Cloud::draw(QPainter& painter, const Pose& pose) {
    painter.save();
    // Passing true combines with the painter's transform rather than replacing it, so a caller's
    // scale (such as a supersample) still applies.
    painter.setTransform(placement(pose.body), true);
    drawBody(painter);
    drawFace(painter, pose.face);
    painter.restore();
}

void Cloud::drawBody(QPainter& painter) {
    // Built on the first call and reused for every later frame.
    static const QPainterPath shape = silhouette();
    const QRectF box = shape.boundingRect();

    // White at the top, a cool shade towards the base, as the drifting clouds have.
    QLinearGradient fill(0, box.top(), 0, box.bottom());
    fill.setColorAt(0, QColor(0xff, 0xff, 0xff));
    fill.setColorAt(0.55, QColor(0xfa, 0xfc, 0xff));
    fill.setColorAt(0.85, QColor(0xe6, 0xee, 0xfa));
    fill.setColorAt(1, QColor(0xd2, 0xdf, 0xf2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(shape);

    painter.save();
    // Everything up to the matching restore is clipped to the silhouette, so the shading never
    // spills past the outline.
    painter.setClipPath(shape);
    // A soft shade inside the outline, deeper away from the light (which comes from the upper
    // left): the body reads round, like a puff, not flat.
    painter.save();
    // Moves the inner shade down and to the right, away from the light. Because of the clip, only
    // the inner half of each stroke shows, so the band is thicker on the lower right. The two
    // passes overlap near the edge, and there their alpha builds up, so the shade is darkest at
    // the outline.
    painter.translate(4, 5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xa9, 0xc2, 0xe6, 60), 22, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(shape);
    painter.setPen(QPen(QColor(0xa9, 0xc2, 0xe6, 60), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(shape);
    painter.restore();
    painter.setPen(Qt::NoPen);
    // Each lump rounds towards the light.
    for (const Lump& lump : lumps) {
        // The light point sits up and to the left of each lump's centre. For the top lump (centre
        // 6, -92, radius 58) it lands at about (-11.4, -112.3), with a glow radius of 43.5.
        const QPointF light = lump.centre + QPointF(-lump.radius * 0.3, -lump.radius * 0.35);
        QRadialGradient glow(light, lump.radius * 0.75);
        glow.setColorAt(0, QColor(255, 255, 255, 235));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setBrush(glow);
        // The ellipse has the gradient's own radius, so the glow fades to fully transparent at its
        // edge.
        painter.drawEllipse(light, lump.radius * 0.75, lump.radius * 0.75);
    }
    // A shade along the base.
    QLinearGradient under(0, -30, 0, 0);
    under.setColorAt(0, QColor(0xbf, 0xd2, 0xee, 0));
    under.setColorAt(1, QColor(0xbf, 0xd2, 0xee, 150));
    painter.setPen(Qt::NoPen);
    painter.setBrush(under);
    // As wide as the whole box; the clip trims it to the silhouette.
    painter.drawRect(QRectF(box.left(), -30, box.width(), 30));
    painter.restore();

    // The outline is drawn after the clip is lifted, so the full stroke width shows, half of it
    // outside the silhouette.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(inkPen(line));
    painter.drawPath(shape);
}

void Cloud::drawFace(QPainter& painter, const Face& face) {
    // Drawn a size smaller than it shows, about the face's middle.
    painter.save();
    // Scaling between two opposite translations keeps faceCentre in place. The left eye at (-26,
    // -74) ends up at (-31.2, -76.4).
    painter.translate(faceCentre);
    painter.scale(faceScale, faceScale);
    painter.translate(-faceCentre);
    // Cheeks first, so the eyes' and mouth's ink lies over their glow.
    if (face.blush > 0) {
        for (const double side : {-1.0, 1.0}) {
            const QPointF centre(side * 47, -54);
            QRadialGradient glow(centre, 13);
            glow.setColorAt(0, QColor(255, 128, 160, static_cast<int>(150 * std::min(face.blush, 1.0))));
            glow.setColorAt(0.6, QColor(255, 128, 160, static_cast<int>(90 * std::min(face.blush, 1.0))));
            glow.setColorAt(1, QColor(255, 128, 160, 0));
            painter.setPen(Qt::NoPen);
            painter.setBrush(glow);
            painter.save();
            painter.translate(centre);
            // Halving about the centre again squashes the circle and its gradient into an oval 26
            // wide and 15.6 high.
            painter.scale(1, 0.6);
            painter.translate(-centre);
            painter.drawEllipse(centre, 13, 13);
            painter.restore();
        }
    }
    // Look (1, 1) moves the eyes 4 units right and 4.5 down, before the face scale; the brows
    // follow half as far.
    const QPointF look(face.look.x() * 4, face.look.y() * 4.5);
    drawEye(painter, QPointF(-eyeX, eyeY) + look, face, true);
    drawEye(painter, QPointF(eyeX, eyeY) + look, face, false);
    drawBrow(painter, QPointF(-eyeX, eyeY) + look * 0.5, face.brows, true);
    drawBrow(painter, QPointF(eyeX, eyeY) + look * 0.5, face.brows, false);
    drawMouth(painter, face);
    painter.restore();
}

void Cloud::drawEye(QPainter& painter, QPointF c, const Face& face, bool left) {
    Eyes eyes = face.eyes;
    // A wink is drawn as an open left eye and a happy arc on the right.
    if (eyes == Eyes::wink) eyes = left ? Eyes::open : Eyes::happy;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(inkPen(4.4));
    switch (eyes) {
    case Eyes::closed: {
        QPainterPath arc;
        arc.moveTo(c + QPointF(-9, -1));
        // The control point lies below the ends, so the curve sags downwards; the happy arc below
        // bends upwards instead.
        arc.quadTo(c + QPointF(0, 8), c + QPointF(9, -1));
        painter.drawPath(arc);
        return;
    }
    case Eyes::happy: {
        QPainterPath arc;
        arc.moveTo(c + QPointF(-9, 3));
        arc.quadTo(c + QPointF(0, -9), c + QPointF(9, 3));
        painter.drawPath(arc);
        return;
    }
    case Eyes::squint: {
        // Mirrors the chevron so its point faces the middle of the face on both eyes.
        const double s = left ? 1 : -1;
        QPainterPath chevron;
        chevron.moveTo(c + QPointF(-7 * s, -7));
        chevron.lineTo(c + QPointF(6 * s, 0));
        chevron.lineTo(c + QPointF(-7 * s, 7));
        painter.drawPath(chevron);
        return;
    }
    case Eyes::open:
    case Eyes::wide:
    case Eyes::wink:
        break;
    }
    const double rx = eyes == Eyes::wide ? 9 : 7.5;
    const double ry = eyes == Eyes::wide ? 12.5 : 10.5;
    const double open = std::clamp(face.open, 0.0, 1.0);
    // The openness is clamped to 0..1 first. Below 0.2 the eye is drawn as a closed lid line, as
    // in idle's 0.05 frame.
    if (open < 0.2) {
        // Shut in a blink: a short line, a little lower than the eye's middle.
        QPainterPath lid;
        lid.moveTo(c + QPointF(-8, 1));
        lid.quadTo(c + QPointF(0, 4), c + QPointF(8, 1));
        painter.drawPath(lid);
        return;
    }
    // Half through a blink the eye is a flatter oval with smaller catch lights.
    const double height = ry * open;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink());
    painter.drawEllipse(c, rx, height);
    // Two catch lights, the larger up and to the right.
    painter.setBrush(Qt::white);
    // At full openness the light keeps its full size; at 0.55 open it shrinks to 0.73 × 2.9 ≈ 2.1.
    // It is placed by fractions of rx and height, so it stays inside the oval as the eye flattens.
    const double big = (eyes == Eyes::wide ? 3.4 : 2.9) * std::min(1.0, 0.4 + open * 0.6);
    painter.drawEllipse(c + QPointF(rx * 0.32, -height * 0.42), big, big);
    if (open > 0.7) painter.drawEllipse(c + QPointF(-rx * 0.35, height * 0.45), 1.4, 1.4);
}

void Cloud::drawBrow(QPainter& painter, QPointF eye, Brows brows, bool left) {
    // Each brow's inner end, outer end and the point its curve bends towards, above the eye, for
    // the left eye; the right eye's mirror it.
    struct Shape {
        QPointF inner, outer, bend;
    };
    // Left-eye offsets, with the inner end at positive x. Raised arches up between level ends;
    // worried lifts the inner end; determined lowers it.
    static constexpr Shape raised{{7, -19}, {-8, -19}, {0, -25}};
    static constexpr Shape worried{{8, -21}, {-8, -16}, {0, -20}};
    static constexpr Shape determined{{8, -16}, {-8, -19.5}, {0, -19.5}};
    const Shape* shape = brows == Brows::raised ? &raised : brows == Brows::worried ? &worried
                       : brows == Brows::determined ? &determined : nullptr;
    // Brows::none, and any value not listed above, draws no brow.
    if (!shape) return;
    // Negating x mirrors the left brow's shape for the right eye.
    const auto place = [&](QPointF p) { return eye + QPointF(left ? p.x() : -p.x(), p.y()); };
    QPainterPath brow;
    brow.moveTo(place(shape->inner));
    brow.quadTo(place(shape->bend), place(shape->outer));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(inkPen(3.6));
    painter.drawPath(brow);
}

void Cloud::drawMouth(QPainter& painter, const Face& face) {
    const double open = std::clamp(face.mouthOpen, 0.0, 1.0);
    const QColor inside(0xa8, 0x33, 0x52);
    const QColor tongue(0xff, 0x8a, 0xa2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(inkPen(4.2));
    // A nearly flat top edge, with a cubic bottom edge whose lowest point sits 0.75 × depth below
    // the top edge. The tongue's centre sits at 0.78 × depth, so the clip leaves only its upper
    // part showing. After the fill, the outline is redrawn in a thinner ink.
    auto openMouth = [&](double halfWidth, double depth, double top) {
        QPainterPath mouth;
        mouth.moveTo(-halfWidth, mouthY + top);
        mouth.quadTo(0, mouthY + top + 2, halfWidth, mouthY + top);
        mouth.cubicTo(halfWidth * 0.9, mouthY + top + depth, -halfWidth * 0.9, mouthY + top + depth, -halfWidth, mouthY + top);
        mouth.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(inside);
        painter.drawPath(mouth);
        painter.save();
        painter.setClipPath(mouth);
        painter.setBrush(tongue);
        painter.drawEllipse(QPointF(0, mouthY + top + depth * 0.78), halfWidth * 0.62, depth * 0.36);
        painter.restore();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(inkPen(3.6));
        painter.drawPath(mouth);
    };
    switch (face.mouth) {
    case Mouth::smile:
    case Mouth::smirk: {
        // A smirk is the smile's curve moved 4 units to the right.
        const double dx = face.mouth == Mouth::smirk ? 4 : 0;
        QPainterPath line;
        line.moveTo(dx - 9, mouthY - 2);
        line.quadTo(dx, mouthY + 8, dx + 9, mouthY - 2);
        painter.drawPath(line);
        return;
    }
    case Mouth::grin:
        openMouth(13, 10 + 8 * open, -3);
        return;
    case Mouth::talk:
        // Talking's quietest frame uses exactly 0.12, so it takes the open branch: half width 9.6
        // and depth 7.68.
        if (open < 0.12) {
            QPainterPath line;
            line.moveTo(-9, mouthY - 2);
            line.quadTo(0, mouthY + 7, 9, mouthY - 2);
            painter.drawPath(line);
        } else {
            openMouth(9 + 5 * open, 6 + 14 * open, -3);
        }
        return;
    case Mouth::yawn: {
        const QPointF c(0, mouthY + 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(inside);
        // Fully open, the yawn is an oval with radii 10 and 14.
        painter.drawEllipse(c, 7 + 3 * open, 5 + 9 * open);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(inkPen(3.6));
        painter.drawEllipse(c, 7 + 3 * open, 5 + 9 * open);
        return;
    }
    case Mouth::round: {
        const QPointF c(0, mouthY + 2);
        const double rx = 4.5 + 2.5 * open;
        const double ry = 5 + 4 * open;
        painter.setPen(Qt::NoPen);
        painter.setBrush(inside);
        painter.drawEllipse(c, rx, ry);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(inkPen(3.6));
        painter.drawEllipse(c, rx, ry);
        return;
    }
    case Mouth::flat: {
        painter.drawLine(QPointF(-7, mouthY + 1), QPointF(7, mouthY + 1));
        return;
    }
    case Mouth::hmm: {
        // Pushed to one side and a little askew, as when weighing something up.
        QPainterPath line;
        line.moveTo(-1, mouthY + 2);
        line.quadTo(5, mouthY + 3, 11, mouthY - 1);
        painter.drawPath(line);
        return;
    }
    case Mouth::tongue: {
        // Concentrating: a small smile with the tip of the tongue out at one corner.
        QPainterPath tip;
        tip.moveTo(1, mouthY + 2);
        // The tongue is filled and outlined first, so the smile line drawn next lies over its top.
        tip.cubicTo(1, mouthY + 12, 10, mouthY + 12, 10, mouthY + 1);
        painter.setPen(inkPen(3));
        painter.setBrush(tongue);
        painter.drawPath(tip);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(inkPen(4.2));
        QPainterPath line;
        line.moveTo(-9, mouthY - 1);
        line.quadTo(0, mouthY + 5, 11, mouthY - 1);
        painter.drawPath(line);
        return;
    }
    case Mouth::wobbly: {
        QPainterPath wave;
        wave.moveTo(-12, mouthY + 2);
        // Four segments, each 6 wide, run from x -12 to 12. Their control points alternate 3 above
        // and 7 below the mouth line.
        for (int i = 0; i < 4; ++i) {
            const double x = -12 + i * 6;
            wave.quadTo(x + 3, mouthY + (i % 2 == 0 ? -3 : 7), x + 6, mouthY + 2);
        }
        painter.drawPath(wave);
        return;
    }
    }
}

} // namespace ostrel::petart
