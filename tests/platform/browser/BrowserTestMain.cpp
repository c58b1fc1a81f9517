#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>

#include "NetworkIsolation.h"

int main(int argc, char** argv) {
    // Before anything starts a thread: the namespace belongs to the calling thread.
    std::string error;
    bool isolated = fl::test::isolateNetwork(&error);
    fl::test::recordNetworkIsolation(isolated, error);
    // Every wait in these tests is bounded; this ends the binary should one still hang.
    alarm(240);
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
