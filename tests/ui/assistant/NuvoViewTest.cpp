// The mascot's art and sprite: the manifest's clips, the cache of four moods, the frame and rest
// timers in virtual time, the bob and the hop, and the mouse turned into drags, clicks and the menu.

#include "ui/assistant/NuvoArt.hpp"
#include "ui/assistant/NuvoMotion.hpp"
#include "ui/assistant/NuvoView.hpp"

#include "platform/sim/VirtualTime.hpp"
#include "support/PetFrames.hpp"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::ui {
namespace {

using test::PetFrames;

// Tests the mascot's art, motion and sprite in four parts. The manifest is parsed into per-mood
// clips, and a cache holds the frames of the four moods asked for most recently. The rest pauses
// and the bob and hop curves come from pure functions of the mood and the elapsed seconds. The
// view is driven through a virtual clock, so frame steps, rests, the redraw timer and away time
// run without real waiting. The fixture writes a manifest and frame files to disk, gives the view
// a reduced-motion flag it reads through a lambda, and records the click, drag and move hooks as
// strings in order.
TEST(NuvoArtTest, TheManifestGivesEachMoodItsClipAndABadOneGivesNone) {
    const auto clips = NuvoArt::clips(R"({"pets": {"nuvo": {
        "idle": {"frame_count": 4, "loop": true, "fps": 6},
        "oops": {"frame_count": 3, "loop": false, "fps": 12.5}},
        "other": {"idle": {"frame_count": 9, "loop": true, "fps": 1}}}})");
    // Only the "nuvo" pet's entries become clips; the clip under "other" is ignored.
    EXPECT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips.at("idle"), (NuvoArt::Clip{4, true, 6}));
    EXPECT_EQ(clips.at("oops"), (NuvoArt::Clip{3, false, 12.5}));

    // Each text is unusable in its own way: empty text, an array, no nuvo pet, nuvo not an object,
    // a clip without fps, a fractional frame_count, or a loop that is a number. Each yields an
    // empty map.
    const char* unusable[] = {
        "",
        "[]",
        R"({"pets": {}})",
        R"({"pets": {"nuvo": []}})",
        R"({"pets": {"nuvo": {"idle": {"frame_count": 4, "loop": true}}}})",
        R"({"pets": {"nuvo": {"idle": {"frame_count": 4.5, "loop": true, "fps": 6}}}})",
        R"({"pets": {"nuvo": {"idle": {"frame_count": 4, "loop": 1, "fps": 6}}}})",
    };
    for (const char* text : unusable) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(NuvoArt::clips(text).empty());
    }
}

// Counts and speeds below one are raised to one: count 0 becomes 1, count -3 becomes 1, and fps
// 0.5 becomes 1. wake has no manifest entry, so it takes the default clip {1, true, 6}.
TEST(NuvoArtTest, CountsAndSpeedsBelowOneCountAsOneAndAMoodWithoutAClipPlaysTheDefault) {
    PetFrames art;
    art.manifest(R"({"pets": {"nuvo": {
        "idle": {"frame_count": 0, "loop": true, "fps": 0.5},
        "oops": {"frame_count": -3, "loop": false, "fps": 8}}}})");
    // Three frames are drawn per mood, but the clip's count of 1 limits loading to the first
    // frame.
    art.frames(PetState::idle, 3);
    art.frames(PetState::oops, 3);
    art.frames(PetState::wake, 3);
    NuvoArt frames(art.folder());
    EXPECT_EQ(frames.clip(PetState::idle), (NuvoArt::Clip{1, true, 1}));
    EXPECT_EQ(frames.clip(PetState::oops), (NuvoArt::Clip{1, false, 8}));
    EXPECT_EQ(frames.clip(PetState::wake), (NuvoArt::Clip{1, true, 6}));
    EXPECT_EQ(frames.frames(PetState::idle).size(), 1u) << "only frame_01 is loaded";
    EXPECT_EQ(frames.frames(PetState::oops).size(), 1u);

    // A folder that does not exist gives default clips and no frames, rather than failing.
    NuvoArt missing(art.folder() + QStringLiteral("/nowhere"));
    EXPECT_EQ(missing.clip(PetState::idle), (NuvoArt::Clip{1, true, 6})) << "no manifest: the default clip";
    EXPECT_TRUE(missing.frames(PetState::idle).empty());
}

