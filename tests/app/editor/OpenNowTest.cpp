/*
 * Checks how OpenNow turns what a simulated desktop is running into routine edits. edits() lists
 * the apps to add, and the documents their windows show, with the frontmost kept app first, plus
 * each app's window frame as a layout entry. placement() and framePlacement() give the frame of
 * one app or of one rectangle. Each desktop is JSON fed through test::machineFrom into a
 * SimulatedMachine, whose workspace and accessibility views are the only inputs. Trust decides
 * whether any window, and so any frame or document, is read at all.
 */
#include "app/editor/OpenNow.hpp"

#include "core/foundation/Json.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "support/Items.hpp"
#include "support/MachineText.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::ids;

// Own program (1000), the file manager, a hidden app, an agent, a mail app, a bare executable and
// three ordinary apps, one of them started twice.
const char* const busyDesktop = R"({
  "ownPid": 1000,
  "apps": [
    {"pid": 1000, "bundleID": "org.ostrel.Ostrel",
     "windows": [{"id": 1, "frame": {"x": 0, "y": 0, "width": 400, "height": 300}}]},
    {"pid": 2001, "bundleID": "org.gnome.Nautilus",
     "windows": [{"id": 2, "frame": {"x": 0, "y": 0, "width": 800, "height": 600}}]},
    {"pid": 2002, "bundleID": "org.mozilla.firefox",
     "windows": [{"id": 3, "frame": {"x": 100.7, "y": -20.3, "width": 1280.9, "height": 775.2}}]},
    {"pid": 2003, "bundleID": "org.gnome.Calculator", "hidden": true,
     "windows": [{"id": 4, "frame": {"x": 5, "y": 5, "width": 300, "height": 400}}]},
    {"pid": 2004, "bundleID": "org.gnome.Shell.Notifications", "regular": false},
    {"pid": 2005, "bundleID": "org.keepassxc.keepassxc",
     "windows": [{"id": 5, "frame": {"x": 5, "y": 5, "width": 300, "height": 400}}]},
    {"pid": 2006, "windows": [{"id": 6, "frame": {"x": 5, "y": 5, "width": 300, "height": 400}}]},
    {"pid": 2007, "bundleID": "org.gnome.TextEditor",
     "windows": [{"id": 7, "subrole": "AXDialog", "frame": {"x": 9, "y": 9, "width": 200, "height": 100}}]},
    {"pid": 2008, "bundleID": "org.libreoffice.LibreOffice",
     "windows": [{"id": 8, "frame": {"x": 10, "y": 20, "width": 30, "height": 40}}]},
    {"pid": 2009, "bundleID": "org.libreoffice.LibreOffice",
     "windows": [{"id": 9, "frame": {"x": 50, "y": 60, "width": 70, "height": 80}}]}
  ],
  "defaultHandlers": {"inode/directory": "org.gnome.Nautilus"},
  "frontPid": FRONT,
  "trusted": TRUSTED
})";

// Fills the FRONT and TRUSTED placeholders of busyDesktop, each present once. The replaced lengths
// 5 and 7 are the placeholders' own lengths, so renaming a placeholder means changing its count
// here too, or the result is no longer the intended JSON.
std::string desktop(int frontPid, bool trusted) {
    std::string text = busyDesktop;
    text.replace(text.find("FRONT"), 5, std::to_string(frontPid));
    text.replace(text.find("TRUSTED"), 7, trusted ? "true" : "false");
    return text;
}

