// Placing a routine's windows in virtual time: the passes, the reports before each move, the
// read-back and its one more try, stopping.

#include "app/autopilot/Arrangement.hpp"

#include "platform/sim/SimulatedMachine.hpp"
#include "platform/sim/VirtualTime.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Placement = RoutineEdits::Placement;

// Exercises Arrangement against a SimulatedMachine whose clock is VirtualTime, so every pass,
// read-back and timer runs only when a test advances or settles the clock. The fixture builds one
// screen and four apps, then starts an Arrangement with a layout and a report callback that
// records the window, the frame it was handed and the frame the machine shows at that moment.
// Tests then check three things: the frames, the recorded reports, and how many times each machine
// call ran. Passes fall every 0.5 s, as the runningApps counts show: eight passes from 0 to 3.5 s
// and twenty up to 9.5 s.
MachineState::Window window(std::uint64_t id, Rect frame, std::string subrole = accessibility::standardWindow) {
    MachineState::Window made;
    made.id = id;
    made.subrole = std::move(subrole);
    made.frame = frame;
    return made;
}

// The first window, if any, becomes the focused one. An app given no windows keeps focusedWindow
// unset, as the slow app needs.
MachineState::App app(int pid, std::string bundleID, std::vector<MachineState::Window> windows) {
    MachineState::App made;
    made.pid = pid;
    made.bundleID = std::move(bundleID);
    made.windows = std::move(windows);
    if (!made.windows.empty()) {
        made.focusedWindow = made.windows.front().id;
    }
    return made;
}

constexpr int writer = 2001;
constexpr int notes = 2002;
// Running with no windows, so a layout entry for it finds nothing to place until a test opens one.
constexpr int slow = 2003;    // running, no window yet
constexpr int palette = 2004; // running, only a panel and a dialog
// Each element pairs an app's pid with the window id that initialState gives that app's window.
const WindowElement writerWindow{writer, 7};
const WindowElement notesWindow{notes, 8};
const WindowElement paletteWindow{palette, 9};
const Rect writerFrame{100, 100, 600, 400};
const Rect notesFrame{50, 60, 300, 200};
// One 1,440 × 900 screen with a 25-point bar on top: usable from y 25 down, 875 high.
const Rect leftHalf{0, 25, 720, 875};
// Its x of 720 is half the 1,440 width. The usable frame in initialState is given from y 0, 875
// high, yet both halves are expected at y 25.
const Rect rightHalf{720, 25, 720, 875};
const Rect whole{0, 25, 1440, 875};

class ArrangementTest : public ::testing::Test {
protected:
    // frameWhenTold is read from the machine inside the callback, so matching former proves the
    // report came before the move.
    struct Report {
        WindowElement window;
        Rect former;
        std::optional<Rect> frameWhenTold;
        friend bool operator==(const Report&, const Report&) = default;
    };

    // Replaces the bare state the machine member was built with, giving each test the full
    // starting scene.
    ArrangementTest() { machine.setState(initialState()); }

    static MachineState initialState() {
        MachineState state = MachineState::withOwnApp();
        MachineState::Display screen;
        screen.id = "eDP-1";
        screen.frame = {0, 0, 1440, 900};
        screen.usableFrame = Rect{0, 0, 1440, 875};
        state.displays.push_back(screen);
        state.apps.push_back(app(writer, "org.example.Writer", {window(7, writerFrame)}));
        state.apps.push_back(app(notes, "org.example.Notes", {window(8, notesFrame)}));
        state.apps.push_back(app(slow, "org.example.Slow", {}));
        // Neither window has the standard subrole, so this app never offers anything to place.
        state.apps.push_back(app(palette, "org.example.Palette",
                                 {window(9, {5, 5, 200, 300}, "AXFloatingWindow"), window(10, {9, 9, 90, 90}, "AXDialog")}));
        // Ids opened later start at 20, clear of the fixed ids 7 to 10.
        state.nextWindowID = 20;
        return state;
    }

    // Every pass runs on the main executor. The callback records first, then runs onMoved, so a
    // hook sees its own report already stored.
    std::unique_ptr<Arrangement> start(const RoutineEdits::Layout& layout) {
        return Arrangement::start(layout, machine.workspace(), machine.accessibility(), machine.displays(), main,
                                  [this](WindowElement moved, Rect former) {
                                      reports.push_back({moved, former, frameOf(moved)});
                                      if (onMoved) {
                                          onMoved();
                                      }
                                  });
    }

    // Dereferences the lookup unchecked, so the window must still exist; the closing case checks
    // before calling it.
    std::optional<Rect> frameOf(WindowElement element) const { return machine.state().findWindow(element)->frame; }

    WindowElement openSlowWindow(Rect frame) {
        MachineState::Window shown;
        shown.frame = frame;
        return machine.openWindow(slow, shown);
    }