TEST(NuvoArtTest, KeepsTheFourMoodsAskedForLastAndMissingFramesAreLeftOutInOrder) {
    PetFrames art;
    art.manifest(R"({"pets": {"nuvo": {
        "idle": {"frame_count": 3, "loop": true, "fps": 6},
        "sleep": {"frame_count": 2, "loop": true, "fps": 6},
        "wake": {"frame_count": 2, "loop": true, "fps": 6},
        "oops": {"frame_count": 2, "loop": true, "fps": 6},
        "peek": {"frame_count": 4, "loop": true, "fps": 6}}}})");
    for (PetState state : {PetState::idle, PetState::sleep, PetState::wake, PetState::oops}) art.frames(state, 2);
    art.frames(PetState::peek, 4);
    std::filesystem::remove(art.path() / "nuvo/peek/frame_02.png");
    std::filesystem::remove(art.path() / "nuvo/idle/frame_02.png"); // idle's frame_03 was never drawn

    NuvoArt frames(art.folder());
    const auto& peek = frames.frames(PetState::peek);
    ASSERT_EQ(peek.size(), 3u);
    EXPECT_EQ(peek[1].pixelColor(8, 8), PetFrames::frameColour(PetState::peek, 3));
    EXPECT_EQ(frames.frames(PetState::idle).size(), 1u);

    // After these calls the cache order, oldest first, is peek, idle, sleep, wake.
    frames.frames(PetState::sleep);
    frames.frames(PetState::wake);
    // peek is the oldest: asking for it again keeps it without reading its files, which are gone.
    std::filesystem::remove_all(art.path() / "nuvo/peek");
    EXPECT_EQ(frames.frames(PetState::peek).size(), 3u);
    // recent() lists the cached moods oldest first. Asking for peek again moved it to the newest
    // place.
    EXPECT_EQ(frames.recent(), (std::vector<PetState>{PetState::idle, PetState::sleep, PetState::wake, PetState::peek}));

    frames.frames(PetState::oops); // a fifth mood: idle, the oldest, goes
    EXPECT_EQ(frames.recent(), (std::vector<PetState>{PetState::sleep, PetState::wake, PetState::peek, PetState::oops}));
    // The order becomes peek, sleep, wake, oops, so the following request for idle evicts peek.
    frames.frames(PetState::sleep);
    frames.frames(PetState::wake);
    frames.frames(PetState::oops);
    frames.frames(PetState::idle); // peek goes now, so it is read again: its files are gone
    // peek is read from disk again, finds no files and comes back empty. That load evicts sleep in
    // turn.
    EXPECT_TRUE(frames.frames(PetState::peek).empty());
}

