#pragma once

// The version check behind MainWindow's "检查新版本" button: fetch the version file from the
// project's site, compare it with this release's version text and tell the user.
// Thread: GUI thread; the fetch blocks it.

#include <string>

#include "text/Text.h"

class QWidget;

namespace fl {

enum class VersionCheckOutcome { UpToDate, NewVersion, Failed };

// The status code of the last status line ("HTTP/1.1 200 OK") in a raw header block, 0 when
// the block holds none (nothing was received).
int httpStatusOf(const std::string& rawHeaders);

// No response or a status other than 200 is a failure. Otherwise the body up to its first zero
// byte is compared with the version text exactly: equal is up to date, anything else (a line
// break, a byte-order mark, "2.0.1") a newer version.
VersionCheckOutcome judgeVersionResponse(const Bytes& body, const std::string& rawHeaders);

// Shows the please-wait window over mainWindow, fetches the version file, reports the outcome
// in a message box over mainWindow and, for a newer version, opens the project page once the
// box is closed. The please-wait window is destroyed last.
void checkForNewVersion(QWidget* mainWindow);

}  // namespace fl
