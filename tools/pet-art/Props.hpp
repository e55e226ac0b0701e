#pragma once

#include <QPainter>
#include <QPointF>

namespace ostrel::petart {

// The small things drawn around the cloud, in the frame's pixels, with the cloud's outline ink.
// Each takes where it goes and how far along its motion it is (`phase`, 0 .. 1 unless said).
class Props {
public:
    // Three Zs rising up and to the right, one after the other; the phase runs round, so a loop
    // of frames from 0 to 1 joins up.
    static void sleepyZs(QPainter& painter, double phase);
    // An open book held in front of the cloud's base, in the cloud's own coordinates; `turn` lifts
    // its right page over to the left (0 flat, 1 over).
    static void book(QPainter& painter, double turn);
    // Thought dots rising towards the upper right: `count` of three, each a little puff.
    static void thoughtDots(QPainter& painter, int count, double swell);
    // Four-pointed sparkles and bits of confetti bursting out from the cloud: `burst` 0 .. 1 is
    // how far they have flown, `twinkle` turns them a little.
    static void sparkles(QPainter& painter, double burst, double twinkle);
    // A question mark at `at`, `scale` of its size, tilted by `angle` degrees.
    static void questionMark(QPainter& painter, QPointF at, double scale, double angle);
    // An exclamation mark as above.
    static void exclamationMark(QPainter& painter, QPointF at, double scale, double angle);
    // A drop of sweat, its round end at `at`.
    static void sweatDrop(QPainter& painter, QPointF at, double scale);
    // Two meshing gears, turned by `angle` degrees.
    static void gears(QPainter& painter, QPointF at, double angle);
    // Three little windows above the cloud; `tidy` 0 .. 3 straightens them one after the other.
    static void windows(QPainter& painter, double tidy);
    // A star that cheers, `pulse` 0 .. 1 its swell with rays.
    static void cheerStar(QPainter& painter, QPointF at, double pulse);
    // Short swish lines either side of a cloud being carried, `sway` -1 .. 1.
    static void swishes(QPainter& painter, double sway);
    // Sound arcs coming in at the cloud's side, `phase` running round.
    static void soundArcs(QPainter& painter, double phase);
    // Two little puffs holding on to the edge the cloud peeks over.
    static void hands(QPainter& painter, double edge, double lift);
};

} // namespace ostrel::petart