    // Declaration order matters: time must be built before main and machine, which both take it.
    VirtualTime time;
    Executor& main = time.makeExecutor("main");
    SimulatedMachine machine{MachineState::withOwnApp(), &time};
    std::vector<Report> reports;
    std::function<void()> onMoved;
};

TEST_F(ArrangementTest, EachWindowIsReportedWhereItWasThenMovedInOnePass) {
    auto arrangement = start({{"org.example.Writer", Placement::left()}, {"org.example.Notes", Placement::right()}});
    // Nothing runs until the clock is settled or advanced.
    EXPECT_TRUE(reports.empty()) << "the first pass runs on the executor, not inside start()";
    EXPECT_TRUE(arrangement->isRunning());

    // Runs the first pass. Each report's frameWhenTold still equals its former frame, which is
    // what "before it moves" means here.
    time.settle();
    EXPECT_EQ(reports, (std::vector<Report>{{notesWindow, notesFrame, notesFrame}, {writerWindow, writerFrame, writerFrame}}))
        << "in the layout's order, each before its window moves";
    EXPECT_EQ(frameOf(writerWindow), leftHalf);
    EXPECT_EQ(frameOf(notesWindow), rightHalf);
    EXPECT_EQ(machine.calls("setFrame"), 2) << "one move-resize each";
    EXPECT_EQ(machine.calls("setSize") + machine.calls("setPosition"), 0);
    EXPECT_TRUE(arrangement->isRunning()) << "the moved windows are read back at the next pass";

    // Counts frame reads from here on, so only the read-back at the 0.5 s pass is measured.
    const int reads = machine.calls("frame");
    time.advance(0.5);
    EXPECT_EQ(machine.calls("frame"), reads + 2) << "each read back once";
    // Both read-backs matched their targets, so no entry remains and no further pass is scheduled.
    EXPECT_FALSE(arrangement->isRunning());
    time.advance(30);
    // Only the pass at 0 asked for running apps. A pass with nothing to find or read back would
    // have raised this count.
    EXPECT_EQ(machine.calls("runningApps"), 1) << "nothing left pending: the read-back asks the workspace nothing";
    EXPECT_EQ(machine.calls("setFrame"), 2) << "both settled where asked";
    EXPECT_EQ(machine.calls("frame"), reads + 2);
}

