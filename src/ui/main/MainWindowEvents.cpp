// The download engine's events as the main window applies them. GUI thread only: the events
// arrive here through EngineEventRelay, while the engine thread that raised them waits, so
// getObjectInfo still answers the event's identity.

#include <QCheckBox>
#include <QString>

#include "platform/gui/Dialogs.h"
#include "profile/LocalFiles.h"
#include "ui/main/FailureNotice.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TaskTableView.h"

namespace fl {

int MainWindow::findTaskByEngineObject(int32_t identity) {
    for (int i = 1; i <= m_tasks.length(); ++i) {
        EngineTask* engineTask = m_tasks.at(i).engineTask.get();
        if (engineTask && m_engine.getObjectInfo(*engineTask) == identity) return i;
    }
    return 0;
}

void MainWindow::applyEngineEvent(const EngineEventRecord& record, EngineTaskPtr& release) {
    // An idle engine object answers -1; an event never carries that identity, but a stray one
    // must not match every idle task.
    const int d = record.identity == -1 ? 0 : findTaskByEngineObject(record.identity);
    if (m_saving) {
        // The rows are being written: a failed transfer keeps its task, and its end (whatever
        // its byte count) must not then make it Finished.
        if (record.event == ConnectionFailed) {
            m_failedWhileSaving.insert(record.identity);
            return;
        }
        if (record.event == TaskEnded) {
            m_endedWhileSaving.insert(record.identity);
            if (m_failedWhileSaving.contains(record.identity)) return;
        }
    }
    switch (record.event) {
        case SizeKnown:
            if (d != 0) applySizeKnown(d, record.value3, record.identity);
            break;
        case TaskEnded:
            if (d != 0 && m_tasks.at(d).fileSize == record.value3) applyTaskEnded(d, record.value3);
            break;
        case WritingContinued:
            if (d != 0) setTaskState(d, kStateDownloading);
            break;
        case ConnectionFailed:
            applyConnectionFailed(d, release);
            break;
        default:
            return;
    }
    tasksChanged();
}

void MainWindow::setTaskState(int d, int32_t state) {
    DownloadTask& task = m_tasks.at(d);
    task.state = state;
    m_list->writeTaskRow(d - 1, task, RowUpdate::StateChanged);
}

void MainWindow::applySizeKnown(int d, int32_t size, int32_t identity) {
    DownloadTask& task = m_tasks.at(d);
    // A resume is a new engine download: the task takes that download's identity.
    task.objectId = identity;
    task.fileSize = size;
    task.state = kStateDownloading;
    m_list->writeTaskRow(d - 1, task, RowUpdate::SizeKnown);
}

void MainWindow::applyTaskEnded(int d, int32_t) {
    DownloadTask& task = m_tasks.at(d);
    task.state = kStateFinished;
    task.progressText = "100%";
    m_list->writeTaskRow(d - 1, task, RowUpdate::Finished);
    if (m_soundCheck->isChecked() && m_playSound) m_playSound();
    const std::string finalPath = task.savePath + task.fileName;
    // Never over a file of that name: the data then stays in the ".tmp" file.
    renameFileNoReplace(finalPath + ".tmp", finalPath);
    refreshButtons();
}

void MainWindow::applyConnectionFailed(int d, EngineTaskPtr& release) {
    if (d >= 1 && d <= m_tasks.length()) {
        DownloadTask& task = m_tasks.at(d);
        // The engine still answers for the failed download during this call.
        const QString notice =
            task.engineTask
                ? failureNoticeText(m_engine.lastFailure(*task.engineTask), task.fileName)
                : QString();
        if (!notice.isEmpty()) {
            // Shown once the engine thread waiting for this event has been let go: a modal box
            // here would hold it (and every event behind it) until the user closes the box.
            QMetaObject::invokeMethod(
                this,
                [this, notice] {
                    showMessageBox(this, notice, failureNoticeTitle(), kMessageBoxInformation);
                },
                Qt::QueuedConnection);
        }
        // The engine object goes back to the engine thread that reported the failure and is
        // destroyed there, inside its own callback, once this has been applied.
        release = std::move(task.engineTask);
        removeDownloadTask(m_tasks, d);
        m_list->deleteRow(d - 1);
    }
    refreshButtons();
}

}  // namespace fl
