#include <gtest/gtest.h>

#include <QCoreApplication>

#include "NetworkIsolation.h"
#include "support/TestMain.h"

int main(int argc, char** argv) {
    // Before anything starts a thread: the namespace belongs to the calling thread.
    std::string error;
    bool isolated = fl::test::isolateNetwork(&error);
    fl::test::recordNetworkIsolation(isolated, error);
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // Every wait in these tests is bounded; this ends the binary should one still hang.
    return fl::test::runAllTestsWithin(std::chrono::seconds(240));
}
