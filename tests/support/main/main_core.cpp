// GoogleTest entry point for the non-interface tests: a QCoreApplication so
// that sockets, timers and threads behave as in the program.
#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
