// Which window is an app's window, and where a placement puts it.

#include "app/autopilot/Windows.hpp"

#include "platform/sim/SimulatedMachine.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Placement = RoutineEdits::Placement;

// A placement that holds an explicit frame.
Placement stored(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    return Placement::frame({x, y, width, height});
}

// A 1,439-point-wide screen with a menu bar, and a larger one to its right.
const Rect first{0, 25, 1439, 875};
// The second screen starts at x = 1439, right where the first ends.
const Rect second{1439, 0, 1920, 1080};

TEST(WindowsTarget, EachPlacementOnTheScreenHoldingMostOfTheWindow) {
    struct Case {
        std::string name;
        Placement placement;
        std::optional<Rect> current;
        std::vector<Rect> screens;
        std::optional<Rect> target;
    };
    // A half of the first screen's 1439-point width is 720, and the right half starts at 1439 −
    // 720 = 719. A window from 1300 to 2100 covers 139 points of the first screen and 661 of the
    // second, so the second screen's left half {1439, 0, 960, 1080} is chosen. With no current
    // frame, or with no overlap at all, the first listed screen is used. A stored frame applies
    // unchanged only when it overlaps a screen; merely touching an edge, like −800 + 800 = 0, does
    // not count.
    const std::vector<Case> cases = {
        {"left half of an odd width rounds up", Placement::left(), Rect{10, 40, 300, 200}, {first, second},
         Rect{0, 25, 720, 875}},
        {"right half starts 719 in, overlapping the left by a point", Placement::right(), Rect{10, 40, 300, 200},
         {first, second}, Rect{719, 25, 720, 875}},
        {"full is the usable area", Placement::full(), Rect{2000, 100, 300, 200}, {first, second}, second},
        {"no current frame: the first screen", Placement::right(), std::nullopt, {second, first},
         Rect{2399, 0, 960, 1080}},
        {"a window off every screen: the first screen", Placement::left(), Rect{9000, 9000, 10, 10},
         {first, second}, Rect{0, 25, 720, 875}},
        {"across two screens: the larger share (left 139, right 661 wide)", Placement::left(),
         Rect{1300, 100, 800, 400}, {first, second}, Rect{1439, 0, 960, 1080}},
        {"across two screens: the larger share (left 439, right 361 wide)", Placement::full(),
         Rect{1000, 100, 800, 400}, {first, second}, first},
        {"an exact tie: the first listed", Placement::full(), Rect{1339, 100, 200, 400}, {first, second}, first},
        {"an exact tie, screens listed the other way", Placement::full(), Rect{1339, 100, 200, 400},
         {second, first}, second},
        {"halves of a screen left of and above the first round away from zero", Placement::right(), std::nullopt,
         {{-1439, -300, 1439, 900}}, Rect{-720, -300, 720, 900}},
        {"a half of a fractional width", Placement::left(), std::nullopt, {{0, 0, 1000.4, 700}},
         Rect{0, 0, 500, 700}},
        {"a stored frame on a screen applies as it is", stored(100, 120, 800, 600), Rect{2000, 0, 10, 10},
         {first, second}, Rect{100, 120, 800, 600}},
        {"a stored frame partly on the second screen applies", stored(3000, 1000, 800, 600), std::nullopt,
         {first, second}, Rect{3000, 1000, 800, 600}},
        {"a stored frame off every screen (display unplugged)", stored(4000, 0, 800, 600), Rect{10, 40, 300, 200},
         {first, second}, std::nullopt},
        {"a stored frame only touching a screen's edge", stored(-800, 100, 800, 600), std::nullopt, {first},
         std::nullopt},
        {"no screens: nothing for a half", Placement::left(), Rect{10, 40, 300, 200}, {}, std::nullopt},
        {"no screens: nothing for a stored frame", stored(0, 0, 100, 100), std::nullopt, {}, std::nullopt},
    };
    // Each case is traced by name so a failure shows which one it was.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(Windows::target(test.placement, test.current, test.screens), test.target);
    }
}

// A 100 × 100 window with the given id and subrole.
MachineState::Window windowWithSubrole(std::uint64_t id, std::string subrole) {
    MachineState::Window made;
    made.id = id;
    made.subrole = std::move(subrole);
    made.frame = Rect{0, 0, 100, 100};
    return made;
}

TEST(WindowsFront, TheFocusedStandardWindowElseTheFirstStandardNeverADialogSheetOrPanel) {
    struct Case {
        std::string name;
        std::vector<MachineState::Window> windows; // front to back
        std::optional<std::uint64_t> focused;
        std::optional<std::uint64_t> front;
        // Empty means every call succeeds.
        std::string failing = {}; // a role call that fails
    };
    // A focused standard window wins even over one in front of it. Otherwise the first standard
    // window in front-to-back order is used, skipping dialogs, sheets, floating windows and
    // windows with an empty subrole. A failed focus read falls back to the list. A failed list
    // read still returns the focused window. A failed subrole read leaves no window standard.
    const std::vector<Case> cases = {
        {"the focused standard window, though another is in front",
         {windowWithSubrole(1, "AXStandardWindow"), windowWithSubrole(2, "AXStandardWindow")},
         2,
         2},
        {"a focused dialog: the first standard window behind it",
         {windowWithSubrole(1, "AXDialog"), windowWithSubrole(2, "AXSheet"),
          windowWithSubrole(3, "AXStandardWindow"), windowWithSubrole(4, "AXStandardWindow")},
         1,
         3},
        {"nothing focused: the first standard window",
         {windowWithSubrole(1, "AXFloatingWindow"), windowWithSubrole(2, "AXStandardWindow")},
         std::nullopt,
         2},
        {"only a dialog, a sheet, a panel and one without a subrole",
         {windowWithSubrole(1, "AXDialog"), windowWithSubrole(2, "AXSheet"),
          windowWithSubrole(3, "AXFloatingWindow"), windowWithSubrole(4, "")},
         1,
         std::nullopt},
        {"no windows", {}, std::nullopt, std::nullopt},
        {"the focus cannot be read: the first standard window",
         {windowWithSubrole(1, "AXStandardWindow"), windowWithSubrole(2, "AXStandardWindow")},
         2,
         1,
         "focusedWindow"},
        {"the list cannot be read: the focused standard window still is",
         {windowWithSubrole(1, "AXStandardWindow")},
         1,
         1,
         "windows"},
        {"no subrole can be read: none is standard",
         {windowWithSubrole(1, "AXStandardWindow")},
         1,
         std::nullopt,
         "subrole"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets a fresh machine with a single app at pid 2001. New window ids start at
        // 10, above every id the cases use.
        MachineState state = MachineState::withOwnApp();
        MachineState::App app;
        app.pid = 2001;
        app.bundleID = "org.example.Writer";
        app.windows = test.windows;
        app.focusedWindow = test.focused;
        state.apps.push_back(app);
        state.nextWindowID = 10;
        SimulatedMachine machine(state);
        if (!test.failing.empty()) {
            machine.failCalls(test.failing);
        }
        const auto front = Windows::front(machine.accessibility(), 2001);
        // The expected front window is identified by the app's pid together with the window id.
        EXPECT_EQ(front, test.front ? std::optional(WindowElement{2001, *test.front}) : std::nullopt);
        // Asking for the front window leaves the machine's messaging timeout set to the value
        // Windows uses.
        EXPECT_EQ(machine.state().messagingTimeout, Windows::messagingTimeout);
    }
}

} // namespace
} // namespace ostrel