// A window read back elsewhere than asked (the compositor moved it, the app refused the move) is
// asked once more at the next pass, and then left wherever it settles. Only its first move is
// reported: the frame to go back to is the one it had before the run.
TEST_F(ArrangementTest, AWindowThatSettledElsewhereIsAskedOnceMoreThenLeft) {
    const Rect elsewhere{40, 40, 700, 500};
    const auto nothing = [](SimulatedMachine&) {};
    struct Case {
        std::string name;
        std::function<void(SimulatedMachine&)> before;
        std::function<void(SimulatedMachine&)> afterFirstMove;  // before the read-back at 0.5 s
        std::function<void(SimulatedMachine&)> afterSecondMove; // before the pass at 1 s
        Rect settles;
        int moves; // move-resizes asked
    };
    // First case: the window is pushed to (40, 40), the read-back at 0.5 s sees it off target, and
    // a second setFrame lands it on leftHalf. Second case: the same, but it is moved again after
    // that try and left at elsewhere. Third case: setFrame fails both times, so the window keeps
    // writerFrame after two tries. Fourth case: the window is closed, so the one move is all.
    const std::vector<Case> cases = {
        {"moved away once: placed by the second try", nothing, [&](SimulatedMachine& m) { m.moveWindow(writerWindow, 40, 40); },
         nothing, leftHalf, 2},
        {"moved away again: left there", nothing, [&](SimulatedMachine& m) { m.moveWindow(writerWindow, 40, 40); },
         [&](SimulatedMachine& m) {
             m.moveWindow(writerWindow, elsewhere.x, elsewhere.y);
             m.resizeWindow(writerWindow, elsewhere.width, elsewhere.height);
         },
         elsewhere, 2},
        {"every move refused: two tries", [](SimulatedMachine& m) { m.failCalls("setFrame"); }, nothing, nothing, writerFrame, 2},
        {"closed before the read-back: no second try", nothing, [](SimulatedMachine& m) { m.closeWindow(writerWindow); },
         nothing, Rect{}, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The fixture is shared across cases, so state, call counts and reports are reset by hand
        // each time.
        machine.setState(initialState());
        machine.resetCalls();
        reports.clear();
        test.before(machine);
        auto arrangement = start({{"org.example.Writer", Placement::left()}});
        time.settle();
        test.afterFirstMove(machine);
        time.advance(0.5);
        test.afterSecondMove(machine);
        time.advance(30);
        EXPECT_EQ(machine.calls("setFrame"), test.moves);
        EXPECT_EQ(reports, (std::vector<Report>{{writerWindow, writerFrame, writerFrame}})) << "reported once, with the frame before the run";
        if (machine.state().findWindow(writerWindow)) {
            EXPECT_EQ(frameOf(writerWindow), test.settles);
        }
        EXPECT_FALSE(arrangement->isRunning());
        EXPECT_EQ(time.pending(), 0u) << "no timer left behind";
        // Clears the forced setFrame failure so it cannot leak into the next case.
        machine.stopFailing("setFrame");
    }
}

// Entries that are done after one look although nothing moves.
TEST_F(ArrangementTest, AWindowAtItsTargetOrWithoutOneIsNeitherMovedNorReported) {
    struct Case {
        std::string name;
        std::function<void(SimulatedMachine&)> prepare;
        Placement placement;
    };
    // Each entry is finished after the first look: the window already sits at its target, the
    // stored frame lies off the only screen, or there is no screen to place on.
    const std::vector<Case> cases = {
        {"already on the left half",
         [](SimulatedMachine& m) {
             m.moveWindow(writerWindow, leftHalf.x, leftHalf.y);
             m.resizeWindow(writerWindow, leftHalf.width, leftHalf.height);
         },
         Placement::left()},
        {"already at its stored frame", [](SimulatedMachine&) {}, Placement::frame({100, 100, 600, 400})},
        {"a stored frame off the only screen", [](SimulatedMachine&) {}, Placement::frame({2000, 100, 600, 400})},
        {"no screen at all", [](SimulatedMachine& m) { m.disconnectDisplay("eDP-1"); }, Placement::full()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        machine.setState(initialState());
        test.prepare(machine);
        const std::optional<Rect> before = frameOf(writerWindow);
        machine.resetCalls();
        auto arrangement = start({{"org.example.Writer", test.placement}});
        // Thirty seconds covers far more than the twenty passes an unfinished entry would get, so
        // any retry would show in the counts.
        time.advance(30);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(frameOf(writerWindow), before);
        // No move of any kind is made: not a move-resize, not a size, not a position.
        EXPECT_EQ(machine.calls("setFrame") + machine.calls("setSize") + machine.calls("setPosition"), 0);
        EXPECT_EQ(machine.calls("runningApps"), 1) << "the entry is done, not tried again";
    }
}

TEST_F(ArrangementTest, AWindowShowingAfterThreeSecondsIsPlacedByTheNextPass) {
    auto arrangement = start({{"org.example.Slow", Placement::right()}});
    // Steps that add up exactly in binary, so the pass at 3.5 s is neither early nor late.
    time.advance(3.25);
    const Rect shownAt{10, 10, 400, 300};
    const WindowElement shown = openSlowWindow(shownAt);
    time.advance(0.125);
    EXPECT_EQ(frameOf(shown), shownAt) << "3.375 s: no pass since it showed";
    EXPECT_TRUE(reports.empty());

    time.advance(0.125);
    EXPECT_EQ(frameOf(shown), rightHalf) << "the pass at 3.5 s";
    EXPECT_EQ(reports, (std::vector<Report>{{shown, shownAt, shownAt}}));
    // 0, 0.5, 1, 1.5, 2, 2.5, 3 and 3.5 s make eight passes.
    EXPECT_EQ(machine.calls("runningApps"), 8) << "passes at 0, 0.5 ... 3.5 s";

    time.advance(0.5); // read back where it was asked to be
    machine.moveWindow(shown, 3, 3); // the student moves it away again
    time.advance(30);
    // Only the position changed after the read-back. The size keeps rightHalf's 720 × 875, and no
    // further move is made.
    EXPECT_EQ(frameOf(shown), (Rect{3, 3, 720, 875})) << "a placed window is left to the student";
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(ArrangementTest, AnAppWithOnlyAPanelAndAnAppNotRunningAreDroppedAfterTwentyPasses) {
    auto arrangement = start({{"org.example.Palette", Placement::full()}, {"org.example.Absent", Placement::left()}});
    time.advance(9.25);
    // By 9.25 s the passes from 0 to 9 s have run, nineteen in all, so both entries are still
    // pending.
    EXPECT_EQ(machine.calls("runningApps"), 19);
    EXPECT_TRUE(arrangement->isRunning());
    time.advance(0.25);
    // The twentieth pass at 9.5 s still finds nothing to place, so both entries are dropped and
    // the run ends.
    EXPECT_EQ(machine.calls("runningApps"), 20);
    EXPECT_FALSE(arrangement->isRunning());
    EXPECT_EQ(time.pending(), 0u) << "no timer left behind";

    // A standard window that shows after the last pass is not placed any more.
    machine.openWindow(palette, window(0, {1, 2, 30, 40}));
    time.advance(60);
    EXPECT_EQ(machine.calls("runningApps"), 20);
    EXPECT_EQ(machine.calls("setFrame") + machine.calls("setSize") + machine.calls("setPosition"), 0);
    EXPECT_EQ(frameOf(paletteWindow), (Rect{5, 5, 200, 300}));
    EXPECT_TRUE(reports.empty());
}

// An undo one second into the placement, before the window shows at 3 s, leaves that window alone.
TEST_F(ArrangementTest, StoppedOrDestroyedBetweenPassesNoPassRunsAgain) {
    // The machine state is not reset between iterations, so the window opened in one iteration is
    // closed at its end.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        machine.resetCalls();
        auto arrangement = start({{"org.example.Slow", Placement::left()}});
        time.advance(1.0);
        // Passes at 0, 0.5 and 1 s.
        EXPECT_EQ(machine.calls("runningApps"), 3);
        if (destroy) {
            // Destroying the Arrangement must also cancel its pending timer. Otherwise the pass at
            // 1.5 s would raise the runningApps count.
            arrangement.reset();
        } else {
            arrangement->stop();
            EXPECT_FALSE(arrangement->isRunning());
        }
        time.advance(2.0);
        const Rect shownAt{10, 10, 400, 300};
        const WindowElement shown = openSlowWindow(shownAt);
        time.advance(30);
        EXPECT_EQ(machine.calls("runningApps"), 3);
        EXPECT_EQ(frameOf(shown), shownAt);
        EXPECT_TRUE(reports.empty());
        machine.closeWindow(shown);
    }
}

// Undoing the run from inside its report: the reported window stays, later ones are not looked at.
TEST_F(ArrangementTest, StoppedOrDestroyedInsideTheReportNothingMoves) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        machine.resetCalls();
        reports.clear();
        auto arrangement = start({{"org.example.Notes", Placement::right()}, {"org.example.Writer", Placement::left()}});
        // Captures the local arrangement by reference. It is cleared at the end of each iteration,
        // before that local goes out of scope.
        onMoved = [&] {
            if (destroy) {
                arrangement.reset();
            } else {
                arrangement->stop();
            }
        };
        time.advance(30);
        // The report for Notes arrives first, and stopping there leaves both Notes and Writer
        // where they were.
        EXPECT_EQ(reports, (std::vector<Report>{{notesWindow, notesFrame, notesFrame}}));
        EXPECT_EQ(frameOf(notesWindow), notesFrame);
        EXPECT_EQ(frameOf(writerWindow), writerFrame);
        EXPECT_EQ(machine.calls("setFrame") + machine.calls("setSize") + machine.calls("setPosition"), 0);
        // Everything happens within the first pass; no second pass follows.
        EXPECT_EQ(machine.calls("runningApps"), 1);
        onMoved = nullptr;
    }
}

