#pragma once

// Persistence of the task list between runs, and the settings file of the download folder.
//
// Files (all GBK profile files or raw bytes):
//   <configDir>/edown.ini        the task list; exists between runs only
//   <configDir>/<objectId>       one task's resume bytes; exists between runs only
//   <runDir>/config/Quillmoor.ini  section "DownloadPath", key "Path": the last chosen folder
//
// Thread: GUI thread only.

#include <string>

#include "tasks/TaskList.h"

namespace fl {

// The rows of the main window's task list view, as the restore fills them.
class TaskListView {
public:
    virtual ~TaskListView() = default;
    // Appends a row with no caption; returns its index.
    virtual int appendRow(int stateImage, int itemValue) = 0;
    virtual void setCellText(int row, int column, const std::string& gbkText) = 0;
};

// Where the store's files live. The default is "./config", relative to the current folder.
struct StorePaths {
    std::string configDir = "./config";
    std::string taskListFile() const { return configDir + "/edown.ini"; }
    std::string resumeFile(int32_t objectId) const {
        return configDir + "/" + std::to_string(objectId);
    }
};

// Stops every task whose state is not 1, 2 or 4 (taking its resume bytes), writes the list and
// the resume files. Writes nothing for an empty list. Returns true.
bool saveTaskList(TaskList& list, const StorePaths& paths = {});
// Replaces the list by the tasks of the task-list file, adds their rows, takes back and deletes
// the resume files, deletes the task-list file. Returns true.
bool loadTaskList(TaskList& list, TaskListView& view, const EngineEventCallback& onEngineEvent,
                  const StorePaths& paths = {});

// The settings file: <runDir>/config/Quillmoor.ini.
std::string settingsFilePath(const std::string& runDir);
// The saved folder, or nullopt-like empty when the file or key is missing; exists tells which.
bool settingsFileExists(const std::string& runDir);
std::string readDownloadFolder(const std::string& runDir);
void writeDownloadFolder(const std::string& runDir, const std::string& folder);

}  // namespace fl
