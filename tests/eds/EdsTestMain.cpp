// The tests of the desktop's calendars: SIGPIPE ignored as the executables have it, a
// QCoreApplication for the platform's bus thread, and Evolution Data Server on a private bus made
// before the first test (tests skip, saying so, where it is not installed).

#include "EdsWorld.hpp"
#include "platform/BrokenPipes.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

// GIO's object manager client, made by EDS's source registry on a thread of the registry's own,
// can lose a few bytes per calendar source when the registry goes within a moment of being made
// (as in a test that reads once and ends). GLib is built without frame pointers, so the stacks are
// unwound in full for the suppression to see where they were made; the environment's own options
// still come first.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:e_dbus_object_manager_client_new_for_bus_sync\n"; }

int main(int argc, char** argv) {
    ostrel::ignoreBrokenPipes();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    if (ostrel::test::EdsWorld::installed()) {
        ::testing::AddGlobalTestEnvironment(new ostrel::test::EdsWorld);
    }
    return RUN_ALL_TESTS();
}
