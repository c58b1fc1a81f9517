// Window tests on the offscreen platform, in a network namespace of their own (some start the
// hidden browser), with the capture provider installed into a private data home.
//
// The binary's name contains the program's executable name: the capture reports the name of
// this very executable as the caller, and the window keeps only the sends whose caller name
// contains it, as it does in the real program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>

#include "NetworkIsolation.h"
#include "platform/capture/ProviderInstaller.h"

int main(int argc, char** argv) {
    // Before any thread exists: the namespace belongs to the calling thread.
    std::string error;
    const bool isolated = fl::test::isolateNetwork(&error);
    fl::test::recordNetworkIsolation(isolated, error);
    // Every wait below is bounded; this ends the binary should one still hang.
    alarm(240);
    qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    const fl::ProviderInstaller installer;
    installer.install(installer.writeCarriedModuleToTemp());

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