// Only idle, sleep, learning and asking rest, for 10, 14, 8 and 4 s. peek and dragged have no bob,
// and reduced motion turns off every bob.
TEST(NuvoMotionTest, RestsBobsAndTheHopFollowTheirMoods) {
    const struct {
        PetState state;
        std::optional<double> rest;
        std::optional<NuvoMotion::Bob> bob;
    } cases[] = {
        {PetState::idle, 10.0, NuvoMotion::Bob{1.2, 3.2}},     {PetState::sleep, 14.0, NuvoMotion::Bob{0.6, 4.5}},
        {PetState::learning, 8.0, NuvoMotion::Bob{1.2, 3.2}},  {PetState::asking, 4.0, NuvoMotion::Bob{1.2, 3.2}},
        {PetState::talking, std::nullopt, NuvoMotion::Bob{1.2, 3.2}},
        {PetState::peek, std::nullopt, std::nullopt},          {PetState::dragged, std::nullopt, std::nullopt},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(toString(one.state)));
        EXPECT_EQ(NuvoMotion::restPause(one.state), one.rest);
        EXPECT_EQ(NuvoMotion::bob(one.state, false), one.bob);
        EXPECT_EQ(NuvoMotion::bob(one.state, true), std::nullopt) << "reduced motion: no bob";
    }

    const NuvoMotion::Bob bob{1.2, 3.2};
    // The bob goes from -1.2 at 0 through 0 at 1.6 to +1.2 at 3.2 and back, so a full cycle takes
    // 6.4 s. The second field of Bob is the time from bottom to top.
    EXPECT_DOUBLE_EQ(NuvoMotion::bobOffset(bob, 0), -1.2);
    EXPECT_NEAR(NuvoMotion::bobOffset(bob, 1.6), 0, 1e-9);
    EXPECT_DOUBLE_EQ(NuvoMotion::bobOffset(bob, 3.2), 1.2);
    EXPECT_NEAR(NuvoMotion::bobOffset(bob, 4.8), 0, 1e-9) << "on its way back";
    EXPECT_NEAR(NuvoMotion::bobOffset(bob, 6.4 * 10 + 1), NuvoMotion::bobOffset(bob, 1), 1e-9) << "without end";

    // The hop spans 1.1 s. The first arc peaks at 18 a quarter of the way in and lands at the
    // half. The second peaks at 10 at 0.72 of the way and has landed by 0.9 of it, 0.99 s. Beyond
    // that it stays at 0.
    EXPECT_DOUBLE_EQ(NuvoMotion::hopOffset(0), 0);
    EXPECT_DOUBLE_EQ(NuvoMotion::hopOffset(0.25 * 1.1), 18);
    EXPECT_NEAR(NuvoMotion::hopOffset(0.5 * 1.1), 0, 1e-9);
    EXPECT_DOUBLE_EQ(NuvoMotion::hopOffset(0.72 * 1.1), 10);
    EXPECT_GT(NuvoMotion::hopOffset(0.95), 0) << "the second, smaller hop";
    EXPECT_DOUBLE_EQ(NuvoMotion::hopOffset(1.0), 0) << "down from 0.9 of the way";
    EXPECT_GT(NuvoMotion::hopOffset(0.1), 0);
    EXPECT_DOUBLE_EQ(NuvoMotion::hopOffset(5), 0) << "played once";
}

class NuvoViewTest : public ::testing::Test {
protected:
    // idle plays at 2 fps, 0.5 s a frame. talking, oops and celebrating play at 4 fps, 0.25 s a
    // frame. oops plays once instead of looping.
    NuvoViewTest() {
        art.manifest(R"({"pets": {"nuvo": {
            "idle": {"frame_count": 3, "loop": true, "fps": 2},
            "talking": {"frame_count": 3, "loop": true, "fps": 4},
            "oops": {"frame_count": 3, "loop": false, "fps": 4},
            "celebrating": {"frame_count": 2, "loop": true, "fps": 4}}}})");
        for (PetState state : {PetState::idle, PetState::talking, PetState::oops, PetState::celebrating}) {
            art.frames(state, 3);
        }
        // The three hooks are click, drag started or ended, and window moved. Each appends a word
        // to events, so tests can compare the order of calls.
        view.setHooks({[this] { events.emplace_back("clicked"); },
                       [this](bool on) { events.emplace_back(on ? "dragging" : "dropped"); },
                       [this] { events.emplace_back("moved"); }});
    }

    // A mouse event of the left button at a point of the view, as the window system sends it.
    void mouse(QEvent::Type type, QPoint local, Qt::MouseButtons held = Qt::LeftButton) {
        // The global point is mapped from the view's current place, so a drag that moves the view
        // changes the global point of a later event at the same local point.
        const QPointF global = view.mapToGlobal(QPointF(local));
        QMouseEvent event(type, QPointF(local), global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }

    // Members are built in declaration order. The clock and its executor, then the art folder and
    // its frames, must exist before the view, which takes them.
    VirtualTime time;
    Executor& main = time.makeExecutor("main");
    PetFrames art;
    NuvoArt frames{art.folder()};
    bool reduced = false;
    // The view reads reduced through this lambda, so setting the field in a test takes effect the
    // next time the view asks for it.
    NuvoView view{main, frames, [this] { return reduced; }};
    std::vector<std::string> events;
};

