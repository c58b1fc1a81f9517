#pragma once

// Turns a direct video address into a running download: the task is appended to TaskList,
// its row to the main window's list, and only then is the engine asked to start it, so every
// engine event finds both.
// Thread: GUI thread (the owner of TaskList and the rows).

#include <cstdint>
#include <optional>
#include <string>

#include "tasks/DownloadEngine.h"
#include "tasks/TaskList.h"
#include "tasks/TaskStore.h"

namespace fl {

// Where new tasks go: the main window implements these through its list, rows and handler.
struct TaskCreationTarget {
    TaskList& tasks;
    TaskListView& rows;
    EngineEventCallback onEngineEvent;
};

// The headers the page's player sent with its request for the video, as sent; a gated video
// answers only to them. An absent one leaves the engine's own default.
struct VideoRequestHeaders {
    std::optional<std::string> referer;
    std::optional<std::string> cookie;
    std::optional<std::string> userAgent;
};

// folder ends in "/", fileName carries its extension (GBK). The optional values count only
// when not 0 / not empty.
void addDownloadTask(TaskCreationTarget& target, const std::string& url, const std::string& folder,
                     const std::string& fileName, int32_t speedLimit = 0,
                     int32_t connectionCount = 0, const std::string& ftpUser = {},
                     const std::string& ftpPassword = {});
// The same for a sniffed address, with the request headers that go with it.
void addDownloadTask(TaskCreationTarget& target, const std::string& url, const std::string& folder,
                     const std::string& fileName, const VideoRequestHeaders& headers);

}  // namespace fl
