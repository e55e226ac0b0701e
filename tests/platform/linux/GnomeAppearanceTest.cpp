// The desktop's motion setting as GNOME keeps it, through GSettings' memory back end (never the
// user's dconf): off animations mean reduced motion, and a change is told to subscribers.

#include "platform/linux/GnomeAppearance.hpp"

#include "platform/sim/VirtualTime.hpp"
#include "support/WaitUntil.hpp"

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace ostrel {
namespace {

// Every GSettings of this process keeps its values in memory: set before the first one is made.
void keepSettingsInMemory() { setenv("GSETTINGS_BACKEND", "memory", 1); }

TEST(GnomeAppearanceTest, AnimationsTurnedOffAreReducedMotionAndTheChangeIsTold) {
    keepSettingsInMemory();
    GnomeAppearance appearance;
    ASSERT_TRUE(appearance.availability().available)
        << appearance.availability().reason << " (gsettings-desktop-schemas installs the schema)";
    EXPECT_FALSE(appearance.reduceMotion()) << "animations are on by default";

    VirtualTime time;
    Executor& main = time.makeExecutor("main");
    int told = 0;
    const Subscription subscription = appearance.subscribe(main, [&told](const AppearanceChange&) { ++told; });

    const std::unique_ptr<GSettings, decltype(&g_object_unref)> desktop(g_settings_new("org.gnome.desktop.interface"),
                                                                        &g_object_unref);
    g_settings_set_boolean(desktop.get(), "enable-animations", FALSE);
    // GSettings tells of the change from this thread's GLib context, as the GUI loop would turn it.
    EXPECT_TRUE(test::waitUntil([&] {
        g_main_context_iteration(nullptr, FALSE);
        time.settle();
        return told > 0;
    }));
    EXPECT_TRUE(appearance.reduceMotion());

    g_settings_set_boolean(desktop.get(), "enable-animations", TRUE);
    EXPECT_TRUE(test::waitUntil([&] {
        g_main_context_iteration(nullptr, FALSE);
        time.settle();
        return told > 1;
    }));
    EXPECT_FALSE(appearance.reduceMotion());
}

} // namespace
} // namespace ostrel
