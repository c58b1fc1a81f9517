// The list on disk during a run: what the keeper writes, in which order, and which resume
// files it removes. Real files in a temporary folder; the engine is a double.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "fakes/FakeDownloadEngine.h"
#include "profile/LocalFiles.h"
#include "support/TempFolder.h"
#include "tasks/TaskListKeeper.h"
#include "text/GbkLiteral.h"

namespace fl {
namespace {

using test::TempFolder;

const EngineEventCallback kNoEvents = [](int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; };

class NoRows : public TaskListView {
  public:
    void appendRestoredRow(const DownloadTask&) override {}
    void appendCreatedRow(const DownloadTask&) override {}
};

class TaskListKeeperTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(ensureFolder(m_paths.configDir)); }
    std::string file(const std::string& name) const { return m_paths.configDir + "/" + name; }
    // Writes the snapshot of the list, as the program takes it, and waits until it is on disk.
    void keep(TaskListKeeper& keeper, const TaskList& list) {
        const int before = keeper.writes();
        keeper.keep(list);
        for (int i = 0; i < 500 && keeper.writes() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(keeper.writes(), before);
    }

    TempFolder m_dir;
    StorePaths m_paths{m_dir / "config"};
    FakeDownloadEngine m_engine;
    NoRows m_rows;
};

// A task's resume file follows it through the run: taken back at the load, kept while the
// task downloads again (a better start after a crash than nothing), written at a pause and
// at a failure, gone once the task is finished. A resume file of another run is never
// touched.
TEST_F(TaskListKeeperTest, ResumeFilesFollowTheirTasks) {
    ASSERT_TRUE(writeWholeFile(file("5"), "R5"));
    ASSERT_TRUE(writeWholeFile(file("99"), "another run's bytes"));
    ASSERT_TRUE(
        writeWholeFile(file("edown.ini"),
                       "[1]\r\n对象信息=5\r\n下载状态=1\r\n[2]\r\n对象信息=6\r\n下载状态=4\r\n"_gbk
                       "[任务总数]\r\n列表总数=2\r\n"_gbk));
    TaskList list(m_engine);
    LoadReport report;
    loadTaskList(list, m_rows, kNoEvents, m_paths, &report);
    TaskListKeeper keeper(m_paths, report.takenResumeFiles);

    DownloadTask& task = list.at(1);
    task.state = kStateDownloading;  // resumed: the engine holds the bytes now
    task.resumeData.clear();
    keep(keeper, list);
    EXPECT_EQ(readWholeFile(file("edown.ini")), taskListBytes(list));
    EXPECT_EQ(readWholeFile(file("5")), Bytes("R5"));

    task.state = kStatePaused;  // paused: new bytes at once
    task.resumeData = "R5 later";
    keep(keeper, list);
    EXPECT_EQ(readWholeFile(file("5")), Bytes("R5 later"));

    task.state = kStateFailed;  // failed: the bytes its download handed over
    task.resumeData = "R5 failed";
    keep(keeper, list);
    EXPECT_EQ(readWholeFile(file("5")), Bytes("R5 failed"));
    const std::optional<Bytes> kept = readWholeFile(file("edown.ini"));
    ASSERT_TRUE(kept);
    EXPECT_NE(kept->find("下载状态=3"_gbk), std::string::npos);

    task.state = kStateFinished;
    task.resumeData.clear();
    keep(keeper, list);
    EXPECT_FALSE(pathExists(file("5")));
    EXPECT_EQ(readWholeFile(file("99")), Bytes("another run's bytes"));
    EXPECT_EQ(readWholeFile(file("edown.ini")), taskListBytes(list));
}

// The list on disk never names resume bytes that did not reach the disk: when a resume file
// cannot be written the list stays as it was.
TEST_F(TaskListKeeperTest, AListWaitsForItsResumeFiles) {
    TaskList list(m_engine);
    DownloadTask& task = list.append();
    task.objectId = 3;
    task.state = kStateFinished;
    TaskListKeeper keeper(m_paths, {});
    keep(keeper, list);
    const std::optional<Bytes> before = readWholeFile(file("edown.ini"));
    ASSERT_TRUE(before);

    ASSERT_TRUE(ensureFolder(file("4")));  // a folder where task 4's resume bytes would go
    DownloadTask& paused = list.append();
    paused.objectId = 4;
    paused.state = kStatePaused;
    paused.resumeData = "R4";
    keep(keeper, list);
    EXPECT_EQ(readWholeFile(file("edown.ini")), before);
}

// The close's save comes last; afterwards only this run's resume files that no task names
// are removed.
TEST_F(TaskListKeeperTest, TheCloseRemovesOnlyThisRunsUnneededFiles) {
    ASSERT_TRUE(writeWholeFile(file("1"), "R1"));
    ASSERT_TRUE(writeWholeFile(file("2"), "R2"));
    ASSERT_TRUE(writeWholeFile(file("77"), "another run's bytes"));
    ASSERT_TRUE(
        writeWholeFile(file("edown.ini"),
                       "[1]\r\n对象信息=1\r\n下载状态=1\r\n[2]\r\n对象信息=2\r\n下载状态=1\r\n"_gbk
                       "[任务总数]\r\n列表总数=2\r\n"_gbk));
    TaskList list(m_engine);
    LoadReport report;
    loadTaskList(list, m_rows, kNoEvents, m_paths, &report);
    TaskListKeeper keeper(m_paths, report.takenResumeFiles);
    removeDownloadTask(list, 2);
    keeper.submit(snapshotTaskList(list));
    keeper.stop();
    ASSERT_TRUE(saveTaskList(list, m_paths));
    keeper.removeUnneededResumeFiles(list);
    EXPECT_EQ(readWholeFile(file("1")), Bytes("R1"));
    EXPECT_FALSE(pathExists(file("2")));
    EXPECT_TRUE(pathExists(file("77")));
    keeper.submit(snapshotTaskList(list));  // after stop: nothing more is written
    EXPECT_EQ(keeper.writes(), 1);
}

// A run that starts without a list keeps one as soon as it has a task, and none once the
// last task is deleted, as the close would leave it.
TEST_F(TaskListKeeperTest, AnEmptyListIsNoFile) {
    TaskList list(m_engine);
    TaskListKeeper keeper(StorePaths{m_dir / "new-config"}, {});
    list.append().state = kStateFinished;
    keep(keeper, list);
    EXPECT_TRUE(isRegularFile(m_dir / "new-config/edown.ini"));
    removeDownloadTask(list, 1);
    keep(keeper, list);
    EXPECT_FALSE(pathExists(m_dir / "new-config/edown.ini"));
}

// A snapshot that keeps the sections of unchanged tasks gives the list file's bytes whatever
// changed since the one before: a field of any kind, the positions behind a deleted task, a
// task that now looks like the one before it, texts the file must quote or clean.
TEST_F(TaskListKeeperTest, ASnapshotKeepingUnchangedSectionsIsTheWholeList) {
    struct Step {
        const char* what;
        std::function<void(TaskList&)> change;
    };
    const std::vector<Step> steps = {
        {.what = "three tasks",
         .change =
             [](TaskList& list) {
                 for (int i = 1; i <= 3; ++i) {
                     DownloadTask& task = list.append();
                     task.url = "http://127.0.0.1/v" + std::to_string(i) + ".mp4";
                     task.objectId = i;
                     task.state = kStatePaused;
                     task.savePath = "/home/user/视频/"_gbk;
                     task.fileName = "第"_gbk + std::to_string(i) + "集.mp4"_gbk;
                     task.resumeData = "R" + std::to_string(i);
                 }
             }},
        {.what = "progress of the second",
         .change =
             [](TaskList& list) {
                 DownloadTask& task = list.at(2);
                 task.state = kStateDownloading;
                 task.fileSize = 5000;
                 task.doneSize = 2500;
                 task.progressText = "50.00%";
                 task.elapsedSeconds = 7;
                 task.resumeData.clear();
             }},
        {.what = "texts to quote and clean",
         .change =
             [](TaskList& list) {
                 list.at(3).fileName = " 第3集.mp4 "_gbk;
                 list.at(3).url = "http://127.0.0.1/a\r\nb.mp4";
                 list.at(1).savePath = "\"/quoted/\"";
             }},
        {.what = "the first deleted",
         .change = [](TaskList& list) { removeDownloadTask(list, 1); }},
        {.what = "a task like the one before it",
         .change =
             [](TaskList& list) {
                 DownloadTask& task = list.append();
                 const DownloadTask& before = list.at(list.length() - 1);
                 task.url = before.url;
                 task.objectId = before.objectId;
                 task.state = before.state;
                 task.savePath = before.savePath;
                 task.fileName = before.fileName;
             }},
        {.what = "only the object id", .change = [](TaskList& list) { list.at(2).objectId = 40; }},
        {.what = "nothing", .change = [](TaskList&) {}},
        {.what = "all deleted",
         .change =
             [](TaskList& list) {
                 while (list.length() > 0) removeDownloadTask(list, 1);
             }},
        {.what = "one again",
         .change = [](TaskList& list) { list.append().url = "http://127.0.0.1/again.mp4"; }},
    };
    TaskList list(m_engine);
    TaskListSnapshotter snapshotter;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(list);
        const TaskListSnapshot kept = snapshotter.take(list);
        EXPECT_EQ(kept.listBytes, list.length() > 0 ? taskListBytes(list) : std::string());
        const TaskListSnapshot fresh = snapshotTaskList(list);
        EXPECT_EQ(kept.resumeFiles, fresh.resumeFiles);
        EXPECT_EQ(kept.needed, fresh.needed);
    }
}

// A list file the load could not read stays for the user: the keeper writes nothing.
TEST_F(TaskListKeeperTest, AnUnreadableListIsNeverReplaced) {
    ASSERT_TRUE(ensureFolder(file("edown.ini")));
    TaskList list(m_engine);
    LoadReport report;
    loadTaskList(list, m_rows, kNoEvents, m_paths, &report);
    ASSERT_TRUE(report.listUnreadable);
    TaskListKeeper keeper(m_paths, report.takenResumeFiles, !report.listUnreadable);
    list.append().resumeData = "R0";
    keeper.submit(snapshotTaskList(list));
    keeper.stop();
    EXPECT_EQ(keeper.writes(), 0);
    EXPECT_TRUE(isDirectory(file("edown.ini")));
    EXPECT_FALSE(pathExists(file("0")));
}

}  // namespace
}  // namespace fl
