#pragma once

// The main() of a window test binary that may start the hidden browser: a network namespace
// of its own (only loopback) before any thread exists, the offscreen platform, private user
// folders, the capture provider installed there, then every test.
//
// The binary's name must contain the program's executable name: the capture reports the name
// of this very executable as the caller, and the window keeps only the sends whose caller
// name contains it, as it does in the real program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <string>

#include "NetworkIsolation.h"
#include "platform/capture/ProviderInstaller.h"

namespace fl::test {

// alarmSeconds bounds the whole binary, should a bounded wait still hang.
inline int runIsolatedWindowTests(int argc, char** argv, unsigned alarmSeconds) {
    // Before any thread exists: the namespace belongs to the calling thread.
    std::string error;
    const bool isolated = isolateNetwork(&error);
    recordNetworkIsolation(isolated, error);
    alarm(alarmSeconds);
    qputenv("QT_QPA_PLATFORM", "offscreen");

    // User folders of its own: the browser profile, the capture provider's registration.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("TMPDIR", home.path().toUtf8());
    const ProviderInstaller installer;
    installer.install(installer.writeCarriedModuleToTemp());

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace fl::test
