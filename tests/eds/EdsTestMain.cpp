// The tests of the desktop's calendars: SIGPIPE ignored as the executables have it, a
// QCoreApplication for the platform's bus thread, and Evolution Data Server on a private bus made
// before the first test (tests skip, saying so, where it is not installed).

#include "EdsWorld.hpp"
#include "platform/BrokenPipes.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ostrel::ignoreBrokenPipes();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    if (ostrel::test::EdsWorld::installed()) {
        ::testing::AddGlobalTestEnvironment(new ostrel::test::EdsWorld);
    }
    return RUN_ALL_TESTS();
}
