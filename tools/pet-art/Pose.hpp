#pragma once

#include <QPointF>

namespace ostrel::petart {

// The eyes' drawing: open ovals (wide is a size larger), closed as in sleep, happy arcs, squeezed
// shut (> <), or a wink (left open, right a happy arc).
enum class Eyes { open, wide, closed, happy, squint, wink };

enum class Brows { none, raised, worried, determined };

// smile, smirk, flat and hmm are lines; grin, talk and yawn open (by mouthOpen); round is an "o";
// tongue pokes its tip out, wobbly is a worried wave.
enum class Mouth { smile, smirk, grin, talk, yawn, round, flat, hmm, tongue, wobbly };

// The cloud's body: squashed (wider and lower when positive, taller and narrower when negative),
// tilted in degrees about the middle of its base, and shifted in pixels of the frame.
struct Body {
    double squash = 0;
    double tilt = 0;
    QPointF shift;

    bool operator==(const Body&) const = default;
};

struct Face {
    Eyes eyes = Eyes::open;
    double open = 1;             // open eyes' height, 0 at the middle of a blink
    QPointF look;                // where the eyes look, each coordinate -1 .. 1
    Brows brows = Brows::none;
    Mouth mouth = Mouth::smile;
    double mouthOpen = 0.5;      // 0 .. 1, for the mouths that open
    double blush = 1;            // the cheeks' strength

    bool operator==(const Face&) const = default;
};

struct Pose {
    Body body;
    Face face;

    bool operator==(const Pose&) const = default;
};

} // namespace ostrel::petart
