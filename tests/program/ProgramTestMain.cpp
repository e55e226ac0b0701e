// The program tests' main: a QCoreApplication for the fake bus services that stand in for the
// desktop's (its own loop never runs), then every test.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
