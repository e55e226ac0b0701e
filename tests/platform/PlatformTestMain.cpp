// The platform tests' main: SIGPIPE ignored as the executables have it (a test that loses its X
// server or bus must see the write fail, not die), a QCoreApplication for the desktop back ends'
// bus thread (its own loop never runs), then every test.

#include "platform/BrokenPipes.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ostrel::ignoreBrokenPipes();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