// Of busyDesktop's starts only pids 2002, 2007, 2008 and 2009 are added. Left out are the program
// itself, the default directory handler, the hidden app, the non-regular one, pid 2005 and the
// start without a bundle ID. An app started twice is listed once per start.
TEST(OpenNow, EditsListTheKeptAppsFrontmostFirstWithTheirWindows) {
    const std::vector<std::string> workspaceOrder = {"app:org.mozilla.firefox", "app:org.gnome.TextEditor",
                                                     "app:org.libreoffice.LibreOffice",
                                                     "app:org.libreoffice.LibreOffice"};
    // The layout edits() is expected to give: pid 2002's frame truncated toward zero and, for the
    // app started twice, pid 2009's frame. Pid 2007 shows only a dialog window, so it has no
    // entry.
    const char* const allPlaced = R"({
        "org.mozilla.firefox": {"frame": {"_0": {"x": 100, "y": -20, "width": 1280, "height": 775}}},
        "org.libreoffice.LibreOffice": {"frame": {"_0": {"x": 50, "y": 60, "width": 70, "height": 80}}}})";
    const struct {
        const char* name;
        int frontPid;
        bool trusted;
        std::vector<std::string> added;
        const char* layout;
    } cases[] = {
        {"an ordinary app in front goes first", 2008, true,
         {"app:org.libreoffice.LibreOffice", "app:org.libreoffice.LibreOffice", "app:org.mozilla.firefox",
          "app:org.gnome.TextEditor"},
         allPlaced},
        {"this program in front keeps the order", 1000, true, workspaceOrder, allPlaced},
        {"a left-out app in front keeps the order", 2001, true, workspaceOrder, allPlaced},
        {"without trust no window is read", 2002, false, workspaceOrder, "{}"},
    };
    // When the front app is kept, it moves to the top with its other start, as pid 2008 pulls 2009
    // along. When the front is this program or a left-out app, the workspace order stands.
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        SimulatedMachine machine(test::machineFrom(desktop(one.frontPid, one.trusted)));
        const RoutineEdits edits = OpenNow::edits(machine.workspace(), machine.accessibility());
        EXPECT_EQ(ids(edits.added), one.added);
        EXPECT_EQ(edits.toJSON().at("layout"), json::parse(one.layout));
        // Clearing the two checked fields must leave a default RoutineEdits, which proves edits()
        // sets nothing else, such as a name, cues or removals.
        RoutineEdits rest = edits;
        rest.added.clear();
        rest.layout.clear();
        EXPECT_EQ(rest, RoutineEdits());
    }
}

// Documents come from file URLs only, one per document. The percent-encoded path is decoded, and
// the dialog's document, the repeated one and the https page are skipped. Documents follow their
// own app, before the next app. Without trust no window is read, so only the apps remain.
TEST(OpenNow, TheDocumentsAnAppsWindowsShowFollowItOnceEach) {
    const char* const editing = R"({
      "apps": [
        {"pid": 2001, "bundleID": "org.xfce.mousepad", "windows": [
          {"id": 1, "document": "file:///home/sam/My%20notes.txt", "frame": {"x": 0, "y": 0, "width": 400, "height": 300}},
          {"id": 2, "document": "file:///home/sam/plan.txt", "frame": {"x": 10, "y": 0, "width": 400, "height": 300}},
          {"id": 3, "subrole": "AXDialog", "document": "file:///home/sam/dialog.txt",
           "frame": {"x": 9, "y": 9, "width": 200, "height": 100}},
          {"id": 4, "document": "file:///home/sam/My%20notes.txt", "frame": {"x": 20, "y": 0, "width": 400, "height": 300}},
          {"id": 5, "document": "https://example.org/page", "frame": {"x": 30, "y": 0, "width": 400, "height": 300}}]},
        {"pid": 2002, "bundleID": "org.gnome.Calculator",
         "windows": [{"id": 6, "frame": {"x": 5, "y": 5, "width": 300, "height": 400}}]}
      ],
      "frontPid": 2001,
      "trusted": TRUSTED
    })";
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "not trusted");
        std::string text = editing;
        text.replace(text.find("TRUSTED"), 7, trusted ? "true" : "false");
        SimulatedMachine machine(test::machineFrom(text));
        const RoutineEdits edits = OpenNow::edits(machine.workspace(), machine.accessibility());
        const std::vector<std::string> expected =
            trusted ? std::vector<std::string>{"app:org.xfce.mousepad", "document:/home/sam/My notes.txt",
                                               "document:/home/sam/plan.txt", "app:org.gnome.Calculator"}
                    : std::vector<std::string>{"app:org.xfce.mousepad", "app:org.gnome.Calculator"};
        EXPECT_EQ(ids(edits.added), expected);
    }
}

// A SimulatedMachine built with no desktop runs nothing, so edits() equals a default RoutineEdits.
TEST(OpenNow, ABareMachineGivesEmptyEdits) {
    SimulatedMachine machine;
    EXPECT_EQ(OpenNow::edits(machine.workspace(), machine.accessibility()), RoutineEdits());
}

