/*
 * Renders every mood's animation frames as images. The mood table comes from Moods.def. `frame`
 * finds a drawing function by the mood's name and runs it on a transparent image at twice the
 * size, then scales the result down. Each drawing function builds a Pose from the frame's place in
 * its clip and draws the cloud and its props. Whichever of the two is drawn later lies on top. A
 * name with no drawing gives an empty, transparent frame.
 */
#include "Moods.hpp"

#include "Cloud.hpp"
#include "Props.hpp"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace ostrel::petart {
namespace {

constexpr double pi = std::numbers::pi;

// Each OSTREL_PET_MOOD line in Moods.def becomes one Mood, in file order, with its name turned
// into a string.
constexpr Mood moods[] = {
#define OSTREL_PET_MOOD(name, frames, fps, loop) {#name, frames, fps, loop},
#include "Moods.def"
#undef OSTREL_PET_MOOD
};

// Where a frame is in its clip: 0 .. 1 and back to 0 for a loop (so the last frame leads into the
// first), 0 .. 1 inclusive for a clip that plays once.
struct Clip {
    int index;
    int count;

    // Never reaches 1: with 8 frames it runs 0, 0.125 … 0.875, so a wave over it leads back into
    // frame 0 without repeating it.
    double round() const { return static_cast<double>(index) / count; }
    // A single-frame clip gives 1, which avoids a division by zero.
    double once() const { return count > 1 ? static_cast<double>(index) / (count - 1) : 1; }
    template <std::size_t n>
    double pick(const std::array<double, n>& values) const {
        // Indices past the array's end repeat its last value, so an array may be shorter than the
        // clip.
        return values[std::min(static_cast<std::size_t>(index), n - 1)];
    }
};

// One full sine cycle for each unit of t.
double wave(double t) { return std::sin(2 * pi * t); }

void idle(QPainter& p, Clip c) {
    Pose pose;
    pose.body.squash = 0.02 * wave(c.round());
    // Frames 4 to 6 blink: 0.05 falls below the eye's 0.2 threshold and draws a shut lid.
    pose.face.open = c.pick(std::array{1.0, 1.0, 1.0, 1.0, 0.55, 0.05, 0.55, 1.0});
    Cloud::draw(p, pose);
}

void sleep(QPainter& p, Clip c) {
    Pose pose;
    // One breath drives both the squash and the mouth, so the mouth opens from 0 to 0.3 as the
    // body breathes.
    const double breath = wave(c.round());
    pose.body.squash = 0.03 * breath;
    pose.body.tilt = 3;
    pose.face.eyes = Eyes::closed;
    pose.face.mouth = Mouth::round;
    pose.face.mouthOpen = 0.15 + 0.15 * breath;
    pose.face.blush = 0.8;
    Cloud::draw(p, pose);
    Props::sleepyZs(p, c.round());
}

void wake(QPainter& p, Clip c) {
    Pose pose;
    pose.body.squash = c.pick(std::array{0.03, -0.02, -0.07, -0.08, -0.02, 0.05, 0.0, 0.0});
    // Frames 0 to 3 are closed, frame 4 is half open (0.4), frame 5 is wide with raised brows, and
    // later frames are open.
    pose.face.eyes = c.index < 4 ? Eyes::closed : c.index == 5 ? Eyes::wide : Eyes::open;
    pose.face.open = c.index == 4 ? 0.4 : 1;
    if (c.index == 0) {
        pose.face.mouth = Mouth::round;
        pose.face.mouthOpen = 0.2;
    } else if (c.index < 4) {
        pose.face.mouth = Mouth::yawn;
        pose.face.mouthOpen = c.pick(std::array{0.0, 0.35, 0.9, 1.0});
    } else if (c.index < 6) {
        pose.face.mouth = Mouth::round;
        pose.face.mouthOpen = c.index == 4 ? 0.2 : 0.5;
    } else {
        pose.face.mouth = Mouth::grin;
        pose.face.mouthOpen = 0.45;
    }
    pose.face.brows = c.index == 5 ? Brows::raised : Brows::none;
    Cloud::draw(p, pose);
    // The mark appears from frame 5; the zeros before it in the array are never used.
    if (c.index >= 5) Props::exclamationMark(p, {210, 60}, c.pick(std::array{0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.55, 1.4}), 12);
}

void learning(QPainter& p, Clip c) {
    Pose pose;
    // The y of 1 keeps the eyes looking down at the book, while x sweeps across and back.
    pose.face.look = {c.pick(std::array{-0.8, -0.4, 0.0, 0.4, 0.8, 0.5, -0.3, -0.8}), 1};
    pose.face.open = c.index == 7 ? 0.1 : 1;
    pose.face.mouth = Mouth::smirk;
    Cloud::draw(p, pose);
    p.save();
    // The book is given in the cloud's own coordinates, so it goes through the body's placement.
    p.setTransform(Cloud::placement(pose.body), true);
    Props::book(p, c.pick(std::array{0.0, 0.0, 0.0, 0.0, 0.0, 0.33, 0.67, 0.0}));
    p.restore();
}

void listening(QPainter& p, Clip c) {
    Pose pose;
    pose.body.tilt = -4 - 2 * wave(c.round());
    pose.face.eyes = Eyes::open;
    pose.face.look = {-0.6, -0.4};
    pose.face.open = c.index == 3 ? 0.1 : 1;
    pose.face.brows = Brows::raised;
    pose.face.mouth = Mouth::grin;
    pose.face.mouthOpen = 0.05;
    Cloud::draw(p, pose);
    Props::soundArcs(p, c.round());
}

void thinking(QPainter& p, Clip c) {
    Pose pose;
    pose.body.tilt = 3;
    pose.face.look = {0.8, -0.9};
    pose.face.brows = Brows::raised;
    pose.face.mouth = Mouth::hmm;
    pose.face.open = c.index == 6 ? 0.1 : 1;
    Cloud::draw(p, pose);
    // One dot for frames 0–1, two for 2–3, then three; the second argument pulses between 0 and 1
    // twice per loop.
    Props::thoughtDots(p, c.index < 2 ? 1 : c.index < 4 ? 2 : 3, 0.5 + 0.5 * wave(c.round() * 2));
}

void talking(QPainter& p, Clip c) {
    Pose pose;
    const double open = c.pick(std::array{0.85, 0.35, 1.0, 0.12, 0.7, 0.4});
    // A wider mouth makes the body a little taller: open 1 gives a squash of -0.01, while 0.12
    // gives about 0.0076.
    pose.body.squash = 0.02 * (0.5 - open);
    pose.face.mouth = Mouth::talk;
    pose.face.mouthOpen = open;
    pose.face.brows = c.index == 2 ? Brows::raised : Brows::none;
    Cloud::draw(p, pose);
}

void working(QPainter& p, Clip c) {
    Pose pose;
    // Shifts 0.8 px left and right on alternate frames, a jitter.
    pose.body.shift = {c.index % 2 == 0 ? -0.8 : 0.8, 0};
    pose.body.squash = 0.015 * wave(c.round() * 2);
    pose.face.look = {0.7, -0.6};
    pose.face.brows = Brows::determined;
    pose.face.mouth = Mouth::tongue;
    // The gears are drawn first, so the cloud covers them where they overlap.
    Props::gears(p, {196, 78}, 45 * c.round());
    Cloud::draw(p, pose);
}

void organizing(QPainter& p, Clip c) {
    Pose pose;
    // Tidy rises by 0.5 a frame up to 3. Busy, its whole part capped at 2, steps the gaze through
    // x = -0.7, 0 and 0.7; frame 3, for example, gives tidy 1.5, busy 1 and a look of 0.
    const double tidy = std::min(3.0, c.index * 0.5);
    const double busy = std::min(2.0, std::floor(tidy));
    pose.face.look = {-0.7 + 0.7 * busy, -0.9};
    // Only the last frame gets happy eyes and a grin.
    pose.face.eyes = c.index == c.count - 1 ? Eyes::happy : Eyes::open;
    pose.face.mouth = c.index == c.count - 1 ? Mouth::grin : Mouth::smile;
    pose.face.mouthOpen = 0.3;
    Cloud::draw(p, pose);
    Props::windows(p, tidy);
}

void asking(QPainter& p, Clip c) {
    Pose pose;
    const double w = wave(c.round());
    pose.body.tilt = 5 + 2 * w;
    pose.face.eyes = Eyes::wide;
    pose.face.look = {0.5, -0.5};
    pose.face.open = c.index == 4 ? 0.1 : 1;
    pose.face.brows = Brows::raised;
    pose.face.mouth = Mouth::round;
    pose.face.mouthOpen = 0.25;
    Cloud::draw(p, pose);
    Props::questionMark(p, {208, 68}, 1.35 + 0.08 * w, 12 * w);
}

void celebrating(QPainter& p, Clip c) {
    Pose pose;
    pose.body.squash = c.pick(std::array{0.08, -0.08, -0.05, 0.03, 0.0, -0.02, 0.0, 0.0, 0.0, 0.0});
    pose.face.eyes = Eyes::happy;
    pose.face.mouth = Mouth::grin;
    pose.face.mouthOpen = 1;
    pose.face.blush = 1;
    Cloud::draw(p, pose);
    // Sparkles start at 0.15 and reach 1 once the clip is a bit past halfway.
    Props::sparkles(p, std::min(1.0, 0.15 + c.once() * 1.6), c.once());
}

void motivating(QPainter& p, Clip c) {
    Pose pose;
    const double w = wave(c.round());
    // The absolute value bounces twice per loop and never stretches the body upward.
    pose.body.squash = 0.03 * std::abs(w);
    pose.body.tilt = -3;
    pose.face.eyes = c.index >= 2 && c.index <= 5 ? Eyes::wink : Eyes::open;
    pose.face.brows = Brows::determined;
    pose.face.mouth = Mouth::grin;
    pose.face.mouthOpen = 0.6;
    Cloud::draw(p, pose);
    Props::cheerStar(p, {50, 58}, 0.5 + 0.5 * w);
}

void oops(QPainter& p, Clip c) {
    Pose pose;
    pose.body.squash = c.pick(std::array{0.05, -0.05, 0.02, 0.0, 0.0, 0.0});
    pose.face.eyes = c.index == 0 || c.index == 3 ? Eyes::wide : c.index < 3 ? Eyes::squint : Eyes::open;
    pose.face.brows = c.index >= 3 ? Brows::worried : Brows::none;
    pose.face.mouth = c.index == 0 ? Mouth::round : Mouth::wobbly;
    pose.face.mouthOpen = 0.6;
    Cloud::draw(p, pose);
    Props::sweatDrop(p, QPointF(204, 98 + c.pick(std::array{0.0, 0.0, 4.0, 8.0, 11.0, 13.0})),
                     c.pick(std::array{0.9, 1.5, 1.5, 1.5, 1.5, 1.5}));
}

void peek(QPainter& p, Clip c) {
    // Moved 42 down and clipped at y 232, the cloud looks as if it peeks over an edge. Lift makes
    // it hop 3 px.
    constexpr double edge = 232;
    const double lift = c.pick(std::array{0.0, 3.0, 3.0, 0.0, 0.0, 3.0, 3.0, 0.0});
    Pose pose;
    pose.body.shift = {0, 42 - lift};
    pose.face.look = {c.pick(std::array{-0.8, -0.8, -0.8, 0.0, 0.8, 0.8, 0.8, 0.0}), -0.3};
    pose.face.open = c.index == 2 || c.index == 6 ? 0.1 : 1;
    pose.face.brows = Brows::raised;
    p.save();
    p.setClipRect(QRectF(0, 0, Cloud::frameSize, edge));
    Cloud::draw(p, pose);
    p.restore();
    // Drawn after the clip is lifted, so the hands show at the edge.
    Props::hands(p, edge, 0);
}

void dragged(QPainter& p, Clip c) {
    Pose pose;
    const double tilt = c.pick(std::array{-8.0, 0.0, 8.0, 0.0});
    pose.body.tilt = tilt;
    pose.body.squash = c.pick(std::array{-0.07, 0.04, -0.07, 0.04});
    pose.body.shift = {0, -6};
    pose.face.eyes = Eyes::squint;
    pose.face.mouth = Mouth::grin;
    pose.face.mouthOpen = 0.7;
    // Divided by 8, the tilt gives -1, 0 or 1.
    Props::swishes(p, tilt / 8);
    Cloud::draw(p, pose);
}

using Drawing = void (*)(QPainter&, Clip);

// A linear search by name; an unknown name gives nullptr.
Drawing drawingOf(std::string_view name) {
    static constexpr std::pair<std::string_view, Drawing> drawings[] = {
        {"idle", idle},         {"sleep", sleep},         {"wake", wake},   {"learning", learning},
        {"listening", listening}, {"thinking", thinking}, {"talking", talking}, {"working", working},
        {"organizing", organizing}, {"asking", asking},   {"celebrating", celebrating},
        {"motivating", motivating}, {"oops", oops},       {"peek", peek},   {"dragged", dragged}};
    for (const auto& [mood, drawing] : drawings) {
        if (mood == name) return drawing;
    }
    return nullptr;
}

} // namespace

std::span<const Mood> Moods::all() { return moods; }

QImage Moods::frame(const Mood& mood, int index) {
    // Drawn at twice the size and scaled down: smoother edges than antialiasing alone gives thin
    // strokes and small catch lights.
    constexpr int supersample = 2;
    const int size = static_cast<int>(Cloud::frameSize);
    // 512 × 512 with premultiplied alpha, the format QPainter draws into best.
    QImage large(size * supersample, size * supersample, QImage::Format_ARGB32_Premultiplied);
    large.fill(Qt::transparent);
    // Without a drawing the image stays fully transparent.
    if (const Drawing drawing = drawingOf(mood.name)) {
        QPainter painter(&large);
        painter.setRenderHint(QPainter::Antialiasing);
        // The drawing functions keep working in 256-unit frame coordinates; Cloud::draw composes
        // its own transform onto this scale.
        painter.scale(supersample, supersample);
        drawing(painter, Clip{index, mood.frames});
    }
    // Smooth scaling averages each 2 × 2 block; the result is converted to non-premultiplied
    // ARGB32.
    return large.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace ostrel::petart
