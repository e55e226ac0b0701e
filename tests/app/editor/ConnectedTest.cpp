/*
 * Tests the lists the editor offers of what is plugged into or running on the machine: displays,
 * audio devices and running apps. Each list is read from a simulated machine built from JSON
 * fixtures. The large fixture mixes entries that appear with entries that are dropped, so one test
 * pins down every filter. The other tests show that a machine with only built-in hardware and this
 * program yields three empty lists. They also show that the directory handler is dropped only when
 * the fixture names one.
 */
#include "app/editor/Connected.hpp"

#include "core/foundation/Json.hpp"
#include "platform/sim/SimulatedMachine.hpp"
#include "support/MachineText.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// A single fixture holding every case the filters decide. ownPid marks this program's own entry.
// defaultHandlers names the app that opens directories. The running-app list leaves both of these
// out.
const char* const plugged = R"({
  "ownPid": 1000,
  "apps": [
    {"pid": 1000, "bundleID": "org.ostrel.Ostrel", "name": "Ostrel"},
    {"pid": 2001, "bundleID": "org.gnome.Nautilus", "name": "Files"},
    {"pid": 2002, "bundleID": "org.mozilla.firefox", "name": "Firefox"},
    {"pid": 2003, "bundleID": "org.gnome.Calculator", "name": "Calculator", "hidden": true},
    {"pid": 2004, "bundleID": "org.gnome.Shell.Notifications", "name": "Alerts", "regular": false},
    {"pid": 2005, "bundleID": "org.keepassxc.keepassxc", "name": "KeePassXC"},
    {"pid": 2006, "name": "a.out"},
    {"pid": 2007, "bundleID": "org.example.second", "name": "calculator"},
    {"pid": 2008, "bundleID": "org.example.nameless"},
    {"pid": 2009, "bundleID": "org.example.same", "name": "Calculator"},
    {"pid": 2010, "bundleID": "org.mozilla.firefox", "name": "Firefox"}
  ],
  "defaultHandlers": {"inode/directory": "org.gnome.Nautilus"},
  "displays": [
    {"id": "eDP-1", "name": "Built-in", "builtIn": true, "number": 1, "uuid": "9A1C0F52-7E3B-4C1D-8F0A-2B6D5E4C3A21",
     "frame": {"x": 0, "y": 0, "width": 1280, "height": 800}},
    {"id": "HDMI-1", "name": "DELL U2720Q", "number": 2, "uuid": "0F2C1A55-1B2C-4D3E-8F40-5A6B7C8D9E0F",
     "frame": {"x": 1280, "y": 0, "width": 2560, "height": 1440}},
    {"id": "DP-1", "name": "No id", "uuid": "11111111-2222-3333-4444-555555555555",
     "frame": {"x": 0, "y": 800, "width": 800, "height": 600}},
    {"id": "DP-2", "name": "No uuid", "number": 4, "frame": {"x": 800, "y": 800, "width": 800, "height": 600}},
    {"id": "DP-3", "name": "Projector", "number": 5, "uuid": "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE",
     "frame": {"x": 0, "y": -600, "width": 800, "height": 600}}
  ],
  "audioDevices": [
    {"id": "speakers", "name": "Speakers", "transport": "builtIn"},
    {"id": "headset", "name": "USB Headset", "transport": "usb"},
    {"id": "mic", "name": "Microphone", "transport": "usb", "output": false},
    {"id": "loopback", "name": "Loopback", "transport": "virtual"},
    {"id": "both", "name": "Both", "transport": "aggregate"},
    {"id": "tv", "name": "TV", "transport": "hdmi"},
    {"id": "buds", "name": "Buds", "transport": "bluetooth"},
    {"id": "odd", "name": "Odd", "transport": "unknown"}
  ],
  "defaultOutput": "speakers"
})";

// The hidden Calculator stays in the app list. The app list drops this program's pid, the
// directory handler, the entry with regular set to false and the entry without a bundle id.
TEST(Connected, ListsOnlyWhatACueOrPutAwayCanName) {
    // test::machineFrom turns the JSON into a MachineState. The simulated machine serves that
    // state through displays(), audio() and workspace().
    SimulatedMachine machine(test::machineFrom(plugged));

    // Each display is given as its uuid and name, and only two are expected. The list leaves out
    // the built-in panel, DP-1, which has no number, and DP-2, which has no uuid.
    const std::vector<Connected::Display> displays = {
        {"0F2C1A55-1B2C-4D3E-8F40-5A6B7C8D9E0F", "DELL U2720Q"},
        {"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", "Projector"},
    };
    EXPECT_EQ(Connected::displays(machine.displays()), displays);

    // Each device is flattened to uid, name and transport in one string. This compares the order
    // and all three fields in a single check.
    std::vector<std::string> uids;
    for (const auto& device : Connected::audioDevices(machine.audio())) {
        uids.push_back(device.uid + " " + device.name + " " + device.transport);
    }
    // The absent devices are the built-in speakers, the input-only microphone (output false), and
    // the virtual and aggregate devices. The transport "unknown" comes back as "other".
    EXPECT_EQ(uids, (std::vector<std::string>{"headset USB Headset usb", "tv TV hdmi", "buds Buds bluetooth",
                                              "odd Odd other"}));

    // By name as plain text: upper case before lower case, equal names in the workspace's order,
    // an app without a name by its id; repeats stay.
    EXPECT_EQ(Connected::runningApps(machine.workspace()),
              (std::vector<std::string>{"org.gnome.Calculator", "org.example.same", "org.mozilla.firefox",
                                        "org.mozilla.firefox", "org.keepassxc.keepassxc", "org.example.second",
                                        "org.example.nameless"}));
}

// Both machines hold only entries that every list filters out: this program alone, or a built-in
// panel and built-in speakers. So all three lists must come back empty.
TEST(Connected, ABareMachineHasNothingConnected) {
    const struct {
        const char* name;
        MachineState state;
    } cases[] = {
        {"only this program", MachineState::withOwnApp()},
        {"a laptop's own panel and speakers", test::machineFrom(R"({
            "displays": [{"id": "eDP-1", "name": "Built-in", "builtIn": true, "number": 1,
                          "uuid": "9A1C0F52-7E3B-4C1D-8F0A-2B6D5E4C3A21",
                          "frame": {"x": 0, "y": 0, "width": 1280, "height": 800}}],
            "audioDevices": [{"id": "speakers", "name": "Speakers", "transport": "builtIn"}]})")},
    };
    for (const auto& one : cases) {
        // The checks below carry no messages of their own, so SCOPED_TRACE names the case in any
        // failure.
        SCOPED_TRACE(one.name);
        SimulatedMachine machine(one.state);
        EXPECT_TRUE(Connected::displays(machine.displays()).empty());
        EXPECT_TRUE(Connected::audioDevices(machine.audio()).empty());
        EXPECT_TRUE(Connected::runningApps(machine.workspace()).empty());
    }
}

// This fixture has no defaultHandlers entry, so the Files app is not recognised as the file
// manager and is listed. This program's own pid is still dropped.
TEST(Connected, WithoutAKnownFileManagerEveryRegularAppIsListed) {
    SimulatedMachine machine(test::machineFrom(R"({"ownPid": 1000, "apps": [
        {"pid": 1000, "bundleID": "org.ostrel.Ostrel"},
        {"pid": 2001, "bundleID": "org.gnome.Nautilus", "name": "Files"}]})"));
    EXPECT_EQ(Connected::runningApps(machine.workspace()), std::vector<std::string>{"org.gnome.Nautilus"});
}

} // namespace
} // namespace ostrel
