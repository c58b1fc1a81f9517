#include "tasks/TaskStore.h"

#include <algorithm>
#include <climits>

#include "profile/AtomicFile.h"
#include "profile/LocalFiles.h"
#include "profile/PrivateProfile.h"
#include "profile/ProfileFile.h"
#include "text/GbkLiteral.h"
#include "text/Text.h"

namespace fl {
namespace {

constexpr const char* kCountSection = "任务总数"_gbk;
constexpr const char* kCountKey = "列表总数"_gbk;
constexpr const char* kKeyUrl = "下载地址"_gbk;
constexpr const char* kKeyObjectId = "对象信息"_gbk;
constexpr const char* kKeyState = "下载状态"_gbk;
constexpr const char* kKeySavePath = "保存路径"_gbk;
constexpr const char* kKeyFileName = "文件名称"_gbk;
constexpr const char* kKeyFileSize = "文件大小"_gbk;
constexpr const char* kKeyDoneSize = "已下大小"_gbk;
constexpr const char* kKeyProgress = "下载进度"_gbk;
constexpr const char* kKeyElapsed = "已用时间"_gbk;

constexpr const char* kSettingsSection = "DownloadPath";
constexpr const char* kSettingsKey = "Path";

bool keepsItsResumeBytes(int32_t state) {
    return state == kStatePaused || state == kStateWaiting || state == kStateFailed ||
           state == kStateFinished;
}

// The task number a section name stands for: digits only, no sign, no leading zero; else 0.
int sectionNumber(const std::string& name) {
    if (name.empty() || name.size() > 10 || name[0] == '0') return 0;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    long long n = std::stoll(name);
    return n > INT_MAX ? 0 : static_cast<int>(n);
}

int highestTaskSection(const ProfileFile& file) {
    int highest = 0;
    for (const std::string& name : file.sectionNames())
        highest = std::max(highest, sectionNumber(name));
    return highest;
}

// Texts go in quoted where reading would strip their ends (a file name starting with a blank),
// so a restored task names the very same file. Task is a DownloadTask or the
// TaskSectionFields of one: the fields written here are the ones TaskSectionFields holds.
template <typename Task>
void writeTask(ProfileFile& file, const std::string& section, const Task& task) {
    file.setString(section, kKeyUrl, verbatimValue(task.url));
    file.setString(section, kKeyObjectId, std::to_string(task.objectId));
    file.setString(section, kKeyState, std::to_string(task.state));
    file.setString(section, kKeySavePath, verbatimValue(task.savePath));
    file.setString(section, kKeyFileName, verbatimValue(task.fileName));
    file.setString(section, kKeyFileSize, std::to_string(task.fileSize));
    file.setString(section, kKeyDoneSize, std::to_string(task.doneSize));
    file.setString(section, kKeyProgress, verbatimValue(task.progressText));
    file.setString(section, kKeyElapsed, std::to_string(task.elapsedSeconds));
}

void readTask(const ProfileFile& file, const std::string& section, DownloadTask& task) {
    task.url = file.getString(section, kKeyUrl);
    task.objectId = toInt32(file.getString(section, kKeyObjectId));
    task.state = toInt32(file.getString(section, kKeyState));
    task.savePath = file.getString(section, kKeySavePath);
    task.fileName = file.getString(section, kKeyFileName);
    task.fileSize = toInt32(file.getString(section, kKeyFileSize));
    task.doneSize = toInt32(file.getString(section, kKeyDoneSize));
    task.progressText = file.getString(section, kKeyProgress);
    task.elapsedSeconds = toInt32(file.getString(section, kKeyElapsed));
}

// Every task's section, then the count: the order a file made afresh by the profile
// functions has.
ProfileFile taskListFile(const TaskList& list, const std::string& path) {
    ProfileFile file(path);
    const int n = list.length();
    for (int i = 1; i <= n; ++i) writeTask(file, std::to_string(i), list.at(i));
    file.setString(kCountSection, kCountKey, std::to_string(n));
    return file;
}

// A list file that exists but cannot be read belongs to the user until it is fixed.
bool listFileIsUnreadable(const std::string& path) {
    return pathExists(path) && !ProfileFile::load(path).readable();
}

}  // namespace

std::string taskListBytes(const TaskList& list) {
    // The profile file drops CR and LF from values, so a url not yet cleaned by a save gives
    // the same bytes as a cleaned one.
    return taskListFile(list, {}).bytes();
}

TaskSectionFields TaskSectionFields::of(const DownloadTask& task) {
    return TaskSectionFields{
        .url = task.url,
        .objectId = task.objectId,
        .state = task.state,
        .savePath = task.savePath,
        .fileName = task.fileName,
        .fileSize = task.fileSize,
        .doneSize = task.doneSize,
        .progressText = task.progressText,
        .elapsedSeconds = task.elapsedSeconds,
    };
}

bool TaskSectionFields::describes(const DownloadTask& task) const {
    return url == task.url && objectId == task.objectId && state == task.state &&
           savePath == task.savePath && fileName == task.fileName && fileSize == task.fileSize &&
           doneSize == task.doneSize && progressText == task.progressText &&
           elapsedSeconds == task.elapsedSeconds;
}

// A fresh profile file is its sections one after the other, each a header line and its keys,
// so one section made alone has the bytes it has inside the whole file.
std::string taskSectionBytes(int position, const TaskSectionFields& fields) {
    ProfileFile file{std::string()};
    writeTask(file, std::to_string(position), fields);
    return file.bytes();
}

std::string taskCountSectionBytes(int count) {
    ProfileFile file{std::string()};
    file.setString(kCountSection, kCountKey, std::to_string(count));
    return file.bytes();
}

bool saveTaskList(TaskList& list, const StorePaths& paths,
                  const std::function<void(int index)>& beforeWrite) {
    ensureFolder(paths.configDir);
    const std::string listFile = paths.taskListFile();
    const int n = list.length();
    if (n == 0) {
        if (!listFileIsUnreadable(listFile)) deleteFile(listFile);
        return true;
    }

    for (int i = 1; i <= n; ++i) {
        DownloadTask& task = list.at(i);
        if (!keepsItsResumeBytes(task.state) && task.engineTask &&
            list.engine().stopTask(*task.engineTask, task.resumeData)) {
            task.state = kStatePaused;
        }
        if (beforeWrite) beforeWrite(i);
        task.url = replaceText(task.url, "\r\n", "");
        if (!task.resumeData.empty())
            replaceFileAtomically(paths.resumeFile(task.objectId), task.resumeData);
    }
    // The list reaches the disk after every resume file it names.
    if (listFileIsUnreadable(listFile)) return false;
    if (!taskListFile(list, listFile).commit()) return false;
    // A stop leaves its download's control record for a kill before the resume bytes are kept;
    // kept now, they replace it. The record is beside the file the task names now (a task takes
    // the numbered name its download wrote under; the name it was started with may be another
    // download's).
    for (int i = 1; i <= n; ++i) {
        const DownloadTask& task = list.at(i);
        if (!task.resumeData.empty() && !task.fileName.empty())
            removeControlRecord(partialFilePath(task));
    }
    return true;
}

bool loadTaskList(TaskList& list, TaskListView& view, const EngineEventCallback& onEngineEvent,
                  const StorePaths& paths, LoadReport* report) {
    ensureFolder(paths.configDir);
    resizeTaskList(list, 0);
    const std::string listFile = paths.taskListFile();
    // A save cut off by a kill leaves its temporary file (of the list, a resume file or the
    // settings); the file itself is whole.
    AtomicFile::removeLeftoversIn(paths.configDir);
    const ProfileFile file = ProfileFile::load(listFile);
    LoadReport found;
    found.listUnreadable = !file.readable();

    // A hand-edited count must not make thousands of millions of rows: a few empty rows past
    // the last task section are kept, and never more than kMaxRestoredTasks.
    const int count = toInt32(file.getString(kCountSection, kCountKey));
    const int highest = highestTaskSection(file);
    const int rows = static_cast<int>(std::max<int64_t>(
        0, std::min<int64_t>({count, int64_t{highest} + kSpareRestoredRows, kMaxRestoredTasks})));

    list.tasks().reserve(static_cast<size_t>(rows));
    for (int i = 1; i <= rows; ++i) {
        DownloadTask& task = list.append();
        const std::string section = std::to_string(i);
        readTask(file, section, task);
        // Only a crash leaves a task with an address downloading in the file (or a hand edit
        // without a state): its transfer is gone. An empty row stays as it was read.
        const bool cutOff = task.state == kStateDownloading && !task.url.empty();
        if (cutOff) task.state = kStatePaused;
        if (!found.takenResumeFiles.contains(task.objectId)) {
            const std::string resumeFile = paths.resumeFile(task.objectId);
            if (std::optional<Bytes> bytes = readWholeFile(resumeFile); bytes && !bytes->empty()) {
                task.resumeData = std::move(*bytes);
                found.takenResumeFiles.insert(task.objectId);
            }
        }
        applyRestoredTaskSettings(task, onEngineEvent);
        // A download cut off before any pause goes on from the record its engine kept beside
        // the file; the record stays until that download ends.
        if (cutOff && task.resumeData.empty()) {
            std::optional<Bytes> record =
                readWholeFile(controlRecordPath(task.engineParams.localFile));
            if (record) task.resumeData = std::move(*record);
        }
        view.appendRestoredRow(task);
    }

    // A file holding task sections that were not loaded (a count below them) is kept under
    // another name, so that the list written next does not drop those tasks.
    if (file.readable() && highest > rows) {
        // An earlier kept list is not replaced: the next free numbered name is taken.
        int k = 1;
        while (k < 1000 && pathExists(paths.unloadedTaskListFile(k))) ++k;
        renameFile(listFile, paths.unloadedTaskListFile(k));
    }
    if (report) *report = std::move(found);
    return true;
}

std::string settingsFilePath(const std::string& runDir) { return runDir + "/config/Quillmoor.ini"; }

bool settingsFileExists(const std::string& runDir) {
    return isRegularFile(settingsFilePath(runDir));
}

std::string readDownloadFolder(const std::string& runDir) {
    return getPrivateProfileString(kSettingsSection, kSettingsKey, "", settingsFilePath(runDir));
}

void writeDownloadFolder(const std::string& runDir, const std::string& folder) {
    writePrivateProfileString(kSettingsSection, kSettingsKey, folder, settingsFilePath(runDir));
}

}  // namespace fl
