// Which window of a process names its app: splashes never, the first naming window for good, and
// until then the first other window as a stand-in.

#include "platform/linux/ProcessIdentity.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Role = ProcessIdentity::Role;

IdentifiedApp installed(const char* id) { return {id, std::string(id) + " app", std::string("/apps/") + id + ".desktop"}; }
IdentifiedApp unknown(const char* wmClass) { return {std::nullopt, wmClass, "/usr/bin/program"}; }

TEST(ProcessIdentityTest, ASplashNeverNamesTheFirstNamingWindowDoesForGood) {
    struct Window {
        IdentifiedApp app;
        bool splash;
        bool changes; // add() answers that the process's app changed
    };
    struct Case {
        const char* what;
        std::vector<Window> windows;
        std::optional<IdentifiedApp> app;
        bool decided;
    };
    const std::vector<Case> cases = {
        {"only a splash", {{unknown("Soffice"), true, false}}, std::nullopt, false},
        {"a splash that names an app still names nothing",
         {{installed("startcenter"), true, false}, {installed("startcenter"), true, false}}, std::nullopt, false},
        {"splash then document",
         {{unknown("Soffice"), true, false}, {installed("writer"), false, true}, {installed("calc"), false, false}},
         installed("writer"), true},
        {"a stand-in, then the app",
         {{unknown("Launcher"), false, true}, {unknown("Other"), false, false}, {installed("plotlab"), false, true}},
         installed("plotlab"), true},
        {"a stand-in alone", {{unknown("Launcher"), false, true}, {unknown("Other"), false, false}}, unknown("Launcher"),
         false},
        {"the first window decides at once",
         {{installed("writer"), false, true}, {unknown("Soffice"), true, false}, {installed("calc"), false, false}},
         installed("writer"), true},
    };
    for (const Case& c : cases) {
        ProcessIdentity process;
        for (const Window& window : c.windows) {
            EXPECT_EQ(process.add(window.app, ProcessIdentity::roleOf(window.app, window.splash)), window.changes)
                << c.what << ": " << window.app.name;
        }
        EXPECT_EQ(process.app(), c.app) << c.what;
        EXPECT_EQ(process.decided(), c.decided) << c.what;
    }
    // The helper's app ids on Wayland: one no entry has stands in, and a later one that an entry
    // has replaces it; the same one decided later is no change.
    ProcessIdentity wayland;
    EXPECT_TRUE(wayland.add({"electron", "electron", ""}, Role::standsIn));
    EXPECT_FALSE(wayland.add({"electron", "electron", ""}, Role::standsIn));
    EXPECT_TRUE(wayland.add(installed("chat"), Role::decides));
    EXPECT_FALSE(wayland.add(installed("notes"), Role::decides));
    EXPECT_EQ(wayland.app(), installed("chat"));
    ProcessIdentity same;
    EXPECT_TRUE(same.add(installed("chat"), Role::standsIn));
    EXPECT_FALSE(same.add(installed("chat"), Role::decides)) << "decided, under the name it had";
    EXPECT_TRUE(same.decided());
}

} // namespace
} // namespace ostrel
