// Test entry: a watchdog so that a hung socket ends the run instead of stalling CI, and a
// QCoreApplication for the component's queued signals.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    alarm(120);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
