#pragma once

// The main window's creation handler: the checks and set-up that run before the window shows,
// and the answer to a second start's hand-over request.
// Thread: GUI thread.

#include <QString>
#include <cstdint>

#include "platform/system/SingleInstance.h"
#include "tasks/DownloadEngine.h"

namespace fl {

class MainWindow;

inline constexpr char16_t kInstanceName[] = u"Amber_Gale";
inline constexpr char16_t kRefusedText[] =
    u"本程序已经被破坏或者被修改名字，请重新下载或尝试更改文件名为'fernlatch'！";
inline constexpr char16_t kRefusedTitle[] = u"抱歉";

enum class StartOutcome {
    Run,         // first instance, window ready to show
    Refused,     // the executable name marker is missing
    HandedOver,  // another instance runs; it was asked to show its window
};

struct StartUpPaths {
    QString runDir;                                  // the folder of the executable
    QString configDir = QStringLiteral("./config");  // relative to the current folder
    QString handleFile() const { return configDir + QStringLiteral("/hwnd"); }
};

// In order: executable name marker, single instance (hand-over), engine options, download
// folder, task list restore, handle file. On Refused and HandedOver nothing after that step
// has run and the process is to end with exit code 0.
StartOutcome runCreationHandler(MainWindow& window, SingleInstance& instance,
                                DownloadEngine& engine, const StartUpPaths& paths);

// The handle a handle file holds: decimal digits after optional blanks; 0 for anything else.
uint64_t parseWindowHandle(const QByteArray& text);

// A hand-over request reached the first instance: the window with that handle is restored
// (from minimised too) and brought up. Other handles or commands do nothing. True when the
// window was shown.
bool answerShowRequest(MainWindow& window, uint64_t handle, int showCommand);

}  // namespace fl
