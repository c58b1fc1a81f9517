// Start-up tests run real widgets offscreen (set here as well as in CTest, because test
// discovery runs this binary outside CTest's environment) and keep the single-instance lock
// and socket in a runtime folder of their own.

#include <gtest/gtest.h>

#include <QApplication>

#include "support/TempFolder.h"
#include "support/TestMain.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const fl::test::TempFolder runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().c_str());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return fl::test::runAllTestsWithin(std::chrono::seconds(110));
}
