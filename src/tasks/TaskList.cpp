/*
 * Manages the lifetime of the task records a TaskList holds: every record is made by
 * newDownloadTask with its own engine object and released through freeDownloadTask, whether the
 * destructor, a shrink in resizeTaskList or removeDownloadTask lets it go. The apply functions
 * fill a task's engine params (download mode, address, partial file, event callback) before it
 * goes to the engine. New tasks take the caller's nonzero overrides; restored ones get five
 * connections and no speed limit.
 */
#include "tasks/TaskList.h"

#include <utility>

namespace fl {

TaskList::~TaskList() {
    // Each pointer is moved out, so the vector destroys only null slots afterwards.
    for (DownloadTaskPtr& task : m_tasks) freeDownloadTask(m_engine, std::move(task));
}

DownloadTask& TaskList::append() {
    m_tasks.push_back(newDownloadTask(m_engine));
    return *m_tasks.back();
}

DownloadTaskPtr newDownloadTask(DownloadEngine& engine) {
    auto task = std::make_unique<DownloadTask>();
    task->engineTask = engine.createTask();
    return task;
}

void freeDownloadTask(DownloadEngine& engine, DownloadTaskPtr task) {
    // A null pointer, such as an already moved-from slot, is ignored.
    if (!task) return;
    // Texts and params go first so that nothing of the record is reachable once the engine
    // object, the last link to a transfer, is gone.
    std::string().swap(task->url);
    std::string().swap(task->savePath);
    std::string().swap(task->fileName);
    std::string().swap(task->progressText);
    task->failure = EngineFailure();
    task->engineParams = EngineParams();
    if (task->engineTask) {
        engine.destroyTask(*task->engineTask);
        task->engineTask.reset();
    }
    Bytes().swap(task->resumeData);
    task.reset();
}

void resizeTaskList(TaskList& list, int n) {
    if (n < 0) return;
    std::vector<DownloadTaskPtr>& tasks = list.tasks();
    const size_t target = static_cast<size_t>(n);
    if (tasks.size() > target) {
        // Detach the tail first so the list is already n long while the tasks are freed.
        std::vector<DownloadTaskPtr> tail(std::make_move_iterator(tasks.begin() + n),
                                          std::make_move_iterator(tasks.end()));
        // The moved-from tail slots are null, so this resize destroys no task.
        tasks.resize(target);
        for (DownloadTaskPtr& task : tail) freeDownloadTask(list.engine(), std::move(task));
        return;
    }
    // Growing appends default tasks: a list of 3 with n = 5 gets fresh tasks at positions 4 and 5.
    tasks.reserve(target);
    while (tasks.size() < target) tasks.push_back(newDownloadTask(list.engine()));
}

void removeDownloadTask(TaskList& list, int i) {
    if (i < 1 || i > list.length()) return;
    std::vector<DownloadTaskPtr>& tasks = list.tasks();
    // The task leaves the vector before it is freed; i = 2 erases index 1.
    DownloadTaskPtr task = std::move(tasks[static_cast<size_t>(i - 1)]);
    tasks.erase(tasks.begin() + (i - 1));
    freeDownloadTask(list.engine(), std::move(task));
}

namespace {

void applyCommonSettings(DownloadTask& task, const EngineEventCallback& onEngineEvent) {
    EngineParams& params = task.engineParams;
    params.mode = kModeDownload;
    params.sourceUrl = task.url;
    // Built from the task's current savePath and fileName, so both must be set first: "/d/" and
    // "clip.mp4" give "/d/clip.mp4.tmp".
    params.localFile = partialFilePath(task);
    params.eventCallback = onEngineEvent;
}

}  // namespace

void applyNewTaskSettings(DownloadTask& task, const EngineEventCallback& onEngineEvent,
                          int32_t speedLimit, int32_t connectionCount, const std::string& ftpUser,
                          const std::string& ftpPassword) {
    applyCommonSettings(task, onEngineEvent);
    EngineParams& params = task.engineParams;
    // A zero or empty argument keeps the value already in params, which on a fresh task is the
    // EngineParams default.
    if (connectionCount != 0) params.connectionCount = connectionCount;
    if (speedLimit != 0) params.speedLimit = speedLimit;
    if (!ftpUser.empty()) params.ftpUser = ftpUser;
    if (!ftpPassword.empty()) params.ftpPassword = ftpPassword;
}

void applyRestoredTaskSettings(DownloadTask& task, const EngineEventCallback& onEngineEvent) {
    applyCommonSettings(task, onEngineEvent);
    task.engineParams.connectionCount = 5;
    task.engineParams.speedLimit = 0;
}

}  // namespace fl
