// The task-list file of any bytes:
//  - loading gives a defined list: never more rows than the bounds of TaskStore.h, one view
//    row per task in order, and the file left in place (or kept under another name when it
//    holds task sections that were not loaded), the resume file too;
//  - save after load after save is a fixed point: the list saved, loaded and saved again gives
//    the same task-list file, the same resume files and the same tasks.
//
// Input: the object number of one resume file and its bytes, then the task-list file.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "fakes/FakeDownloadEngine.h"
#include "profile/LocalFiles.h"
#include "profile/ProfileFile.h"
#include "support/TempFolder.h"
#include "tasks/TaskStore.h"

namespace {

using namespace fl;

class RecordingView : public TaskListView {
  public:
    void appendRestoredRow(const DownloadTask& task) override { rows.push_back(&task); }
    void appendCreatedRow(const DownloadTask& task) override { rows.push_back(&task); }
    std::vector<const DownloadTask*> rows;
};

// What the store keeps of a task.
struct Saved {
    std::string url;
    int32_t objectId;
    int32_t state;
    std::string savePath;
    std::string fileName;
    int32_t fileSize;
    int32_t doneSize;
    std::string progressText;
    int32_t elapsedSeconds;
    Bytes resumeData;
    bool operator==(const Saved&) const = default;
};

std::vector<Saved> savedTasks(const TaskList& list) {
    std::vector<Saved> out;
    for (int i = 1; i <= list.length(); ++i) {
        const DownloadTask& t = list.at(i);
        out.push_back({t.url, t.objectId, t.state, t.savePath, t.fileName, t.fileSize, t.doneSize,
                       t.progressText, t.elapsedSeconds, t.resumeData});
    }
    return out;
}

// Every file of the config folder and its bytes.
std::map<std::string, Bytes> folderContents(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files[entry.path().filename().string()] =
            readWholeFile(entry.path().string()).value_or("(unreadable)");
    }
    return files;
}

const std::string& scratchFolder() {
    static const test::TempFolder folder;
    static const std::string path = folder.path().string();
    return path;
}

int highestTaskSection(const std::string& bytes) {
    int highest = 0;
    for (const std::string& name : ProfileFile::parse("", bytes).sectionNames()) {
        if (name.empty() || name.size() > 10 || name[0] == '0' ||
            name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const long long n = std::stoll(name);
        if (n <= INT32_MAX) highest = std::max(highest, static_cast<int>(n));
    }
    return highest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fl::fuzz::FuzzInput in(data, size);
    const auto resumeObject = static_cast<int32_t>(in.u32() % 4096);
    const std::string resumeBytes = in.piece(32);
    const std::string listBytes = in.rest();

    const EngineEventCallback noEvents = [](int32_t, int32_t, int32_t, int32_t, int32_t) {
        return 0;
    };
    const StorePaths paths{scratchFolder() + "/config"};
    std::filesystem::remove_all(paths.configDir);
    FUZZ_CHECK(ensureFolder(paths.configDir));
    FUZZ_CHECK(writeWholeFile(paths.taskListFile(), listBytes));
    FUZZ_CHECK(writeWholeFile(paths.resumeFile(resumeObject), resumeBytes));

    FakeDownloadEngine engine;
    TaskList first(engine);
    RecordingView view;
    FUZZ_CHECK(loadTaskList(first, view, noEvents, paths));

    const int highest = highestTaskSection(listBytes);
    FUZZ_CHECK(first.length() <= kMaxRestoredTasks);
    FUZZ_CHECK(first.length() <= highest + kSpareRestoredRows);
    FUZZ_CHECK(view.rows.size() == static_cast<size_t>(first.length()));
    for (int i = 1; i <= first.length(); ++i) {
        const DownloadTask& task = first.at(i);
        FUZZ_CHECK(task.engineTask != nullptr);
        FUZZ_CHECK(view.rows[static_cast<size_t>(i - 1)] == &task);
    }
    FUZZ_CHECK(pathExists(paths.unloadedTaskListFile()) == (highest > first.length()));
    FUZZ_CHECK(pathExists(paths.taskListFile()) != pathExists(paths.unloadedTaskListFile()));
    FUZZ_CHECK(pathExists(paths.resumeFile(resumeObject)));
    std::filesystem::remove(paths.unloadedTaskListFile());

    FUZZ_CHECK(saveTaskList(first, paths));
    const std::map<std::string, Bytes> savedOnce = folderContents(paths.configDir);
    const std::vector<Saved> tasksOnce = savedTasks(first);

    TaskList second(engine);
    RecordingView secondView;
    FUZZ_CHECK(loadTaskList(second, secondView, noEvents, paths));
    FUZZ_CHECK(savedTasks(second) == tasksOnce);
    FUZZ_CHECK(saveTaskList(second, paths));
    FUZZ_CHECK(folderContents(paths.configDir) == savedOnce);
    return 0;
}
