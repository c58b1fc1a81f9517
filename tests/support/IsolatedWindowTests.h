#pragma once

// The main() of a window test binary that may start the hidden browser: a network namespace
// of its own (only loopback) before any thread exists, the offscreen platform, private user
// folders, the capture provider installed there, then every test.
//
// The binary's name must contain the program's executable name: the capture reports the name
// of this very executable as the caller, and the window keeps only the sends whose caller
// name contains it, as it does in the real program.

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <string>

#include "NetworkIsolation.h"
#include "TempFolder.h"
#include "TestMain.h"
#include "platform/capture/ProviderInstaller.h"

namespace fl::test {

// limit bounds the whole binary, should a bounded wait still hang.
inline int runIsolatedWindowTests(int argc, char** argv, std::chrono::seconds limit) {
    // Before any thread exists: the namespace belongs to the calling thread.
    std::string error;
    const bool isolated = isolateNetwork(&error);
    recordNetworkIsolation(isolated, error);
    qputenv("QT_QPA_PLATFORM", "offscreen");

    // User folders of its own: the browser profile, the capture provider's registration.
    const TempFolder home;
    qputenv("HOME", home.path().c_str());
    qputenv("XDG_DATA_HOME", (home / "data").c_str());
    qputenv("XDG_CONFIG_HOME", (home / "config").c_str());
    qputenv("TMPDIR", home.path().c_str());
    const ProviderInstaller installer;
    installer.install(installer.writeCarriedModuleToTemp());

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return runAllTestsWithin(limit);
}

}  // namespace fl::test
