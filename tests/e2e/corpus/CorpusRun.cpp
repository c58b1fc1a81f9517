/*
 * Drives one corpus page through the real program and records what happened in a CorpusOutcome.
 * runCorpusPage records message boxes, builds a CurlDownloadEngine, TaskList and MainWindow in a
 * temporary folder and opens a NewTaskWindow on them. It waits for the hidden browser, types the
 * page address and file name, and clicks. It then waits for a task or a message and, after a task,
 * for its download to end. Finally it snapshots each task through taskAtEnd and mediaFacts, lists
 * the download folder, tears the windows down, and takes the server's log lines written since the
 * run began.
 */
#include "CorpusRun.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <functional>
#include <memory>

#include "CorpusServer.h"
#include "engine/CurlDownloadEngine.h"
#include "platform/browser/HiddenBrowser.h"
#include "platform/gui/Dialogs.h"
#include "support/EventLoopWait.h"
#include "support/FfmpegTools.h"
#include "support/QtTempFolder.h"
#include "tasks/TaskList.h"
#include "text/GbkCodec.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TaskTableView.h"
#include "ui/newtask/NewTaskWindow.h"

namespace fl::test {
namespace {

constexpr int32_t kReceiveBufferSize = 20480;  // as start-up configures the engine

std::string gbk(const QString& text) { return utf8ToGbk(text.toUtf8().toStdString()); }
QString fromGbk(const std::string& text) { return QString::fromUtf8(gbkToUtf8(text)); }
QString fromGbk(const std::optional<std::string>& text) {
    // An empty optional gives an empty QString.
    return text ? fromGbk(*text) : QString();
}

// A file that cannot be opened gives an empty hash, which TaskAtEnd reads as "no renamed file".
QString sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The request line of every row the window still holds.
QStringList capturedRequestLines(const NewTaskWindow& window) {
    // Finds the capture table by object name and keeps the text of column 2 up to its first CRLF.
    // It returns an empty list when the table is gone.
    QStringList lines;
    const auto* list = window.findChild<QTableWidget*>(QStringLiteral("超级列表框1"));
    if (!list) return lines;
    for (int row = 0; row < list->rowCount(); ++row) {
        const QTableWidgetItem* item = list->item(row, 2);
        if (item) lines.append(item->text().section(QStringLiteral("\r\n"), 0, 0));
    }
    return lines;
}

TaskAtEnd taskAtEnd(const DownloadTask& task) {
    // savePath and fileName are joined with no separator, so the download folder is given with a
    // trailing '/'.
    const QString finalPath = fromGbk(task.savePath + task.fileName);
    const bool renamed = QFile::exists(finalPath);
    return {.address = fromGbk(task.url),
            .fileName = fromGbk(task.fileName),
            .state = task.state,
            .finalSha256 = sha256Of(finalPath),
            .media = renamed ? mediaFacts(finalPath) : MediaFacts{},
            .partLeft = QFile::exists(finalPath + QStringLiteral(".tmp"))};
}

}  // namespace

// An empty duration from the probe counts as 0 seconds.
MediaFacts mediaFacts(const QString& path) {
    const std::filesystem::path file(path.toStdString());
    const std::string duration = probe(file, "format=duration");
    return {.codecs = probe(file, "stream=codec_name"),
            .durationS = duration.empty() ? 0 : std::stod(duration),
            .videoFrames = frameHashes(file, "-map 0:v")};
}

CorpusOutcome runCorpusPage(CorpusServer& server, const QString& pageAddress,
                            const QString& fileName, const CorpusTimings& timings) {
    CorpusOutcome out;
    QElapsedTimer total;
    total.start();
    setMessageBoxHandler([&out](QWidget*, const QString& text, const QString& title, int) {
        out.messages.push_back({text, title});
        return 1;
    });
    TempFolder runDir;
    const QString folder = qtFilePath(runDir, QStringLiteral("downloads")) + u'/';
    QDir().mkpath(folder);
    // The mark is taken first, so served holds only requests made during this run.
    const int logMark = server.logMark();
    {
        // As start-up builds them: the engine, the task list, the main window.
        CurlDownloadEngine engine(qtFilePath(runDir, QStringLiteral("identity")).toStdString());
        engine.setNetworkOptions(kReceiveBufferSize, 0, 0);
        TaskList tasks(engine);
        auto mainWindow = std::make_unique<MainWindow>(engine, tasks);
        mainWindow->setCompletionSoundPlayer([] {});
        mainWindow->setDownloadFolder(gbk(folder));
        mainWindow->show();

        TaskCreationTarget target{mainWindow->taskList(), mainWindow->listView(),
                                  mainWindow->engineEventCallback()};
        // The new-task window writes into the main window's list, view and event callback, so its
        // tasks appear in tasks.
        auto window = std::make_unique<NewTaskWindow>(target, mainWindow->downloadFolder(),
                                                      gbk(qtPath(runDir)), mainWindow.get());
        // A download that fails at once may tell so before the wait below begins.
        size_t messagesAtTask = 0;
        // Every taskCreated is counted, but only the first is recorded. Tasks are numbered from 1,
        // so at(length()) is the newest. messagesAtTask lets the download wait below end only on
        // messages shown after the task.
        QObject::connect(window.get(), &NewTaskWindow::taskCreated, [&] {
            if (++out.tasksCreated > 1 || tasks.length() == 0) return;
            messagesAtTask = out.messages.size();
            const DownloadTask& task = tasks.at(tasks.length());
            out.address = fromGbk(task.url);
            out.referer = fromGbk(task.engineParams.referer);
            out.cookie = fromGbk(task.engineParams.cookie);
            out.userAgent = fromGbk(task.engineParams.userAgent);
        });
        window->show();
        // A person takes longer to type the address than the browser takes to start.
        waitUntil([&] { return window->browser().isReady(); }, timings.browserReadyMs);
        window->findChild<QLineEdit*>(QStringLiteral("编辑框_下载地址"))->setText(pageAddress);
        window->findChild<QLineEdit*>(QStringLiteral("编辑框_文件名称"))->setText(fileName);

        QElapsedTimer clock;
        clock.start();
        window->findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
        // clickToOutcomeMs stays -1 when neither a task nor a message comes in time.
        if (waitUntil([&] { return out.tasksCreated > 0 || !out.messages.empty(); },
                      timings.outcomeMs))
            out.clickToOutcomeMs = clock.elapsed();
        out.captured = capturedRequestLines(*window);

        if (out.tasksCreated > 0) {
            // The wait ends when the list empties, a new message appears, or task 1 is finished
            // and its renamed file exists.
            waitUntil(
                [&] {
                    if (tasks.length() == 0 || out.messages.size() > messagesAtTask) return true;
                    const DownloadTask& task = tasks.at(1);
                    return task.state == kStateFinished &&
                           QFile::exists(fromGbk(task.savePath + task.fileName));
                },
                timings.downloadMs);
        }
        // A late task or message still counts.
        settle(timings.settleMs);
        for (int i = 1; i <= tasks.length(); ++i) out.tasks.push_back(taskAtEnd(tasks.at(i)));
        out.filesLeft = QDir(folder).entryList(QDir::Files | QDir::Hidden);

        // The new-task window goes before its parent main window. The engine, declared first in
        // this scope, is destroyed last.
        window.reset();
        // The window stops what still runs; the tasks go before the engine.
        mainWindow.reset();
    }
    // The log is read after the scope, so requests made while tearing down are included.
    out.served = server.logSince(logMark);
    setMessageBoxHandler({});
    out.totalMs = total.elapsed();
    return out;
}

}  // namespace fl::test
