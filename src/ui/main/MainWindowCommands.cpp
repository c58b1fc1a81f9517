// The task commands of the main window: start, pause, delete, open folder, double click.
// GUI thread. Engine events are applied between handlers (EngineEventRelay), so TaskList and
// the rows do not change under a command while it runs.

#include <QString>
#include <QTimer>

#include "platform/gui/PictureButton.h"
#include "platform/qtext/GbkText.h"
#include "platform/system/ShellOpen.h"
#include "profile/LocalFiles.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TaskTableView.h"

namespace fl {

int MainWindow::selectionToTaskIndex() {
    m_currentTaskIndex = m_list->currentSelection() + 1;
    return m_currentTaskIndex;
}

void MainWindow::refreshButtons() {
    const int index = selectionToTaskIndex();
    if (m_list->cellText(index - 1, kColumnName).isEmpty()) {
        m_startButton->setEnabled(false);
        m_pauseButton->setEnabled(false);
        m_deleteButton->setEnabled(false);
        m_folderButton->setEnabled(false);
        return;
    }
    // A row with a name always has its task; the check guards a list edited from outside.
    if (index >= 1 && index <= m_tasks.length()) {
        const int32_t state = m_tasks.at(index).state;
        if (state == kStateDownloading) {
            m_startButton->setEnabled(false);
            m_pauseButton->setEnabled(true);
        } else if (state == kStatePaused || state == kStateFailed) {
            m_startButton->setEnabled(true);
            m_pauseButton->setEnabled(false);
        } else if (state == kStateFinished) {
            m_startButton->setEnabled(false);
            m_pauseButton->setEnabled(false);
        }
    }
    m_deleteButton->setEnabled(true);
    m_folderButton->setEnabled(true);
}

void MainWindow::startSelectedTask() {
    const int index = selectionToTaskIndex();
    if (index < 1 || index > m_tasks.length()) return;
    DownloadTask& task = m_tasks.at(index);
    if (task.state != kStatePaused && task.state != kStateFailed) return;
    // The name the task has now: it may have taken the numbered name its engine wrote under.
    task.engineParams.localFile = partialFilePath(task);
    const bool resumed = !task.resumeData.empty() &&
                         m_engine.resumeTask(*task.engineTask, task.engineParams, task.resumeData);
    if (!resumed) {
        // No resume bytes (a download cut off by a crash before any record, or one that failed
        // before the engine could tell), or bytes the engine cannot read (damaged on disk): the
        // download starts from zero. An object still busy with a download is left alone.
        if (m_engine.getObjectInfo(*task.engineTask) != -1) return;
        // Once its size was known the task's name is its own download's file: the window takes
        // the numbered name the engine wrote under at that same event (adoptWrittenFile), and
        // the kept list has both together. That partial file, and its record, are replaced
        // rather than left beside a numbered copy. Without a size the download may never have
        // written a file: one under the name is left alone, and the engine writes under a
        // numbered name, which the task then takes.
        if (task.fileSize > 0) {
            deleteFile(task.engineParams.localFile);
            removeControlRecord(task.engineParams.localFile);
        }
        if (!m_engine.addTask(*task.engineTask, task.engineParams)) return;
    }
    task.state = kStateDownloading;
    task.failure = EngineFailure();
    m_list->writeTaskRow(index - 1, task, RowUpdate::Started);
    task.resumeData.clear();
    tasksChanged();
    refreshButtons();
}

void MainWindow::pauseSelectedTask() {
    const int index = selectionToTaskIndex();
    if (index < 1 || index > m_tasks.length()) return;
    DownloadTask& task = m_tasks.at(index);
    if (task.state != kStateDownloading) return;
    const int32_t identity = m_engine.getObjectInfo(*task.engineTask);
    if (!m_engine.stopTask(*task.engineTask, task.resumeData)) return;
    // The resume bytes go on in the file the stopped download wrote.
    adoptWrittenFile(index, identity);
    m_relay->forgetFileNumber(identity);
    task.state = kStatePaused;
    m_list->writeTaskRow(index - 1, task, RowUpdate::Paused);
    // The resume bytes reach the disk now, not at the close.
    tasksChanged();
    refreshButtons();
}

void MainWindow::deleteSelectedTask() {
    const int index = selectionToTaskIndex();
    m_timer->stop();
    removeDownloadTask(m_tasks, index);
    m_list->deleteRow(index - 1);
    tasksChanged();
    refreshButtons();
    m_timer->start(kRefreshPeriodMs);
}

void MainWindow::openSelectedFolder() {
    const int index = selectionToTaskIndex();
    if (index < 1 || index > m_tasks.length()) return;
    shellOpen(fromGbk(m_tasks.at(index).savePath));
}

void MainWindow::doubleClickList() {
    const int index = selectionToTaskIndex();
    // A new task's row has no size until the engine reports it.
    if (m_list->cellText(index - 1, kColumnSize).isEmpty()) return;
    if (index < 1 || index > m_tasks.length()) return;
    const int32_t state = m_tasks.at(index).state;
    if (state == kStatePaused || state == kStateFailed) {
        startSelectedTask();
    } else if (state == kStateDownloading) {
        pauseSelectedTask();
    }
    if (index > m_tasks.length()) return;
    const DownloadTask& task = m_tasks.at(index);
    if (task.state == kStateFinished) shellOpen(fromGbk(task.savePath + task.fileName));
}

}  // namespace fl
