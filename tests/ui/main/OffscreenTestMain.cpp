// Window tests run real widgets on the offscreen platform. The variable is set here as well
// as in CTest because test discovery runs this binary outside CTest's environment.

#include <gtest/gtest.h>

#include <QApplication>

#include "support/TestMain.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return fl::test::runAllTestsWithin(std::chrono::seconds(110));
}
