#pragma once

// Persistence of the task list between runs, and the settings file of the download folder.
//
// Files (all GBK profile files or raw bytes):
//   <configDir>/edown.ini        the task list; between runs, and during a run as the
//                                TaskListKeeper keeps it (at most a few seconds old)
//   <configDir>/<objectId>       one task's resume bytes; kept as long as a task of the list
//                                needs them (see TaskListKeeper)
//   <configDir>/edown.unloaded.ini  a task list whose count left task sections unread (a
//                                hand edit); kept so those tasks are not lost, never read
//   <runDir>/config/Quillmoor.ini  section "DownloadPath", key "Path": the last chosen folder
//
// Thread: GUI thread only.

#include <functional>
#include <set>
#include <string>

#include "tasks/TaskList.h"

namespace fl {

// The main window's task list view as the restore and the new-task path fill it: one row per
// task, appended in the same step as the task. What a row shows of its task, and in which
// column, is the view's business; it reads it from the task's fields.
class TaskListView {
  public:
    virtual ~TaskListView() = default;
    // Appends the row of a task just restored from the task-list file (the list's last).
    virtual void appendRestoredRow(const DownloadTask& task) = 0;
    // Appends the row of a task just created from a new address (the list's last), before the
    // engine is asked to start it.
    virtual void appendCreatedRow(const DownloadTask& task) = 0;
};

// Where the store's files live. The default is "./config", relative to the current folder.
struct StorePaths {
    std::string configDir = "./config";
    std::string taskListFile() const { return configDir + "/edown.ini"; }
    // The k-th kept list: "edown.unloaded.ini", then "edown.unloaded.2.ini" and so on.
    std::string unloadedTaskListFile(int k = 1) const {
        return configDir + "/edown.unloaded" + (k > 1 ? "." + std::to_string(k) : "") + ".ini";
    }
    std::string resumeFile(int32_t objectId) const {
        return configDir + "/" + std::to_string(objectId);
    }
};

// A count in the task-list file is believed up to this many rows past its highest task
// section (the rows beyond the sections are empty tasks), and never beyond kMaxRestoredTasks:
// a hand-edited count cannot hang the start or exhaust memory.
constexpr int kSpareRestoredRows = 100;
constexpr int kMaxRestoredTasks = 100000;

// Creates the config folder when missing. Stops every task that is not Paused, Waiting, Failed
// or Finished (taking its resume bytes; a stopped transfer becomes Paused), removes the CR LF pairs
// from each url, writes the resume files (each in one atomic replace), then the task-list file in
// one atomic replace. The list file is written afresh: sections of an earlier file are not
// kept. An empty list writes nothing and removes the list file an earlier moment of the run
// wrote, so that its tasks do not come back. A list file that exists but cannot be read is
// never replaced or removed. Once the list is written, the control record (controlRecordPath)
// beside the file of each task with resume bytes is removed: those bytes replace it. False only
// when the task-list file could not be written.
// beforeWrite(i), when given, runs after task i's stop and before task i is written: the place
// to apply what the engine reported meanwhile (a transfer that ended on its own). It may
// change tasks but must not add or remove any.
bool saveTaskList(TaskList& list, const StorePaths& paths = {},
                  const std::function<void(int index)>& beforeWrite = {});

// The bytes saveTaskList would write to the task-list file for the list as it stands, without
// stopping anything (a running task is written with its state, 0).
std::string taskListBytes(const TaskList& list);

// What a task's section of the task-list file is written from: equal fields at the same
// position give the same section bytes, so a snapshot may keep the bytes of a task whose
// fields did not change.
struct TaskSectionFields {
    std::string url;
    int32_t objectId = 0;
    int32_t state = 0;
    std::string savePath;
    std::string fileName;
    int32_t fileSize = 0;
    int32_t doneSize = 0;
    std::string progressText;
    int32_t elapsedSeconds = 0;

    static TaskSectionFields of(const DownloadTask& task);
    bool describes(const DownloadTask& task) const;
};

// taskListBytes of a list of n tasks is taskSectionBytes(1, ...) ... taskSectionBytes(n, ...)
// of its tasks in order, followed by taskCountSectionBytes(n).
std::string taskSectionBytes(int position, const TaskSectionFields& fields);
std::string taskCountSectionBytes(int count);

// What a load found, for the keeper of the list during the run.
struct LoadReport {
    // The list file exists but could not be read: it is left for the user, and nothing may
    // replace it.
    bool listUnreadable = false;
    // The object ids whose resume files were taken back (and left on disk).
    std::set<int32_t> takenResumeFiles;
};

// Creates the config folder when missing. Replaces the list by the tasks of the task-list file
// (idle engine objects, restored per-task settings), appends each task's row through the view and
// takes back the non-empty resume files, each by the first task that names it. The files stay on
// disk: the keeper of the list replaces or removes them once a newer list is written, so a crash
// before then loses nothing. A task with an address that the file says is downloading (the program
// did not close cleanly) comes back Paused, with the bytes of its download's control record
// (controlRecordPath) when it has no resume file. A count above the task sections gives empty
// tasks, within the bounds above; a negative or missing count gives none. A task-list file that
// cannot be read is left in place; one with task sections beyond the rows loaded is renamed to
// unloadedTaskListFile(). A resume file that is missing, empty, a folder or unreadable gives
// empty resume bytes and is left in place. Returns true.
bool loadTaskList(TaskList& list, TaskListView& view, const EngineEventCallback& onEngineEvent,
                  const StorePaths& paths = {}, LoadReport* report = nullptr);

// The settings file: <runDir>/config/Quillmoor.ini.
std::string settingsFilePath(const std::string& runDir);
// True when the settings file is there (whether or not it holds the key).
bool settingsFileExists(const std::string& runDir);
// The saved folder; empty when the file or the key is missing.
std::string readDownloadFolder(const std::string& runDir);
// Remembers the folder. Like the profile functions it never creates the config folder: when
// that is missing nothing is written.
void writeDownloadFolder(const std::string& runDir, const std::string& folder);

}  // namespace fl
