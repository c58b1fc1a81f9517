#pragma once

#include <cstdint>
#include <string>

#include "tasks/DownloadEngine.h"
#include "tasks/EngineParams.h"

namespace fl {

// Task states; a row's state picture has the same number. Waiting is never assigned by the
// program: it only arrives from a hand-edited task-list file and is kept as read (a Waiting task
// cannot be started or paused). A task whose download failed is Failed: it keeps its place, its
// partial file and the resume bytes the engine could give, and starting it tries again.
enum TaskState : int32_t {
    kStateDownloading = 0,
    kStatePaused = 1,
    kStateWaiting = 2,  // clock face
    kStateFailed = 3,   // cross
    kStateFinished = 4,
};

// One download. Owned by TaskList; owns its texts, params, engine object and resume bytes.
struct DownloadTask {
    std::string url;
    int32_t objectId = 0;
    int32_t state = kStateDownloading;
    std::string savePath;  // ends in "/"
    std::string fileName;  // with extension
    int32_t fileSize = 0;
    int32_t doneSize = 0;
    std::string progressText;
    int32_t elapsedSeconds = 0;
    EngineParams engineParams;
    EngineTaskPtr engineTask;
    Bytes resumeData;
    // Why the latest download failed, for the row of a Failed task. Not kept in the task-list
    // file: a Failed task restored after a restart knows only that it failed.
    EngineFailure failure;
};

// The file a task's download writes until it is complete, under the name the task has now (a
// task takes the numbered name its download wrote under).
inline std::string partialFilePath(const DownloadTask& task) {
    return task.savePath + task.fileName + ".tmp";
}

}  // namespace fl
