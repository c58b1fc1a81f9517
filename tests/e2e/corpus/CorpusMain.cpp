// The corpus runs the whole program over real pages: the hidden browser among them, so the
// binary moves into a network namespace of its own (only loopback) before anything else.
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
    // Each case has its own watchdog; this bounds a whole run of the table.
    alarm(3600);
    qputenv("QT_QPA_PLATFORM", "offscreen");

    // User folders of its own: the browser profile, the capture provider's registration.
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
