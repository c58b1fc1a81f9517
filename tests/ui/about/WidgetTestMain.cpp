// Runs the window tests on the offscreen platform with a watchdog: test discovery starts this
// binary outside CTest's environment, and a stuck modal loop or socket must not hang CI.

#include <gtest/gtest.h>

#include <QApplication>

#include "support/TestMain.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return fl::test::runAllTestsWithin(std::chrono::seconds(50));
}