// At 4 fps each 0.25 s advance moves talking one frame, and after frame 2 it wraps to 0.
TEST_F(NuvoViewTest, FramesAdvanceAtTheClipsSpeedOnlyWhilePlayingAndTheSameMoodRestartsNothing) {
    view.showMood(PetState::talking);
    EXPECT_EQ(view.frameCount(), 3u);
    time.advance(1);
    EXPECT_EQ(view.frameIndex(), 0u) << "not playing yet";

    view.setPlaying(true);
    time.advance(0.25);
    EXPECT_EQ(view.frameIndex(), 1u);
    time.advance(0.25);
    EXPECT_EQ(view.frameIndex(), 2u);
    const double lift = view.lift();
    // Showing the mood already shown keeps both the frame index and the bob phase.
    view.showMood(PetState::talking); // the same mood: frames and bob go on
    EXPECT_EQ(view.frameIndex(), 2u);
    EXPECT_DOUBLE_EQ(view.lift(), lift);
    time.advance(0.25);
    EXPECT_EQ(view.frameIndex(), 0u) << "looping";

    view.setPlaying(false);
    time.advance(2);
    EXPECT_EQ(view.frameIndex(), 0u);
    EXPECT_FALSE(view.advancing());

    view.setPlaying(true);
    // oops has 3 frames at 0.25 s, so within 2 s it reaches frame 2 and stops its frame timer
    // there.
    view.showMood(PetState::oops); // one-shot: stops on its last frame
    time.advance(2);
    EXPECT_EQ(view.frameIndex(), 2u);
    EXPECT_FALSE(view.advancing());
}

// idle first rests 10 s on frame 0, then steps every 0.5 s. On wrapping back to frame 0 it rests
// again. The step at 220 lands at 9.9 + 0.6 = 10.5 s: 10 s of rest, then one 0.5 s step to frame
// 1.
TEST_F(NuvoViewTest, ARestingMoodPausesOnItsFirstFrameBeforeEachPlay) {
    view.setPlaying(true);
    view.showMood(PetState::idle);
    EXPECT_TRUE(view.resting());
    time.advance(10);
    EXPECT_EQ(view.frameIndex(), 0u) << "rests 10 s";
    EXPECT_FALSE(view.resting());
    time.advance(0.5);
    EXPECT_EQ(view.frameIndex(), 1u);
    time.advance(0.5);
    EXPECT_EQ(view.frameIndex(), 2u);
    time.advance(0.5);
    EXPECT_EQ(view.frameIndex(), 0u);
    EXPECT_TRUE(view.resting()) << "back on the first frame, resting again";
    time.advance(9.9);
    EXPECT_EQ(view.frameIndex(), 0u);
    time.advance(0.6);
    EXPECT_EQ(view.frameIndex(), 1u);
}

