// The download engine's events as the main window applies them. GUI thread only: the events
// arrive here through EngineEventRelay, while the engine thread that raised them waits, so
// getObjectInfo still answers the event's identity.

#include <QCheckBox>
#include <QString>
#include <string>
#include <string_view>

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

void MainWindow::applyEngineEvent(const EngineEventRecord& record, EngineTaskPtr&) {
    // An idle engine object answers -1; an event never carries that identity, but a stray one
    // must not match every idle task.
    const int d = record.identity == -1 ? 0 : findTaskByEngineObject(record.identity);
    if (d != 0) adoptWrittenFile(d, record.identity);
    // The download's last events: its file's name is settled.
    if (record.event == TaskEnded || record.event == ConnectionFailed)
        m_relay->forgetFileNumber(record.identity);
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
    // A failed download whose stop was refused still delivers its end: the task stays Failed.
    if (d != 0 && m_tasks.at(d).state == kStateFailed) return;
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
            applyConnectionFailed(d);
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
    // The file the download wrote: the task took its name if the engine had to number it, so a
    // ".tmp" of an earlier run under the name first asked for is never taken for this one.
    // Never over a file of that name: the data then stays in the ".tmp" file.
    renameFileNoReplace(partialFilePath(task), task.savePath + task.fileName);
    refreshButtons();
}

void MainWindow::applyConnectionFailed(int d) {
    if (d >= 1 && d <= m_tasks.length()) {
        DownloadTask& task = m_tasks.at(d);
        // The engine still answers for the failed download during this call.
        const EngineFailure failure = m_engine.lastFailure(*task.engineTask);
        const QString notice = failureNoticeText(failure, task.fileName);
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
        // The task stays, Failed, with what its download wrote: the stop hands over the resume
        // bytes of the bytes on disk, so that a retry goes on from there (one that cannot is
        // started afresh by the engine). After the stop the object no longer answers the
        // download's identity, so the end still on its way finds no task.
        Bytes resume;
        if (m_engine.stopTask(*task.engineTask, resume)) task.resumeData = std::move(resume);
        task.state = kStateFailed;
        task.failure = failure;
        m_list->writeTaskRow(d - 1, task, RowUpdate::Failed);
    }
    refreshButtons();
}

bool MainWindow::adoptWrittenFile(int d, int32_t identity) {
    const int32_t k = identity == -1 ? 0 : m_relay->fileNumber(identity);
    if (k <= 0) return false;
    DownloadTask& task = m_tasks.at(d);
    // The download was started with engineParams.localFile, savePath + fileName + ".tmp"; the
    // numbered name keeps the folder and the ".tmp" ending.
    static constexpr std::string_view kTmp = ".tmp";
    const std::string written = numberedLocalFile(task.engineParams.localFile, k);
    if (!written.starts_with(task.savePath) ||
        written.size() < task.savePath.size() + kTmp.size() || !written.ends_with(kTmp)) {
        return false;
    }
    std::string name =
        written.substr(task.savePath.size(), written.size() - task.savePath.size() - kTmp.size());
    if (name == task.fileName) return false;
    task.fileName = std::move(name);
    m_list->writeTaskRow(d - 1, task, RowUpdate::Renamed);
    return true;
}

}  // namespace fl
