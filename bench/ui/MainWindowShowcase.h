#pragma once

// A main window over the scriptable engine filled with tasks in every state a user sees: for
// the screenshot in docs/ and for the refresh benchmark.

#include <memory>
#include <string>

#include "fakes/FakeDownloadEngine.h"
#include "tasks/TaskList.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TaskTableView.h"

namespace fl::bench {

struct ShowcaseTask {
    std::string fileName;
    int32_t state;
    int32_t fileSize;
    int32_t doneLength;  // > 0: the engine object transfers
    int32_t speed;
    int32_t elapsedSeconds;
    std::string progressText;
};

// Appends a task and its row as the restore does, then scripts its engine object.
inline void addShowcaseTask(MainWindow& window, FakeDownloadEngine&, const ShowcaseTask& t) {
    TaskList& tasks = window.taskList();
    DownloadTask& task = tasks.append();
    task.fileName = t.fileName;
    task.savePath = "/home/user/Videos/";
    task.state = t.state;
    task.fileSize = t.fileSize;
    task.elapsedSeconds = t.elapsedSeconds;
    task.progressText = t.progressText;
    applyRestoredTaskSettings(task, window.engineEventCallback());
    FakeEngineTask& fake = FakeDownloadEngine::fakeOf(*task.engineTask);
    if (t.doneLength > 0) {
        fake.active = true;
        fake.identity = 9000 + tasks.length();
        fake.doneLength = t.doneLength;
        fake.speed = t.speed;
    }
    TaskTableView& view = window.listView();
    view.appendRestoredRow(task);
    // Speed and remaining time as a pause or a finish leaves them.
    const int row = tasks.length() - 1;
    if (t.state == kStatePaused) view.writeTaskRow(row, task, RowUpdate::Paused);
    if (t.state == kStateFinished) view.writeTaskRow(row, task, RowUpdate::Finished);
}

}  // namespace fl::bench