// Counts the paints a widget really gets.
class PaintCounter final : public QObject {
public:
    // The filter returns false, so each paint still reaches the view after it is counted.
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(NuvoViewTest, AWaitingMoodHoldsStillWithNoTimerWhileTheUserIsAwayAndCarriesOnWhenBack) {
    view.setPlaying(true);
    view.showMood(PetState::idle);
    view.show();
    QApplication::processEvents();
    // 10 s of rest plus one 0.5 s step at 2 fps leaves idle on frame 1, partway through a play.
    time.advance(10.5);
    ASSERT_EQ(view.frameIndex(), 1u) << "in the middle of a play";
    ASSERT_TRUE(view.redrawing());
    PaintCounter counter(view);

    // Going away stops the frame, rest and redraw timers. The view drops to frame 0 and the bob's
    // starting offset of -1.2.
    view.setAway(true);
    EXPECT_TRUE(view.still());
    EXPECT_EQ(view.frameIndex(), 0u) << "the frame it rests on";
    EXPECT_FALSE(view.advancing());
    EXPECT_FALSE(view.resting());
    EXPECT_FALSE(view.redrawing());
    EXPECT_DOUBLE_EQ(view.lift(), -1.2) << "at the bottom of its bob, where the bob starts";
    QApplication::processEvents();
    const int painted = counter.paints;
    EXPECT_GE(painted, 1) << "the still picture is drawn once";
    // Virtual time jumps ten minutes, and a redraw tick that was already queued must neither move
    // the sprite nor paint.
    time.advance(600);
    view.redrawIfMoved(); // a redraw tick that was on its way
    QApplication::processEvents();
    EXPECT_EQ(view.frameIndex(), 0u);
    EXPECT_DOUBLE_EQ(view.lift(), -1.2);
    EXPECT_FALSE(view.redrawing());
    EXPECT_EQ(counter.paints, painted) << "ten minutes without a paint";

    // A mood that tells of something plays in full, seen or not; a waiting one is still at once.
    view.showMood(PetState::talking);
    EXPECT_FALSE(view.still());
    EXPECT_TRUE(view.advancing());
    EXPECT_TRUE(view.redrawing());
    view.showMood(PetState::idle);
    EXPECT_TRUE(view.still());
    EXPECT_FALSE(view.advancing() || view.resting() || view.redrawing());

    // Back: the bob sets off from where it stood, and the mood rests, then plays, as before.
    view.setAway(false);
    EXPECT_FALSE(view.still());
    EXPECT_DOUBLE_EQ(view.lift(), -1.2);
    EXPECT_TRUE(view.resting());
    EXPECT_TRUE(view.redrawing());
    // 1.6 s is a quarter of the 6.4 s bob cycle, so the bob rises from -1.2 to 0.
    time.advance(1.6);
    EXPECT_NEAR(view.lift(), 0, 1e-9);
    // 1.6 + 8.9 = 10.5 s since returning: the 10 s rest, then one 0.5 s step to frame 1.
    time.advance(8.9);
    EXPECT_EQ(view.frameIndex(), 1u);
    view.hide();
}

TEST_F(NuvoViewTest, DrawsTheFrameShownAboveItsShadow) {
    view.showMood(PetState::talking);
    view.setPlaying(true);
    time.advance(0.25);
    const QImage picture = view.picture();
    // The sprite's square is the bottom 128 x 128 of the view (times two for the picture); the
    // frame's disc fills 96 points of it around its centre.
    EXPECT_EQ(picture.pixelColor(128, 2 * (22 + 64)), PetFrames::frameColour(PetState::talking, 2));
    EXPECT_EQ(picture.pixelColor(128, 2 * 10).alpha(), 0) << "clear above the sprite";
    // Just under the disc's bottom edge (86 + 48 points, give or take the bob) lies its shadow.
    int shaded = 0;
    // These rows cover points 136 up to 142, just below the disc's bottom edge at 134.
    for (int y = 2 * 136; y < 2 * 142; ++y) {
        const QColor pixel = picture.pixelColor(128, y);
        // A pixel counts as shadow when it is translucent, under half alpha, and bluer than it is
        // red.
        if (pixel.alpha() > 0 && pixel.alpha() < 128 && pixel.blue() > pixel.red()) ++shaded;
    }
    EXPECT_GT(shaded, 2) << "a soft blue-grey shadow shows under the sprite";
}

TEST_F(NuvoViewTest, ReducedMotionLeavesOutTheBobAndTheHopButFramesStillPlay) {
    view.setPlaying(true);
    view.showMood(PetState::celebrating);
    EXPECT_TRUE(view.bob().has_value());
    EXPECT_TRUE(view.hopping());
    // At 0.275 s the hop is at its 18 point peak, and the bob's offset of -1.2 still leaves the
    // lift above 15.
    time.advance(0.25 * 1.1);
    EXPECT_GT(view.lift(), 15);
    // At 1.275 s the 1.1 s hop is over and does not repeat.
    time.advance(1);
    EXPECT_FALSE(view.hopping()) << "once";

    // dragged has no bob, and a lift of 0 shows that changing mood also ends any hop.
    view.showMood(PetState::dragged);
    EXPECT_FALSE(view.bob().has_value());
    EXPECT_DOUBLE_EQ(view.lift(), 0);

    reduced = true;
    view.showMood(PetState::celebrating);
    EXPECT_FALSE(view.bob().has_value());
    EXPECT_FALSE(view.hopping());
    EXPECT_DOUBLE_EQ(view.lift(), 0);
    time.advance(0.25);
    EXPECT_EQ(view.frameIndex(), 1u);
}

TEST_F(NuvoViewTest, TheBobRepaintsOnlyWhenTheSpriteMovedByAStepTheScreenShows) {
    view.showMood(PetState::idle); // frames still: only the bob moves the picture
    ASSERT_TRUE(view.bob().has_value());
    view.show();
    QApplication::processEvents();
    PaintCounter counter(view);

    // Three seconds of the redraw timer's ticks: the idle bob travels about 2.4 points in that
    // time, a handful of quarter-point steps, so far fewer paints than the 90 ticks.
    for (int tick = 0; tick < 90; ++tick) {
        time.advance(1.0 / 30);
        view.redrawIfMoved();
        QApplication::processEvents();
    }
    EXPECT_GE(counter.paints, 5);
    EXPECT_LE(counter.paints, 15);

    // No motion (reduced), frames still: ticks paint nothing.
    reduced = true;
    view.showMood(PetState::talking);
    ASSERT_FALSE(view.bob().has_value());
    QApplication::processEvents();
    // Paints queued by the mood change are flushed first, so only the ticks are counted against
    // this baseline.
    const int still = counter.paints;
    for (int tick = 0; tick < 30; ++tick) {
        time.advance(1.0 / 30);
        view.redrawIfMoved();
        QApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, still);
    view.hide();
}

struct RedrawCase {
    std::string title;
    PetState mood;
    // This is the most wakes allowed over the three seconds.
    int mostWakes; // in three seconds; a timer at 30 a second would wake 90 times
};

class NuvoViewRedrawTest : public NuvoViewTest, public ::testing::WithParamInterface<RedrawCase> {};

// Followed wake by wake, the redraw timer wakes only when the sprite shows another step, and
// within a tick (a thirtieth of a second) of the moment it first did: no wasted wake, no late one.
TEST_P(NuvoViewRedrawTest, TheRedrawTimerWakesOnlyWhenTheSpriteShowsAnotherStepAndWithinATickOfIt) {
    view.showMood(GetParam().mood);
    view.show();
    QApplication::processEvents();
    ASSERT_TRUE(view.redrawing());
    // Elapsed time is measured on the executor's monotonic clock, from the moment the view is
    // shown.
    const double begin = main.clock().monotonic();
    const auto elapsed = [&] { return main.clock().monotonic() - begin; };
    // liftSteps is the lift quantised to the steps the screen shows, and painted is the step last
    // drawn.
    long painted = view.liftSteps();
    int wakes = 0;
    while (elapsed() < 3.0) {
        // nextRedrawIn gives how long the timer will sleep. The loop then walks that span in 1 ms
        // steps and notes the first moment the step differs from the one painted.
        const std::optional<double> in = view.nextRedrawIn();
        ASSERT_TRUE(in.has_value());
        const double wakeAt = elapsed() + *in;
        std::optional<double> firstMove;
        while (elapsed() + 0.001 < wakeAt) {
            time.advance(0.001);
            if (!firstMove && view.liftSteps() != painted) firstMove = elapsed();
        }
        // This lands exactly on the wake time, so the last partial millisecond is also checked.
        time.advance(wakeAt - elapsed());
        if (!firstMove && view.liftSteps() != painted) firstMove = elapsed();
        ASSERT_TRUE(firstMove.has_value()) << "woke at " << wakeAt << " s with the sprite where it was painted";
        // The wake may trail the first change by at most one 1/30 s tick, plus 1 ms for the
        // sampling step.
        EXPECT_LE(wakeAt - *firstMove, 1.0 / 30 + 1e-3) << "woke late at " << wakeAt << " s";
        // This plays the timer's wake: it repaints and takes the new step as painted before asking
        // for the next delay.
        view.redrawIfMoved();
        QApplication::processEvents();
        painted = view.liftSteps();
        ++wakes;
    }
    EXPECT_GE(wakes, 3);
    EXPECT_LE(wakes, GetParam().mostWakes);
    view.hide();
}

// The celebrating hop moves the sprite much faster than the bob alone, so it may wake up to 50
// times in the three seconds, against 20 for idle's bob.
INSTANTIATE_TEST_SUITE_P(Moods, NuvoViewRedrawTest,
                         ::testing::Values(RedrawCase{"IdleBob", PetState::idle, 20},
                                           RedrawCase{"CelebratingHopOverTheBob", PetState::celebrating, 50}),
                         [](const auto& info) { return info.param.title; });

// The redraw timer needs both a visible view and a moving sprite. Hiding the view, or a mood with
// no bob under reduced motion, stops it.
TEST_F(NuvoViewTest, TheRedrawTimerRunsOnlyWhileTheViewIsOnScreenAndTheSpriteMoves) {
    view.showMood(PetState::idle);
    ASSERT_TRUE(view.bob().has_value());
    EXPECT_FALSE(view.redrawing()) << "not on screen yet";
    view.show();
    QApplication::processEvents();
    EXPECT_TRUE(view.redrawing());

    view.hide();
    EXPECT_FALSE(view.redrawing());
    // A tick already queued when the view hid must not restart the timer.
    view.redrawIfMoved(); // a tick that was on its way as the view hid
    EXPECT_FALSE(view.redrawing()) << "a hidden mascot keeps animating";

    view.show();
    QApplication::processEvents();
    EXPECT_TRUE(view.redrawing());
    reduced = true;
    view.showMood(PetState::talking);
    EXPECT_FALSE(view.redrawing()) << "nothing moves, yet the timer runs";
    view.hide();
}

TEST_F(NuvoViewTest, APressMovedMoreThanThreePointsDragsTheWindowAndLessIsAClick) {
    view.move(400, 300);
    // A press and move of (2, 2) is about 2.83 points, within the threshold, so the window stays
    // put and the release counts as a click.
    mouse(QEvent::MouseButtonPress, {60, 80});
    mouse(QEvent::MouseMove, {62, 82}); // 2.8 points: not yet
    EXPECT_EQ(view.pos(), QPoint(400, 300));
    mouse(QEvent::MouseButtonRelease, {62, 82}, Qt::NoButton);
    EXPECT_EQ(events, (std::vector<std::string>{"clicked"}));

    events.clear();
    mouse(QEvent::MouseButtonPress, {60, 80});
    mouse(QEvent::MouseMove, {63, 80}); // exactly 3: still not a drag
    EXPECT_TRUE(events.empty());
    // 4 points is past the threshold: the drag starts, and the view moves by the whole 4 points
    // from the press.
    mouse(QEvent::MouseMove, {64, 80});
    EXPECT_EQ(events, (std::vector<std::string>{"dragging"}));
    EXPECT_EQ(view.pos(), QPoint(404, 300));
    // The same local point is now 4 points further right on screen, because the view moved under
    // it, so the view moves another 4.
    mouse(QEvent::MouseMove, {64, 80}); // the view moved under the pointer: the drag is in screen terms
    EXPECT_EQ(view.pos(), QPoint(408, 300));
    // The release point does not move the view. Ending a drag reports dropped and then moved, with
    // no click.
    mouse(QEvent::MouseButtonRelease, {0, 0}, Qt::NoButton);
    EXPECT_EQ(events, (std::vector<std::string>{"dragging", "dropped", "moved"}));
}

TEST_F(NuvoViewTest, ADoubleClickClicksOnceAndARightPressOpensTheMenu) {
    mouse(QEvent::MouseButtonPress, {60, 80});
    mouse(QEvent::MouseButtonRelease, {60, 80}, Qt::NoButton);
    // The double-click's press and release add no second click to the one from the first release.
    mouse(QEvent::MouseButtonDblClick, {60, 80});
    mouse(QEvent::MouseButtonRelease, {60, 80}, Qt::NoButton);
    EXPECT_EQ(events, (std::vector<std::string>{"clicked"}));

    QMenu menu;
    menu.addAction(QStringLiteral("Open Ostrel"));
    // With no menu set, a context-menu event shows nothing. After setMenu, the same event shows
    // the menu.
    QContextMenuEvent without(QContextMenuEvent::Mouse, QPoint(60, 80), view.mapToGlobal(QPoint(60, 80)));
    QApplication::sendEvent(&view, &without);
    EXPECT_FALSE(menu.isVisible()) << "no menu set: nothing";
    view.setMenu(&menu);
    QContextMenuEvent with(QContextMenuEvent::Mouse, QPoint(60, 80), view.mapToGlobal(QPoint(60, 80)));
    QApplication::sendEvent(&view, &with);
    EXPECT_TRUE(menu.isVisible());
    // The menu is hidden so it does not stay open once the test ends.
    menu.hide();
}

} // namespace
} // namespace ostrel::ui
