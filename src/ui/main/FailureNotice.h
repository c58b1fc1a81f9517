#pragma once

// What the main window tells the user when a download ends because of what the server sent
// rather than because the transfer broke: the file it fetched is no video, or the video is a
// segmented stream the engine cannot save. Other failures are not shown (the task just goes).
// Thread: GUI thread (pure functions, no widget).

#include <QString>
#include <string>

#include "tasks/DownloadEngine.h"

namespace fl {

// The message for a failure of the download of gbkFileName; empty when the failure is not
// one to show.
QString failureNoticeText(const EngineFailure& failure, const std::string& gbkFileName);
// The title of that message box.
QString failureNoticeTitle();

}  // namespace fl
