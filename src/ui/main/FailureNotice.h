#pragma once

// What the main window tells the user when a download ends because of what the server sent
// rather than because the transfer broke: the file it fetched is no video, or the stream it
// found is one the engine refuses (live, protected, too large), named by the engine's reason.
// Other failures are not shown in a box: the task stays in the list, Failed, and its row's
// tooltip tells why (failureReasonText).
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
// The tooltip of a Failed task's row: "下载失败：" and the engine's text, or a phrase for the
// kind when the engine gave none; "下载失败" alone when nothing is known (a Failed task restored
// after a restart).
QString failureReasonText(const EngineFailure& failure);

}  // namespace fl
