// Real widgets offscreen, under the C locale: what they show must not depend on the system's
// language. Both are set here as well as in CTest, because test discovery runs this binary
// outside CTest's environment.

#include <gtest/gtest.h>

#include <QApplication>

#include "support/TestMain.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LANG", "C");
    qputenv("LC_ALL", "C");
    qunsetenv("LANGUAGE");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return fl::test::runAllTestsWithin(std::chrono::seconds(55));
}
