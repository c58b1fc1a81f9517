#pragma once

#include <cstdint>
#include <string>

#include "tasks/DownloadEngine.h"
#include "tasks/EngineParams.h"

namespace fl {

// Task states; a row's state picture has the same number. Waiting and Failed are never
// assigned by the program: they only arrive from a hand-edited task-list file and are kept as
// read (a Waiting or Failed task cannot be started or paused).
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
};

}  // namespace fl
