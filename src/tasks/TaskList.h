#pragma once

// The ordered list of all download tasks. Position i (1-based) is always shown in row i - 1
// of the main window's task list view; every change to the list changes the rows the same way.
//
// Thread: owned by the GUI thread. Engine threads never touch it.

#include <memory>
#include <vector>

#include "tasks/DownloadEngine.h"
#include "tasks/DownloadTask.h"

namespace fl {

using DownloadTaskPtr = std::unique_ptr<DownloadTask>;

class TaskList {
  public:
    explicit TaskList(DownloadEngine& engine) : m_engine(engine) {}
    ~TaskList();  // releases every task with freeDownloadTask
    TaskList(const TaskList&) = delete;
    TaskList& operator=(const TaskList&) = delete;

    DownloadEngine& engine() const { return m_engine; }
    int length() const { return static_cast<int>(m_tasks.size()); }
    // 1-based; the caller checks 1 <= i <= length().
    DownloadTask& at(int i) const { return *m_tasks[static_cast<size_t>(i - 1)]; }
    // Appends a default task (see newDownloadTask); it is at(length()) from now on.
    DownloadTask& append();

    std::vector<DownloadTaskPtr>& tasks() { return m_tasks; }

  private:
    DownloadEngine& m_engine;
    std::vector<DownloadTaskPtr> m_tasks;
};

// Every integer 0, every text empty, a new idle engine object, default EngineParams.
DownloadTaskPtr newDownloadTask(DownloadEngine& engine);
// Releases the texts, the params, then destroys the engine object (stopping an active download
// without resume bytes), then the resume bytes and the record.
void freeDownloadTask(DownloadEngine& engine, DownloadTaskPtr task);
// Makes the list exactly n long (n >= 0): keeps the first min(m, n) tasks, frees the rest in
// ascending order, appends default tasks.
void resizeTaskList(TaskList& list, int n);
// Frees the task at 1-based position i and closes the gap; any other i changes nothing. The
// caller deletes row i - 1 itself.
void removeDownloadTask(TaskList& list, int i);

// Per-task settings before a task is handed to the engine.
// A task created from a new address: connectionCount/speedLimit/ftpUser/ftpPassword are taken
// only when not 0 / not empty.
void applyNewTaskSettings(DownloadTask& task, const EngineEventCallback& onEngineEvent,
                          int32_t speedLimit = 0, int32_t connectionCount = 0,
                          const std::string& ftpUser = {}, const std::string& ftpPassword = {});
// A task restored from the task-list file: five connections.
void applyRestoredTaskSettings(DownloadTask& task, const EngineEventCallback& onEngineEvent);

}  // namespace fl