// placement() on busyDesktop with pid 2002 in front. For the app started twice it takes pid 2008's
// frame, not 2009's, which edits() puts in the layout. A hidden app still gets its frame. A
// dialog-only app, an app not running, or a machine without trust gives nothing.
TEST(OpenNow, PlacementOfOneAppIsItsFirstStartsFrontWindow) {
    const struct {
        const char* name;
        const char* bundleID;
        bool trusted;
        std::optional<WindowPayload::Frame> frame;
    } cases[] = {
        {"truncated toward zero", "org.mozilla.firefox", true, WindowPayload::Frame{100, -20, 1280, 775}},
        {"the first start only", "org.libreoffice.LibreOffice", true, WindowPayload::Frame{10, 20, 30, 40}},
        {"a hidden app still has its place", "org.gnome.Calculator", true, WindowPayload::Frame{5, 5, 300, 400}},
        {"only a dialog open", "org.gnome.TextEditor", true, std::nullopt},
        {"not running", "org.gnome.Maps", true, std::nullopt},
        {"without trust", "org.mozilla.firefox", false, std::nullopt},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        SimulatedMachine machine(test::machineFrom(desktop(2002, one.trusted)));
        const auto placement = OpenNow::placement(one.bundleID, machine.workspace(), machine.accessibility());
        if (one.frame) {
            ASSERT_TRUE(placement.has_value());
            EXPECT_EQ(*placement, RoutineEdits::Placement::frame(*one.frame));
        } else {
            EXPECT_FALSE(placement.has_value());
        }
    }
}

// Moving pid 2002's only window to x = infinity makes its frame unplaceable. The app then loses
// its layout entry and placement() gives nothing, yet it stays first among the additions because
// it is in front.
TEST(OpenNow, AWindowMovedOutOfRangeIsLeftUnplaced) {
    SimulatedMachine machine(test::machineFrom(desktop(2002, true)));
    machine.moveWindow({2002, 3}, std::numeric_limits<double>::infinity(), 0);
    const RoutineEdits edits = OpenNow::edits(machine.workspace(), machine.accessibility());
    EXPECT_EQ(edits.layout.count("org.mozilla.firefox"), 0u);
    EXPECT_EQ(ids(edits.added).front(), "app:org.mozilla.firefox");
    EXPECT_FALSE(OpenNow::placement("org.mozilla.firefox", machine.workspace(), machine.accessibility()));
}

TEST(OpenNow, FramePlacementTruncatesOrGivesNothing) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    // Each coordinate is truncated toward zero into int64, and nothing is given when a value is
    // NaN, infinite or out of int64 range. For {100, 100, -40.5, -10}, x becomes 100 - 40.5 =
    // 59.5, so 59 with width 40, and y becomes 90 with height 10. -2^63 is exactly representable
    // and gives the lowest int64, while 2^63 and a 1e19 width lie past the maximum. inf plus -inf
    // gives NaN, so nothing.
    const struct {
        Rect frame;
        std::optional<WindowPayload::Frame> placed;
    } cases[] = {
        {{100.7, -20.3, 640.99, 480.5}, WindowPayload::Frame{100, -20, 640, 480}},
        {{-0.9, 0.9, 1, 1}, WindowPayload::Frame{0, 0, 1, 1}},
        // A negative extent moves the origin to the other edge first.
        {{100, 100, -40.5, -10}, WindowPayload::Frame{59, 90, 40, 10}},
        {{-9223372036854775808.0, 0, 0, 0}, WindowPayload::Frame{lowest, 0, 0, 0}},
        {{9223372036854775808.0, 0, 10, 10}, std::nullopt},
        {{0, -1e30, 10, 10}, std::nullopt},
        {{0, 0, 1e19, 10}, std::nullopt},
        {{nan, 0, 10, 10}, std::nullopt},
        {{0, 0, 10, inf}, std::nullopt},
        {{inf, 0, -inf, 10}, std::nullopt},
    };
    // The cases carry no names, so the trace prints the rectangle to tell a failing one apart.
    for (const auto& one : cases) {
        SCOPED_TRACE(testing::Message() << one.frame.x << ' ' << one.frame.y << ' ' << one.frame.width << ' '
                                        << one.frame.height);
        const auto placement = OpenNow::framePlacement(one.frame);
        if (one.placed) {
            ASSERT_TRUE(placement.has_value());
            EXPECT_EQ(*placement, RoutineEdits::Placement::frame(*one.placed));
        } else {
            EXPECT_FALSE(placement.has_value());
        }
    }
}

} // namespace
} // namespace ostrel
