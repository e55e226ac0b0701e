// The platform tests' main: SIGPIPE ignored as the executables have it (a test that loses its X
// server or bus must see the write fail, not die), a QCoreApplication for the desktop back ends'
// bus thread (its own loop never runs), then every test. GSettings keep their values in memory
// for the whole process: the backend is chosen once, by the first GSettings made, and whichever
// test makes it (the platform's appearance role) must not tie the rest to a dconf of no bus.

#include "platform/BrokenPipes.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ostrel::ignoreBrokenPipes();
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