TEST_F(ArrangementTest, AWindowWhoseFrameCannotBeReadIsMovedWithoutAReport) {
    // Only the first frame read fails. That is the one taken before the move, so the report has no
    // former frame.
    machine.failCalls("frame", 1);
    auto arrangement = start({{"org.example.Writer", Placement::full()}});
    time.settle();
    EXPECT_TRUE(reports.empty()) << "nothing to put it back to";
    // The full placement lands on the whole usable area, even without a report.
    EXPECT_EQ(frameOf(writerWindow), whole);
}

TEST_F(ArrangementTest, AnEmptyLayoutRunsNoPass) {
    auto arrangement = start({});
    // With nothing to place the run is over at once, and no pass is ever scheduled.
    EXPECT_FALSE(arrangement->isRunning());
    time.advance(5);
    EXPECT_EQ(machine.calls("runningApps"), 0);
}

TEST_F(ArrangementTest, RestoreIsOneMoveResize) {
    std::vector<std::string> notices;
    // Watches the writer window for move and resize notices, delivered on main.
    auto observer = machine.accessibility().observe(writer, main, [&](const std::string& name, WindowElement) {
        notices.push_back(name);
    });
    ASSERT_TRUE(observer);
    ASSERT_TRUE(observer->add(writerWindow, accessibility::windowMoved));
    ASSERT_TRUE(observer->add(writerWindow, accessibility::windowResized));

    // Works directly on the accessibility interface, with no Arrangement. The frame may lie partly
    // off screen, at a negative x.
    Arrangement::restore(machine.accessibility(), writerWindow, {-300, 40, 640, 480});
    time.settle();
    EXPECT_EQ(frameOf(writerWindow), (Rect{-300, 40, 640, 480}));
    EXPECT_EQ(machine.calls("setFrame"), 1);
    EXPECT_EQ(machine.calls("setSize") + machine.calls("setPosition"), 0);
    // One move-resize posts the resize notice before the move notice.
    EXPECT_EQ(notices, (std::vector<std::string>{accessibility::windowResized, accessibility::windowMoved}));
}

} // namespace
} // namespace ostrel
