// Test entry: a watchdog so that a hung socket ends the run instead of stalling CI, and a
// QCoreApplication for the component's queued signals.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/TestMain.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return fl::test::runAllTestsWithin(std::chrono::seconds(120));
}
