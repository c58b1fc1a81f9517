/*
 * Checks how the task list is saved to and loaded from a config folder. The folder holds a list
 * file, with one section per task plus a count section, and one resume file per object id holding
 * the engine's resume bytes. Saving stops tasks that are still running, keeps the resume bytes the
 * stop hands over, writes the list file afresh and removes the engine control records that the
 * resume files replace. Loading rebuilds the list from the file, takes each resume file once,
 * turns downloading tasks into paused ones and appends one row per task to a view. Each test runs
 * in its own temporary folder against a fake engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "fakes/FakeDownloadEngine.h"
#include "profile/LocalFiles.h"
#include "support/TempFolder.h"
#include "tasks/TaskStore.h"
#include "text/GbkLiteral.h"

namespace fl {
namespace {

using test::TempFolder;

// The tasks whose rows were appended, in order. What a row shows of its task is the view's
// business and tested with the view.
class RecordingView : public TaskListView {
  public:
    // Only the address is kept, so a test can check that each row was given the very task stored
    // in the list.
    void appendRestoredRow(const DownloadTask& task) override { rows.push_back(&task); }
    // A restore must never call this; any call fails the running test.
    void appendCreatedRow(const DownloadTask&) override { ADD_FAILURE() << "a restore creates"; }
    std::vector<const DownloadTask*> rows;
};

// A callback that ignores every event, for tests that only check what was loaded.
const EngineEventCallback kNoEvents = [](int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; };

using test::folderEntries;

// Appends a default task and sets the fields the store writes. Every such task gets the same save
// path; tests change it where the path matters.
DownloadTask& appendTask(TaskList& list, const std::string& url, int32_t objectId, int32_t state,
                         const std::string& fileName) {
    DownloadTask& task = list.append();
    task.url = url;
    task.objectId = objectId;
    task.state = state;
    task.savePath = "/home/user/";
    task.fileName = fileName;
    return task;
}

class TaskStoreTest : public ::testing::Test {
  protected:
    // The config folder sits inside this test's own temporary folder, so tests never share files.
    StorePaths paths() const { return StorePaths{m_dir / "config"}; }
    std::string configFile(const std::string& name) const { return paths().configDir + "/" + name; }

    TempFolder m_dir;
};

TEST_F(TaskStoreTest, ThreeTasksSurviveARestart) {
    FakeDownloadEngine engine;
    {
        TaskList list(engine);
        // The url has a CR LF in the middle, which the save is expected to drop, as the check on
        // running.url below shows.
        DownloadTask& running = appendTask(list, "http://v.example/vcloud/a.mp4\r\n?k=1", 1001,
                                           kStateDownloading, "第一集.mp4"_gbk);
        running.savePath = "/home/user/视频/"_gbk;
        running.fileSize = 5000000;
        running.doneSize = 625000;
        running.progressText = "12.50%";
        running.elapsedSeconds = 61;
        FakeEngineTask& fake = FakeDownloadEngine::fakeOf(*running.engineTask);
        fake.active = true;
        // Four bytes, including a NUL and 0xFF, show that resume bytes are written and read as raw
        // bytes rather than text.
        fake.stopResumeBytes = Bytes("R1\0\xFF", 4);

        DownloadTask& paused =
            appendTask(list, "http://v.example/vcloud/b.mp4", 1002, kStatePaused, "第二集.mp4"_gbk);
        paused.savePath = "/home/user/视频/"_gbk;
        paused.fileSize = 1048576;
        paused.progressText = "50.00%";
        paused.elapsedSeconds = 3661;
        paused.resumeData = "R2";

        // The largest 32-bit file size, to show that it passes through the list file unchanged.
        DownloadTask& finished =
            appendTask(list, "http://v.example/vcloud/c.mp4", 1003, kStateFinished, "c.mp4");
        finished.fileSize = 2147483647;
        finished.progressText = "100%";

        engine.clearCalls();
        // Only the running task's engine object is active, so the save must stop that task alone
        // and keep the bytes the stop hands over.
        ASSERT_TRUE(saveTaskList(list, paths()));
        std::vector<FakeCall> stops = engine.callsOf(FakeCall::Stop);
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0].serial, fake.serial());
        EXPECT_EQ(running.state, kStatePaused);
        EXPECT_EQ(running.url, "http://v.example/vcloud/a.mp4?k=1");
    }

    // The list file must match a stored fixture byte for byte, including line endings and GBK
    // encoding.
    EXPECT_EQ(readWholeFile(configFile("edown.ini")),
              readWholeFile(std::string(FL_TASKS_FIXTURES) + "/three-tasks.ini"));
    EXPECT_EQ(readWholeFile(configFile("1001")), Bytes("R1\0\xFF", 4));
    EXPECT_EQ(readWholeFile(configFile("1002")), Bytes("R2"));
    // The finished task has no resume bytes, so no file 1003 is written.
    EXPECT_EQ(folderEntries(paths().configDir),
              (std::vector<std::string>{"1001", "1002", "edown.ini"}));

    TaskList restored(engine);
    RecordingView view;
    engine.clearCalls();
    ASSERT_TRUE(loadTaskList(restored, view, kNoEvents, paths()));
    ASSERT_EQ(restored.length(), 3);
    EXPECT_EQ(restored.at(1).resumeData, Bytes("R1\0\xFF", 4));
    EXPECT_EQ(restored.at(2).resumeData, "R2");
    EXPECT_EQ(restored.at(3).resumeData, "");
    EXPECT_EQ(restored.at(1).url, "http://v.example/vcloud/a.mp4?k=1");
    EXPECT_EQ(restored.at(1).doneSize, 625000);
    EXPECT_EQ(restored.at(2).fileName, "第二集.mp4"_gbk);
    const EngineParams& params = restored.at(1).engineParams;
    EXPECT_EQ(params.mode, 4096);
    // A restored task gets 5 connections, whatever the saved task had.
    EXPECT_EQ(params.connectionCount, 5);
    EXPECT_EQ(params.sourceUrl, "http://v.example/vcloud/a.mp4?k=1");
    EXPECT_EQ(params.localFile, "/home/user/视频/第一集.mp4.tmp"_gbk);
    EXPECT_TRUE(params.eventCallback);
    // Restored tasks are not started.
    EXPECT_EQ(engine.countCalls(FakeCall::Add) + engine.countCalls(FakeCall::Resume), 0);

    // Each row is appended with its own task, in list order, holding what a row shows.
    struct Shown {
        int32_t state;
        int32_t objectId;
        std::string fileName;
        int32_t fileSize;
        std::string progressText;
        int32_t elapsedSeconds;
    };
    const Shown shown[] = {
        {.state = kStatePaused,
         .objectId = 1001,
         .fileName = "第一集.mp4"_gbk,
         .fileSize = 5000000,
         .progressText = "12.50%",
         .elapsedSeconds = 61},
        {.state = kStatePaused,
         .objectId = 1002,
         .fileName = "第二集.mp4"_gbk,
         .fileSize = 1048576,
         .progressText = "50.00%",
         .elapsedSeconds = 3661},
        {.state = kStateFinished,
         .objectId = 1003,
         .fileName = "c.mp4",
         .fileSize = 2147483647,
         .progressText = "100%",
         .elapsedSeconds = 0},
    };
    ASSERT_EQ(view.rows.size(), 3u);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const DownloadTask& task = restored.at(i);
        const Shown& want = shown[i - 1];
        // Rows are matched by address, so the view must be handed the list's own tasks, not
        // copies.
        EXPECT_EQ(view.rows[static_cast<size_t>(i - 1)], &task);
        EXPECT_EQ(task.state, want.state);
        EXPECT_EQ(task.objectId, want.objectId);
        EXPECT_EQ(task.fileName, want.fileName);
        EXPECT_EQ(task.fileSize, want.fileSize);
        EXPECT_EQ(task.progressText, want.progressText);
        EXPECT_EQ(task.elapsedSeconds, want.elapsedSeconds);
    }
    // The files stay until a newer list replaces them: a crash now loses nothing.
    EXPECT_EQ(folderEntries(paths().configDir),
              (std::vector<std::string>{"1001", "1002", "edown.ini"}));
}

TEST_F(TaskStoreTest, OnlyTasksNotPausedOrFinishedAreStopped) {
    struct Case {
        int32_t state;
        bool engineActive;
        bool stopped;
        int32_t stateAfter;
        Bytes resumeAfter;
    };
    // Any state other than paused, waiting, finished or failed counts as running and is stopped,
    // even numbers that name no state. A stopped task turns paused and takes the new resume bytes
    // only if its engine object was active.
    const Case cases[] = {
        {.state = kStateDownloading,
         .engineActive = true,
         .stopped = true,
         .stateAfter = kStatePaused,
         .resumeAfter = "new"},
        // A failed task holds what its failed download handed over.
        {.state = kStateFailed,
         .engineActive = true,
         .stopped = false,
         .stateAfter = kStateFailed,
         .resumeAfter = "old"},
        // Numbers that are no state at all.
        {.state = -1,
         .engineActive = true,
         .stopped = true,
         .stateAfter = kStatePaused,
         .resumeAfter = "new"},
        {.state = 9,
         .engineActive = true,
         .stopped = true,
         .stateAfter = kStatePaused,
         .resumeAfter = "new"},
        {.state = kStatePaused,
         .engineActive = true,
         .stopped = false,
         .stateAfter = kStatePaused,
         .resumeAfter = "old"},
        {.state = kStateWaiting,
         .engineActive = true,
         .stopped = false,
         .stateAfter = kStateWaiting,
         .resumeAfter = "old"},
        {.state = kStateFinished,
         .engineActive = true,
         .stopped = false,
         .stateAfter = kStateFinished,
         .resumeAfter = "old"},
        // An idle engine object: the task keeps its state and its old resume bytes.
        {.state = kStateDownloading,
         .engineActive = false,
         .stopped = true,
         .stateAfter = kStateDownloading,
         .resumeAfter = "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        FakeDownloadEngine engine;
        TaskList list(engine);
        DownloadTask& task = appendTask(list, "http://h/v", 7, c.state, "v.mp4");
        task.resumeData = "old";
        FakeEngineTask& fake = FakeDownloadEngine::fakeOf(*task.engineTask);
        fake.active = c.engineActive;
        fake.stopResumeBytes = "new";
        // The result is not checked here; only the stop call, the task and the resume file matter.
        saveTaskList(list, paths());
        EXPECT_EQ(engine.countCalls(FakeCall::Stop), c.stopped ? 1 : 0);
        EXPECT_EQ(task.state, c.stateAfter);
        EXPECT_EQ(task.resumeData, c.resumeAfter);
        // The resume file always holds whatever the task holds after the save.
        EXPECT_EQ(readWholeFile(configFile("7")), c.resumeAfter);
    }
}

TEST_F(TaskStoreTest, AnEmptyListWritesNothing) {
    ASSERT_TRUE(ensureFolder(paths().configDir));
    // A resume file that no task names must survive both the save and the load.
    ASSERT_TRUE(writeWholeFile(configFile("55"), "stray resume bytes"));
    FakeDownloadEngine engine;
    TaskList list(engine);
    // An empty list counts as a successful save and writes no list file.
    EXPECT_TRUE(saveTaskList(list, paths()));
    EXPECT_EQ(folderEntries(paths().configDir), std::vector<std::string>{"55"});

    RecordingView view;
    EXPECT_TRUE(loadTaskList(list, view, kNoEvents, paths()));
    EXPECT_EQ(list.length(), 0);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(folderEntries(paths().configDir), std::vector<std::string>{"55"});
}

// The list of an earlier moment of the run must not bring back tasks deleted since.
TEST_F(TaskStoreTest, AnEmptyListRemovesTheListOfAnEarlierMoment) {
    FakeDownloadEngine engine;
    TaskList list(engine);
    appendTask(list, "http://h/1", 1, 4, "1.mp4");
    ASSERT_TRUE(saveTaskList(list, paths()));
    // The list shrinks to zero after a save, so the second save is the empty-list case with a list
    // file already on disk.
    resizeTaskList(list, 0);
    EXPECT_TRUE(saveTaskList(list, paths()));
    EXPECT_FALSE(pathExists(configFile("edown.ini")));
}

// Sections of the file on disk that the list no longer has are not carried over.
TEST_F(TaskStoreTest, TheListFileIsWrittenAfresh) {
    FakeDownloadEngine engine;
    TaskList list(engine);
    appendTask(list, "http://h/1", 1, 4, "1.mp4");
    appendTask(list, "http://h/2", 2, 4, "2.mp4");
    ASSERT_TRUE(saveTaskList(list, paths()));
    // Position 1 is removed, so only the second task is left, and it is written as section 1.
    removeDownloadTask(list, 1);
    ASSERT_TRUE(saveTaskList(list, paths()));
    EXPECT_EQ(readWholeFile(configFile("edown.ini")), taskListBytes(list));
    // The expected text shows the layout: CRLF line ends, one section per task with its keys in a
    // fixed order, an empty value written as nothing after '=', and the count section last.
    EXPECT_EQ(
        taskListBytes(list),
        "[1]\r\n下载地址=http://h/2\r\n对象信息=2\r\n下载状态=4\r\n保存路径=/home/user/\r\n"_gbk
        "文件名称=2.mp4\r\n文件大小=0\r\n已下大小=0\r\n下载进度=\r\n已用时间=0\r\n"_gbk
        "[任务总数]\r\n列表总数=1\r\n"_gbk);
}

// Only a crash leaves a task downloading in the file; the load reports what it took.
// The engine leaves a stopped download's control record until its resume bytes are kept; the
// save keeps them and then lets the record go. A task without resume bytes keeps its record.
TEST_F(TaskStoreTest, TheSaveRemovesTheRecordsItsResumeFilesReplace) {
    FakeDownloadEngine engine;
    TaskList list(engine);
    DownloadTask& stopped = appendTask(list, "http://h/1", 7, kStateDownloading, "a.mp4");
    DownloadTask& idle = appendTask(list, "http://h/2", 8, kStatePaused, "b.mp4");
    // Started as "c.mp4", its download wrote "c(1).mp4.tmp" beside another run's "c.mp4.tmp".
    DownloadTask& numbered = appendTask(list, "http://h/3", 9, kStatePaused, "c(1).mp4");
    // Every task saves into the temporary folder, so the control records the save looks for sit
    // where this test can see them.
    for (DownloadTask* task : {&stopped, &idle, &numbered})
        task->savePath = m_dir.path().string() + "/";
    stopped.engineParams.localFile = m_dir / "a.mp4.tmp";
    idle.engineParams.localFile = m_dir / "b.mp4.tmp";
    numbered.engineParams.localFile = m_dir / "c.mp4.tmp";
    numbered.resumeData = "R9";
    FakeEngineTask& fake = FakeDownloadEngine::fakeOf(*stopped.engineTask);
    fake.active = true;
    fake.stopResumeBytes = "R7";
    // This is the record for the numbered task's engine local file. It must stay, which shows the
    // save finds a task's record from its save path and file name, not from that field.
    const std::string others = controlRecordPath(m_dir / "c.mp4.tmp");
    const std::string numberedRecord = controlRecordPath(m_dir / "c(1).mp4.tmp");
    for (const std::string& record :
         {controlRecordPath(stopped.engineParams.localFile),
          controlRecordPath(idle.engineParams.localFile), others, numberedRecord})
        ASSERT_TRUE(writeWholeFile(record, "record"));
    // The stopped task gets R7 and loses its record. The idle task has no resume bytes and keeps
    // its record. The numbered task already holds R9, so its record goes.
    ASSERT_TRUE(saveTaskList(list, paths()));
    EXPECT_EQ(readWholeFile(configFile("7")), "R7");
    EXPECT_FALSE(pathExists(controlRecordPath(stopped.engineParams.localFile)));
    EXPECT_EQ(readWholeFile(controlRecordPath(idle.engineParams.localFile)), "record");
    EXPECT_FALSE(pathExists(numberedRecord));
    EXPECT_EQ(readWholeFile(others), "record");
}

TEST_F(TaskStoreTest, ATaskFoundDownloadingComesBackPaused) {
    ASSERT_TRUE(ensureFolder(paths().configDir));
    ASSERT_TRUE(writeWholeFile(configFile("7"), "R7"));
    // Two sections but a count of 3: the third row is an empty default task, and both sections,
    // written with state 0, must come back paused.
    ASSERT_TRUE(writeWholeFile(configFile("edown.ini"),
                               "[1]\r\n下载地址=http://h/1\r\n对象信息=7\r\n下载状态=0\r\n"_gbk
                               "[2]\r\n下载地址=http://h/2\r\n对象信息=8\r\n下载状态=0\r\n"_gbk
                               "[任务总数]\r\n列表总数=3\r\n"_gbk));
    FakeDownloadEngine engine;
    TaskList list(engine);
    RecordingView view;
    LoadReport report;
    // The optional report records which resume files the load took: only 7, since no file 8
    // exists.
    loadTaskList(list, view, kNoEvents, paths(), &report);
    ASSERT_EQ(list.length(), 3);
    EXPECT_EQ(list.at(1).state, kStatePaused);
    EXPECT_EQ(list.at(1).resumeData, "R7");
    EXPECT_EQ(list.at(2).state, kStatePaused);
    EXPECT_EQ(list.at(3).state, kStateDownloading);  // an empty row past the sections
    ASSERT_EQ(view.rows.size(), 3u);
    EXPECT_FALSE(report.listUnreadable);
    EXPECT_EQ(report.takenResumeFiles, std::set<int32_t>{7});
}

TEST_F(TaskStoreTest, BothRoutinesCreateTheConfigFolder) {
    FakeDownloadEngine engine;
    TaskList list(engine);
    RecordingView view;
    // A load with no folder must create it; the folder is then removed to prove that the save
    // creates it too.
    loadTaskList(list, view, kNoEvents, paths());
    EXPECT_TRUE(isDirectory(paths().configDir));
    ASSERT_TRUE(std::filesystem::remove(paths().configDir));
    saveTaskList(list, paths());
    EXPECT_TRUE(isDirectory(paths().configDir));
}

TEST_F(TaskStoreTest, TasksSharingAnObjectIdShareOneResumeFile) {
    FakeDownloadEngine engine;
    {
        TaskList list(engine);
        appendTask(list, "http://h/1", 42, kStatePaused, "1.mp4").resumeData = "first";
        appendTask(list, "http://h/2", 42, kStatePaused, "2.mp4").resumeData = "second";
        // Both tasks share object id 42, so the second write replaces the first.
        saveTaskList(list, paths());
    }
    EXPECT_EQ(readWholeFile(configFile("42")), Bytes("second"));

    TaskList restored(engine);
    RecordingView view;
    loadTaskList(restored, view, kNoEvents, paths());
    ASSERT_EQ(restored.length(), 2);
    EXPECT_EQ(restored.at(1).resumeData, "second");
    EXPECT_EQ(restored.at(2).resumeData, "");  // taken once, by the first task naming it
    EXPECT_EQ(folderEntries(paths().configDir), (std::vector<std::string>{"42", "edown.ini"}));
}

TEST_F(TaskStoreTest, OddObjectIdsNameTheirResumeFiles) {
    FakeDownloadEngine engine;
    {
        TaskList list(engine);
        // A negative id, zero and the largest 32-bit id each name a file by their decimal text.
        appendTask(list, "http://h/1", -5, kStatePaused, "1.mp4").resumeData = "minus five";
        appendTask(list, "http://h/2", 0, kStatePaused, "2.mp4").resumeData = "zero";
        appendTask(list, "http://h/3", 2147483647, kStatePaused, "3.mp4").resumeData = "max";
        saveTaskList(list, paths());
    }
    EXPECT_EQ(folderEntries(paths().configDir),
              (std::vector<std::string>{"-5", "0", "2147483647", "edown.ini"}));
    TaskList restored(engine);
    RecordingView view;
    loadTaskList(restored, view, kNoEvents, paths());
    ASSERT_EQ(restored.length(), 3);
    EXPECT_EQ(restored.at(1).resumeData, "minus five");
    EXPECT_EQ(restored.at(2).resumeData, "zero");
    EXPECT_EQ(restored.at(3).resumeData, "max");
    ASSERT_EQ(view.rows.size(), 3u);
    // The first row holds the negative id, so it was neither dropped nor treated as absent.
    EXPECT_EQ(view.rows[0]->objectId, -5);
}

// Reading a profile value strips blanks and a pair of quotes at its ends; the store quotes such
// texts so a restored task still names the same file. Plain texts keep their plain bytes.
TEST_F(TaskStoreTest, TextsWithBlanksOrQuotesAtTheirEndsSurviveARestart) {
    FakeDownloadEngine engine;
    {
        TaskList list(engine);
        // A url in single quotes, a file name with a leading blank, a path in double quotes and a
        // trailing blank in the progress text: each would be stripped by a plain profile read.
        DownloadTask& task = appendTask(list, "'http://h/a'", 1, 1, " a.mp4");
        task.savePath = "\"/home/user/\"";
        task.progressText = "50.00% ";
        appendTask(list, "http://h/b", 2, 1, "b.mp4");
        ASSERT_TRUE(saveTaskList(list, paths()));
    }
    const Bytes saved = readWholeFile(configFile("edown.ini")).value_or("");
    // The file name with a leading blank is written in double quotes, while the plain file name is
    // not.
    EXPECT_NE(saved.find("=\" a.mp4\"\r\n"), std::string::npos);
    EXPECT_NE(saved.find("=b.mp4\r\n"), std::string::npos);

    TaskList restored(engine);
    RecordingView view;
    loadTaskList(restored, view, kNoEvents, paths());
    ASSERT_EQ(restored.length(), 2);
    EXPECT_EQ(restored.at(1).url, "'http://h/a'");
    EXPECT_EQ(restored.at(1).fileName, " a.mp4");
    EXPECT_EQ(restored.at(1).savePath, "\"/home/user/\"");
    EXPECT_EQ(restored.at(1).progressText, "50.00% ");
    EXPECT_EQ(restored.at(2).fileName, "b.mp4");
}

// A hand-made file as a Windows editor may leave it: LF lines, blanks, quotes, a last line
// without a line break, the count section first.
TEST_F(TaskStoreTest, ReadsAHandMadeTaskList) {
    ASSERT_TRUE(ensureFolder(paths().configDir));
    // The count section comes first, with spaces around keys and '=', a quoted url with a blank
    // inside, an object id followed by letters, a single-quoted file name and a last line with no
    // line break.
    ASSERT_TRUE(writeWholeFile(configFile("edown.ini"),
                               "[任务总数]\n列表总数 = 2\n"_gbk
                               "[1]\n 下载地址 = \"http://h/a b.mp4\" \n对象信息=12abc\n"_gbk
                               "下载状态=4\n文件名称='x.mp4'\n文件大小=  1536\n"_gbk
                               "[2]\r\n文件名称=y.mp4"_gbk));
    FakeDownloadEngine engine;
    TaskList list(engine);
    RecordingView view;
    loadTaskList(list, view, kNoEvents, paths());
    ASSERT_EQ(list.length(), 2);
    EXPECT_EQ(list.at(1).url, "http://h/a b.mp4");
    // Digits are read up to the first non-digit, so "12abc" gives 12.
    EXPECT_EQ(list.at(1).objectId, 12);
    EXPECT_EQ(list.at(1).state, kStateFinished);
    EXPECT_EQ(list.at(1).fileName, "x.mp4");
    EXPECT_EQ(list.at(1).fileSize, 1536);
    // A key missing from a section leaves that field at its default.
    EXPECT_EQ(list.at(1).savePath, "");
    EXPECT_EQ(list.at(2).fileName, "y.mp4");
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_EQ(view.rows[0], &list.at(1));
    EXPECT_EQ(view.rows[1], &list.at(2));
}

TEST_F(TaskStoreTest, HandEditedCountsAreBounded) {
    struct Case {
        const char* name;
        std::string countLine;  // empty: no count key at all
        int sections;           // task sections 1..sections present
        int expectedRows;
        std::vector<std::string> filesAfter;
        std::string extraSection = {};  // appended after the numbered ones
    };
    // A count a little above the sections pads the list with empty rows, and one far above stops
    // at the sections plus kSpareRestoredRows. Whenever a section is left out, because the count
    // is unusable, missing or below that section's number, the file is moved to
    // edown.unloaded.ini. A file with no sections stays where it is.
    const Case cases[] = {
        {"count matches", "列表总数=2"_gbk, 2, 2, {"edown.ini"}},
        {"a little above: empty rows", "列表总数=5"_gbk, 2, 5, {"edown.ini"}},
        {"far above", "列表总数=2147483647"_gbk, 2, 2 + kSpareRestoredRows, {"edown.ini"}},
        {"far above, no sections", "列表总数=999999999"_gbk, 0, kSpareRestoredRows, {"edown.ini"}},
        {"negative", "列表总数=-5"_gbk, 2, 0, {"edown.unloaded.ini"}},
        {"no digits", "列表总数=many"_gbk, 2, 0, {"edown.unloaded.ini"}},
        {"missing count", "", 2, 0, {"edown.unloaded.ini"}},
        {"missing count, no sections", "", 0, 0, {"edown.ini"}},
        {"below the sections", "列表总数=1"_gbk, 2, 1, {"edown.unloaded.ini"}},
        {"a section numbered near the top",
         "列表总数=3"_gbk,
         2,
         3,
         {"edown.unloaded.ini"},
         "[2147483600]\r\n文件名称=x.mp4\r\n"_gbk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        StorePaths store{dir / "config"};
        ASSERT_TRUE(ensureFolder(store.configDir));
        std::string text;
        for (int i = 1; i <= c.sections; ++i) {
            // Each task section holds only a file name, numbered from 1.
            text += "[" + std::to_string(i) + "]\r\n文件名称="_gbk + std::to_string(i) + ".mp4\r\n";
        }
        text += c.extraSection;
        if (!c.countLine.empty()) text += "[任务总数]\r\n"_gbk + c.countLine + "\r\n";
        ASSERT_TRUE(writeWholeFile(store.taskListFile(), text));

        FakeDownloadEngine engine;
        TaskList list(engine);
        RecordingView view;
        // Every case counts as a successful load, even when the file is set aside.
        EXPECT_TRUE(loadTaskList(list, view, kNoEvents, store));
        EXPECT_EQ(list.length(), c.expectedRows);
        EXPECT_EQ(static_cast<int>(view.rows.size()), c.expectedRows);
        EXPECT_EQ(folderEntries(store.configDir), c.filesAfter);
        // When the file was set aside, its bytes must be kept whole under the new name.
        if (c.filesAfter[0] != "edown.ini") {
            EXPECT_EQ(readWholeFile(store.unloadedTaskListFile()), text);  // nothing lost
        }
        // Rows past the sections are padding and must be default tasks.
        for (int i = c.sections + 1; i <= list.length(); ++i) {
            const DownloadTask& empty = *view.rows[static_cast<size_t>(i - 1)];
            EXPECT_EQ(&empty, &list.at(i));
            EXPECT_EQ(empty.state, kStateDownloading);
            EXPECT_EQ(empty.objectId, 0);
            EXPECT_EQ(empty.fileName, "");
            EXPECT_EQ(empty.fileSize, 0);
            EXPECT_EQ(empty.progressText, "");
            EXPECT_EQ(empty.elapsedSeconds, 0);
        }
    }
}

TEST_F(TaskStoreTest, AKeptListIsNeverReplacedByTheNextOne) {
    TempFolder dir;
    StorePaths store{dir / "config"};
    ASSERT_TRUE(ensureFolder(store.configDir));
    // Each text has two sections but a count of 1, so each load sets its file aside.
    const std::string first =
        "[1]\r\n文件名称=1.mp4\r\n[2]\r\n文件名称=2.mp4\r\n[任务总数]\r\n列表总数=1\r\n"_gbk;
    const std::string second =
        "[1]\r\n文件名称=a.mp4\r\n[2]\r\n文件名称=b.mp4\r\n[任务总数]\r\n列表总数=1\r\n"_gbk;
    for (const std::string& text : {first, second}) {
        ASSERT_TRUE(writeWholeFile(store.taskListFile(), text));
        FakeDownloadEngine engine;
        TaskList list(engine);
        RecordingView view;
        EXPECT_TRUE(loadTaskList(list, view, kNoEvents, store));
        EXPECT_EQ(list.length(), 1);
    }
    EXPECT_EQ(readWholeFile(store.unloadedTaskListFile()), first);
    // The second set-aside file takes a numbered name rather than overwriting the first.
    EXPECT_EQ(readWholeFile(store.configDir + "/edown.unloaded.2.ini"), second);
}

TEST_F(TaskStoreTest, ResumeFilesThatCannotBeTakenStayWhereTheyAre) {
    // Object 10's resume path is a folder, 11's file is empty and 12 has none. All three tasks
    // load without resume bytes, and nothing is moved.
    ASSERT_TRUE(ensureFolder(configFile("10")));  // a folder where resume bytes should be
    ASSERT_TRUE(writeWholeFile(configFile("11"), ""));
    ASSERT_TRUE(
        writeWholeFile(configFile("edown.ini"),
                       "[1]\r\n对象信息=10\r\n[2]\r\n对象信息=11\r\n[3]\r\n对象信息=12\r\n"_gbk
                       "[任务总数]\r\n列表总数=3\r\n"_gbk));
    FakeDownloadEngine engine;
    TaskList list(engine);
    RecordingView view;
    loadTaskList(list, view, kNoEvents, paths());
    ASSERT_EQ(list.length(), 3);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(list.at(i).resumeData, "");
    EXPECT_EQ(folderEntries(paths().configDir),
              (std::vector<std::string>{"10", "11", "edown.ini"}));
    EXPECT_TRUE(isDirectory(configFile("10")));
}

TEST_F(TaskStoreTest, AnUnreadableTaskListIsLeftAlone) {
    // A folder stands where the list file goes, so the list cannot be read.
    ASSERT_TRUE(ensureFolder(configFile("edown.ini")));
    FakeDownloadEngine engine;
    TaskList list(engine);
    RecordingView view;
    LoadReport report;
    // The load still reports success; only the report tells that the list was unreadable.
    EXPECT_TRUE(loadTaskList(list, view, kNoEvents, paths(), &report));
    EXPECT_EQ(list.length(), 0);
    EXPECT_TRUE(report.listUnreadable);
    EXPECT_TRUE(isDirectory(configFile("edown.ini")));

    EXPECT_TRUE(saveTaskList(list, paths()));  // an empty list does not remove it
    EXPECT_TRUE(isDirectory(configFile("edown.ini")));
    appendTask(list, "http://h/1", 1, kStatePaused, "1.mp4");
    EXPECT_FALSE(saveTaskList(list, paths()));  // the save cannot replace it either
    EXPECT_TRUE(isDirectory(configFile("edown.ini")));
}

TEST_F(TaskStoreTest, LoadReplacesWhatTheListHeld) {
    ASSERT_TRUE(ensureFolder(paths().configDir));
    ASSERT_TRUE(writeWholeFile(configFile("edown.ini"),
                               "[1]\r\n文件名称=new.mp4\r\n[任务总数]\r\n列表总数=1\r\n"_gbk));
    FakeDownloadEngine engine;
    TaskList list(engine);
    appendTask(list, "http://h/old", 1, kStateFinished, "old.mp4");
    appendTask(list, "http://h/old2", 2, kStateFinished, "old2.mp4");
    RecordingView view;
    // The load drops both old tasks, and keys the file lacks, such as the url, are not carried
    // over from them.
    loadTaskList(list, view, kNoEvents, paths());
    ASSERT_EQ(list.length(), 1);
    EXPECT_EQ(list.at(1).fileName, "new.mp4");
    EXPECT_EQ(list.at(1).url, "");
}

TEST_F(TaskStoreTest, SettingsFileRemembersTheDownloadFolder) {
    const std::string runDir = m_dir.path();
    // The settings file lives in the config folder under the run folder.
    EXPECT_EQ(settingsFilePath(runDir), runDir + "/config/Quillmoor.ini");
    EXPECT_FALSE(settingsFileExists(runDir));
    EXPECT_EQ(readDownloadFolder(runDir), "");

    writeDownloadFolder(runDir, "/home/user/视频/"_gbk);  // no config folder: nothing is written
    EXPECT_FALSE(pathExists(runDir + "/config"));

    ASSERT_TRUE(ensureFolder(runDir + "/config"));
    writeDownloadFolder(runDir, "/home/user/视频/"_gbk);
    EXPECT_TRUE(settingsFileExists(runDir));
    // The file holds one section with one key, CRLF line ends and the folder's GBK bytes.
    EXPECT_EQ(readWholeFile(settingsFilePath(runDir)),
              Bytes("[DownloadPath]\r\nPath=/home/user/视频/\r\n"_gbk));
    EXPECT_EQ(readDownloadFolder(runDir), "/home/user/视频/"_gbk);
    // A second write replaces the value and leaves nothing of the first.
    writeDownloadFolder(runDir, "/srv/");
    EXPECT_EQ(readWholeFile(settingsFilePath(runDir)), Bytes("[DownloadPath]\r\nPath=/srv/\r\n"));
}

}  // namespace
}  // namespace fl
