// The platform tests' main: a QCoreApplication for the desktop back ends' bus thread (its own loop
// never runs), then every test.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
