// The once-a-second progress refresh (时钟1). GUI thread.

#include "text/Format.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TaskTableView.h"

namespace fl {

namespace {

// While bytes arrive the list on disk follows every few seconds: a crash then loses at most
// that much of the progress shown.
constexpr int kKeepEveryTicks = 3;

}  // namespace

void MainWindow::refreshProgress() {
    bool downloading = false;
    bool renamed = false;
    const int n = m_tasks.length();
    const TaskTableView::BatchedCellWrites batch(*m_list);
    for (int i = 1; i <= n && i <= m_tasks.length(); ++i) {
        DownloadTask& task = m_tasks.at(i);
        const int row = i - 1;
        // A failed download has handed over its resume bytes; its row keeps saying so.
        if (task.state == kStateFailed) {
            m_list->writeTaskRow(row, task, RowUpdate::NoBytesYet);
            continue;
        }
        EngineTask& engineTask = *task.engineTask;
        downloading = downloading || task.state == kStateDownloading;
        // A numbered name the engine took reaches the list on disk before its first control
        // record, so that a restart after a crash finds that record.
        if (task.state == kStateDownloading &&
            adoptWrittenFile(i, m_engine.getObjectInfo(engineTask)))
            renamed = true;
        task.doneSize = m_engine.getDoneLength(engineTask);
        if (task.doneSize == 0) {
            m_list->writeTaskRow(row, task, RowUpdate::NoBytesYet);
            continue;
        }
        // With the size not yet known the quotient is infinite, which formatFixed writes as 0.
        task.progressText =
            formatFixed(static_cast<double>(task.doneSize) * 100.0 / task.fileSize, 2) + "%";
        const int32_t speed = m_engine.getSpeed(engineTask);
        if (task.resumeData.empty()) ++task.elapsedSeconds;
        m_list->writeTaskRow(row, task, RowUpdate::Progress, speed);
    }
    if (renamed || (downloading && ++m_ticksSinceKept >= kKeepEveryTicks)) tasksChanged();
}

}  // namespace fl
