/*
 * Both overloads of addDownloadTask go through appendTask. The plain overload passes no headers.
 * The sniffed overload passes its headers with zero speed limit, zero connections and no FTP
 * credentials. appendTask fills a fresh TaskList entry as a downloading task with no elapsed time
 * or resume data, applies the new-task settings, copies the headers that are present, adds the row
 * and then starts the engine.
 */
#include "ui/newtask/TaskCreation.h"

namespace fl {
namespace {

void appendTask(TaskCreationTarget& target, const std::string& url, const std::string& folder,
                const std::string& fileName, int32_t speedLimit, int32_t connectionCount,
                const std::string& ftpUser, const std::string& ftpPassword,
                const VideoRequestHeaders& headers) {
    TaskList& list = target.tasks;
    // append returns a reference to the new entry, and the fields below are written into the list
    // in place.
    DownloadTask& task = list.append();
    task.url = url;
    task.state = kStateDownloading;
    task.savePath = folder;
    task.fileName = fileName;
    task.elapsedSeconds = 0;
    task.resumeData.clear();
    applyNewTaskSettings(task, target.onEngineEvent, speedLimit, connectionCount, ftpUser,
                         ftpPassword);
    // The headers are copied after applyNewTaskSettings, so each present header is the value the
    // engine gets. An absent one leaves what the settings put there.
    if (headers.referer) task.engineParams.referer = headers.referer;
    if (headers.cookie) task.engineParams.cookie = headers.cookie;
    if (headers.userAgent) task.engineParams.userAgent = headers.userAgent;

    target.rows.appendCreatedRow(task);
    list.engine().addTask(*task.engineTask, task.engineParams);
}

}  // namespace

void addDownloadTask(TaskCreationTarget& target, const std::string& url, const std::string& folder,
                     const std::string& fileName, int32_t speedLimit, int32_t connectionCount,
                     const std::string& ftpUser, const std::string& ftpPassword) {
    appendTask(target, url, folder, fileName, speedLimit, connectionCount, ftpUser, ftpPassword,
               {});
}

void addDownloadTask(TaskCreationTarget& target, const std::string& url, const std::string& folder,
                     const std::string& fileName, const VideoRequestHeaders& headers) {
    appendTask(target, url, folder, fileName, 0, 0, {}, {}, headers);
}

}  // namespace fl
