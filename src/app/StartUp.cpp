#include "app/StartUp.h"

#include <QFile>

#include "app/TestHooks.h"
#include "platform/gui/Dialogs.h"
#include "platform/qtext/GbkText.h"
#include "profile/LocalFiles.h"
#include "tasks/TaskStore.h"
#include "ui/main/MainWindow.h"

namespace fl {
namespace {

constexpr int32_t kReceiveBufferSize = 20480;

std::string chooseDownloadFolder(const QString& runDir) {
    const std::string dir = toGbk(runDir);
    if (settingsFileExists(dir)) return readDownloadFolder(dir);
    return dir + "/";
}

// The run folder's paths are Qt's: the file system takes them as Qt encodes them.
OsPath osPathOf(const QString& path) { return OsPath{QFile::encodeName(path).toStdString()}; }

void writeHandleFile(const MainWindow& window, const StartUpPaths& paths) {
    // Without the folder the open fails and nothing is written.
    writeWholeFile(osPathOf(paths.handleFile()),
                   std::to_string(static_cast<unsigned long long>(window.winId())));
}

uint64_t readHandleFile(const StartUpPaths& paths) {
    const std::optional<Bytes> text = readWholeFile(osPathOf(paths.handleFile()));
    return text ? parseWindowHandle(QByteArray::fromStdString(*text)) : 0;
}

}  // namespace

uint64_t parseWindowHandle(const QByteArray& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    uint64_t value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
        any = true;
    }
    return any ? value : 0;
}

StartOutcome runCreationHandler(MainWindow& window, SingleInstance& instance,
                                DownloadEngine& engine, const StartUpPaths& paths) {
    if (!pathExists(osPathOf(paths.runDir + QStringLiteral("/fernlatch")))) {
        showMessageBox(&window, QString::fromUtf16(kRefusedText), QString::fromUtf16(kRefusedTitle),
                       kMessageBoxInformation);
        return StartOutcome::Refused;
    }
    // Taking the instance is one step, so two starts at the same moment cannot both win. A
    // marker that cannot be made at all (no writable runtime folder) does not keep the program
    // from running: only another instance holding it does.
    if (instance.exists() || (!instance.create() && instance.exists())) {
        const uint64_t handle = readHandleFile(paths);
        if (handle != 0) {
            SingleInstance::requestShowWindow(QString::fromUtf16(kInstanceName), handle,
                                              kShowNormal);
        }
        return StartOutcome::HandedOver;
    }
    engine.setNetworkOptions(kReceiveBufferSize, 0, 0);
    window.setDownloadFolder(chooseDownloadFolder(paths.runDir));
    StorePaths store;
    store.configDir = toGbk(paths.configDir);
    if (pathExists(store.taskListFile())) {
        window.loadTasks(store);
    } else {
        window.keepTasks(store);
    }
    writeHandleFile(window, paths);
    return StartOutcome::Run;
}

bool answerShowRequest(MainWindow& window, uint64_t handle, int showCommand) {
    if (showCommand != kShowNormal || handle != static_cast<uint64_t>(window.winId())) {
        testLog(QStringLiteral("ShowWindow %1 %2 ignored").arg(handle).arg(showCommand));
        return false;
    }
    window.setWindowState(window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    window.showNormal();
    window.raise();
    window.activateWindow();
    testLog(
        QStringLiteral("ShowWindow %1 %2 %3")
            .arg(handle)
            .arg(showCommand)
            .arg(window.isMinimized() ? QStringLiteral("minimized") : QStringLiteral("normal")));
    return true;
}

}  // namespace fl
