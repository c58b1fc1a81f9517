// Offscreen (set here as well as in CTest, because test discovery runs this binary outside
// CTest's environment), with a runtime folder of its own for the single-instance lock.

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "support/TempFolder.h"
#include "support/TestMain.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const fl::test::TempFolder runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().c_str());
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return fl::test::runAllTestsWithin(std::chrono::seconds(55));
}
