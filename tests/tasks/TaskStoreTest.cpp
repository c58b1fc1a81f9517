#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "fakes/FakeDownloadEngine.h"
#include "profile/LocalFiles.h"
#include "profile/TempFolder.h"
#include "tasks/TaskStore.h"

namespace fl {
namespace {

struct Row {
    int stateImage = -1;
    int itemValue = 0;
    std::map<int, std::string> cells;
};

class RecordingView : public TaskListView {
  public:
    int appendRow(int stateImage, int itemValue) override {
        rows.push_back(Row{stateImage, itemValue, {}});
        return static_cast<int>(rows.size()) - 1;
    }
    void setCellText(int row, int column, const std::string& gbkText) override {
        rows.at(static_cast<size_t>(row)).cells[column] = gbkText;
    }
    std::vector<Row> rows;
};

const EngineEventCallback kNoEvents = [](int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; };

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

DownloadTask& appendTask(TaskList& list, const std::string& url, int32_t objectId, int32_t state,
                         const std::string& fileName) {
    resizeTaskList(list, list.length() + 1);
    DownloadTask& task = list.at(list.length());
    task.url = url;
    task.objectId = objectId;
    task.state = state;
    task.savePath = "/home/user/";
    task.fileName = fileName;
    return task;
}

class TaskStoreTest : public ::testing::Test {
  protected:
    StorePaths paths() const { return StorePaths{m_dir / "config"}; }
    std::string configFile(const std::string& name) const { return paths().configDir + "/" + name; }

    TempFolder m_dir;
};

TEST_F(TaskStoreTest, ThreeTasksSurviveARestart) {
    FakeDownloadEngine engine;
    {
        TaskList list(engine);
        DownloadTask& running =
            appendTask(list, "http://v.example/vcloud/a.mp4\r\n?k=1", 1001, 0, "第一集.mp4");
        running.savePath = "/home/user/视频/";
        running.fileSize = 5000000;
        running.doneSize = 625000;
        running.progressText = "12.50%";
        running.elapsedSeconds = 61;
        FakeEngineTask& fake = FakeDownloadEngine::fakeOf(*running.engineTask);
        fake.active = true;
        fake.stopResumeBytes = Bytes("R1\0\xFF", 4);

        DownloadTask& paused =
            appendTask(list, "http://v.example/vcloud/b.mp4", 1002, 1, "第二集.mp4");
        paused.savePath = "/home/user/视频/";
        paused.fileSize = 1048576;
        paused.progressText = "50.00%";
        paused.elapsedSeconds = 3661;
        paused.resumeData = "R2";

        DownloadTask& finished =
            appendTask(list, "http://v.example/vcloud/c.mp4", 1003, 4, "c.mp4");
        finished.fileSize = 2147483647;
        finished.progressText = "100%";

        engine.clearCalls();
        ASSERT_TRUE(saveTaskList(list, paths()));
        std::vector<FakeCall> stops = engine.callsOf(FakeCall::Stop);
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0].serial, fake.serial());
        EXPECT_EQ(running.state, kStatePaused);
        EXPECT_EQ(running.url, "http://v.example/vcloud/a.mp4?k=1");
    }

    EXPECT_EQ(readWholeFile(configFile("edown.ini")),
              readWholeFile(std::string(FL_TASKS_FIXTURES) + "/three-tasks.ini"));
    EXPECT_EQ(readWholeFile(configFile("1001")), Bytes("R1\0\xFF", 4));
    EXPECT_EQ(readWholeFile(configFile("1002")), Bytes("R2"));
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
    EXPECT_EQ(restored.at(2).fileName, "第二集.mp4");
    const EngineParams& params = restored.at(1).engineParams;
    EXPECT_EQ(params.mode, 4096);
    EXPECT_EQ(params.connectionCount, 5);
    EXPECT_EQ(params.sourceUrl, "http://v.example/vcloud/a.mp4?k=1");
    EXPECT_EQ(params.localFile, "/home/user/视频/第一集.mp4.tmp");
    EXPECT_TRUE(params.eventCallback);
    // Restored tasks are not started.
    EXPECT_EQ(engine.countCalls(FakeCall::Add) + engine.countCalls(FakeCall::Resume), 0);

    ASSERT_EQ(view.rows.size(), 3u);
    const int states[] = {1, 1, 4};
    const int ids[] = {1001, 1002, 1003};
    const std::map<int, std::string> cells[] = {
        {{0, "第一集.mp4"}, {1, "4.8MB"}, {2, "12.50%"}, {5, "00:01:01"}},
        {{0, "第二集.mp4"}, {1, "1024KB"}, {2, "50.00%"}, {5, "01:01:01"}},
        {{0, "c.mp4"}, {1, "2.0GB"}, {2, "100%"}, {5, "--:--:--"}},
    };
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(view.rows[r].stateImage, states[r]);
        EXPECT_EQ(view.rows[r].itemValue, ids[r]);
        EXPECT_EQ(view.rows[r].cells, cells[r]);
    }
    EXPECT_TRUE(folderEntries(paths().configDir).empty());
}

TEST_F(TaskStoreTest, OnlyTasksNotPausedOrFinishedAreStopped) {
    struct Case {
        int32_t state;
        bool engineActive;
        bool stopped;
        int32_t stateAfter;
        Bytes resumeAfter;
    };
    const Case cases[] = {
        {0, true, true, 1, "new"},
        {3, true, true, 1, "new"},
        {-1, true, true, 1, "new"},
        {9, true, true, 1, "new"},
        {1, true, false, 1, "old"},
        {2, true, false, 2, "old"},
        {4, true, false, 4, "old"},
        // An idle engine object: the task keeps its state and its old resume bytes.
        {0, false, true, 0, "old"},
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
        saveTaskList(list, paths());
        EXPECT_EQ(engine.countCalls(FakeCall::Stop), c.stopped ? 1 : 0);
        EXPECT_EQ(task.state, c.stateAfter);
        EXPECT_EQ(task.resumeData, c.resumeAfter);
        EXPECT_EQ(readWholeFile(configFile("7")), c.resumeAfter);
    }
}

TEST_F(TaskStoreTest, AnEmptyListWritesNothing) {
    ASSERT_TRUE(ensureFolder(paths().configDir));
    ASSERT_TRUE(writeWholeFile(configFile("55"), "stray resume bytes"));
    FakeDownloadEngine engine;
    TaskList list(engine);
    EXPECT_TRUE(saveTaskList(list, paths()));
    EXPECT_EQ(folderEntries(paths().configDir), std::vector<std::string>{"55"});

    RecordingView view;
    EXPECT_TRUE(loadTaskList(list, view, kNoEvents, paths()));
    EXPECT_EQ(list.length(), 0);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(folderEntries(paths().configDir), std::vector<std::string>{"55"});
}

TEST_F(TaskStoreTest, BothRoutinesCreateTheConfigFolder) {
    FakeDownloadEngine engine;
    TaskList list(engine);
    RecordingView view;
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
        appendTask(list, "http://h/1", 42, 1, "1.mp4").resumeData = "first";
        appendTask(list, "http://h/2", 42, 1, "2.mp4").resumeData = "second";
        saveTaskList(list, paths());
    }
    EXPECT_EQ(readWholeFile(configFile("42")), Bytes("second"));

    TaskList restored(engine);
    RecordingView view;
    loadTaskList(restored, view, kNoEvents, paths());
    ASSERT_EQ(restored.length(), 2);
    EXPECT_EQ(restored.at(1).resumeData, "second");
    EXPECT_EQ(restored.at(2).resumeData, "");
    EXPECT_TRUE(folderEntries(paths().configDir).empty());
}

TEST_F(TaskStoreTest, OddObjectIdsNameTheirResumeFiles) {
    FakeDownloadEngine engine;
    {
        TaskList list(engine);
        appendTask(list, "http://h/1", -5, 1, "1.mp4").resumeData = "minus five";
        appendTask(list, "http://h/2", 0, 1, "2.mp4").resumeData = "zero";
        appendTask(list, "http://h/3", 2147483647, 1, "3.mp4").resumeData = "max";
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
    EXPECT_EQ(view.rows[0].itemValue, -5);
    EXPECT_TRUE(folderEntries(paths().configDir).empty());
}

// Reading a profile value strips blanks and a pair of quotes at its ends; the store quotes such
// texts so a restored task still names the same file. Plain texts keep their plain bytes.
TEST_F(TaskStoreTest, TextsWithBlanksOrQuotesAtTheirEndsSurviveARestart) {
    FakeDownloadEngine engine;
    {
        TaskList list(engine);
        DownloadTask& task = appendTask(list, "'http://h/a'", 1, 1, " a.mp4");
        task.savePath = "\"/home/user/\"";
        task.progressText = "50.00% ";
        appendTask(list, "http://h/b", 2, 1, "b.mp4");
        ASSERT_TRUE(saveTaskList(list, paths()));
    }
    const Bytes saved = readWholeFile(configFile("edown.ini")).value_or("");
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
    ASSERT_TRUE(writeWholeFile(configFile("edown.ini"),
                               "[任务总数]\n列表总数 = 2\n"
                               "[1]\n 下载地址 = \"http://h/a b.mp4\" \n对象信息=12abc\n"
                               "下载状态=4\n文件名称='x.mp4'\n文件大小=  1536\n"
                               "[2]\r\n文件名称=y.mp4"));
    FakeDownloadEngine engine;
    TaskList list(engine);
    RecordingView view;
    loadTaskList(list, view, kNoEvents, paths());
    ASSERT_EQ(list.length(), 2);
    EXPECT_EQ(list.at(1).url, "http://h/a b.mp4");
    EXPECT_EQ(list.at(1).objectId, 12);
    EXPECT_EQ(list.at(1).state, 4);
    EXPECT_EQ(list.at(1).fileName, "x.mp4");
    EXPECT_EQ(list.at(1).fileSize, 1536);
    EXPECT_EQ(list.at(1).savePath, "");
    EXPECT_EQ(list.at(2).fileName, "y.mp4");
    EXPECT_EQ(view.rows[0].cells[1], "1KB");
    EXPECT_TRUE(folderEntries(paths().configDir).empty());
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
    const Case cases[] = {
        {"count matches", "列表总数=2", 2, 2, {}},
        {"a little above: empty rows", "列表总数=5", 2, 5, {}},
        {"far above", "列表总数=2147483647", 2, 2 + kSpareRestoredRows, {}},
        {"far above, no sections", "列表总数=999999999", 0, kSpareRestoredRows, {}},
        {"negative", "列表总数=-5", 2, 0, {"edown.unloaded.ini"}},
        {"no digits", "列表总数=many", 2, 0, {"edown.unloaded.ini"}},
        {"missing count", "", 2, 0, {"edown.unloaded.ini"}},
        {"missing count, no sections", "", 0, 0, {}},
        {"below the sections", "列表总数=1", 2, 1, {"edown.unloaded.ini"}},
        {"a section numbered near the top",
         "列表总数=3",
         2,
         3,
         {"edown.unloaded.ini"},
         "[2147483600]\r\n文件名称=x.mp4\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        StorePaths store{dir / "config"};
        ASSERT_TRUE(ensureFolder(store.configDir));
        std::string text;
        for (int i = 1; i <= c.sections; ++i) {
            text += "[" + std::to_string(i) + "]\r\n文件名称=" + std::to_string(i) + ".mp4\r\n";
        }
        text += c.extraSection;
        if (!c.countLine.empty()) text += "[任务总数]\r\n" + c.countLine + "\r\n";
        ASSERT_TRUE(writeWholeFile(store.taskListFile(), text));

        FakeDownloadEngine engine;
        TaskList list(engine);
        RecordingView view;
        EXPECT_TRUE(loadTaskList(list, view, kNoEvents, store));
        EXPECT_EQ(list.length(), c.expectedRows);
        EXPECT_EQ(static_cast<int>(view.rows.size()), c.expectedRows);
        EXPECT_EQ(folderEntries(store.configDir), c.filesAfter);
        if (!c.filesAfter.empty()) {
            EXPECT_EQ(readWholeFile(store.unloadedTaskListFile()), text);  // nothing lost
        }
        for (int i = c.sections + 1; i <= list.length(); ++i) {
            const Row& row = view.rows[static_cast<size_t>(i - 1)];
            EXPECT_EQ(row.stateImage, 0);
            EXPECT_EQ(row.cells.at(0), "");
            EXPECT_EQ(row.cells.at(1), "0B");
            EXPECT_EQ(row.cells.at(5), "--:--:--");
        }
    }
}

TEST_F(TaskStoreTest, AKeptListIsNeverReplacedByTheNextOne) {
    TempFolder dir;
    StorePaths store{dir / "config"};
    ASSERT_TRUE(ensureFolder(store.configDir));
    const std::string first =
        "[1]\r\n文件名称=1.mp4\r\n[2]\r\n文件名称=2.mp4\r\n[任务总数]\r\n列表总数=1\r\n";
    const std::string second =
        "[1]\r\n文件名称=a.mp4\r\n[2]\r\n文件名称=b.mp4\r\n[任务总数]\r\n列表总数=1\r\n";
    for (const std::string& text : {first, second}) {
        ASSERT_TRUE(writeWholeFile(store.taskListFile(), text));
        FakeDownloadEngine engine;
        TaskList list(engine);
        RecordingView view;
        EXPECT_TRUE(loadTaskList(list, view, kNoEvents, store));
        EXPECT_EQ(list.length(), 1);
    }
    EXPECT_EQ(readWholeFile(store.unloadedTaskListFile()), first);
    EXPECT_EQ(readWholeFile(store.configDir + "/edown.unloaded.2.ini"), second);
}

TEST_F(TaskStoreTest, ResumeFilesThatCannotBeTakenStayWhereTheyAre) {
    ASSERT_TRUE(ensureFolder(configFile("10")));  // a folder where resume bytes should be
    ASSERT_TRUE(writeWholeFile(configFile("11"), ""));
    ASSERT_TRUE(writeWholeFile(configFile("edown.ini"),
                               "[1]\r\n对象信息=10\r\n[2]\r\n对象信息=11\r\n[3]\r\n对象信息=12\r\n"
                               "[任务总数]\r\n列表总数=3\r\n"));
    FakeDownloadEngine engine;
    TaskList list(engine);
    RecordingView view;
    loadTaskList(list, view, kNoEvents, paths());
    ASSERT_EQ(list.length(), 3);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(list.at(i).resumeData, "");
    EXPECT_EQ(folderEntries(paths().configDir), (std::vector<std::string>{"10", "11"}));
    EXPECT_TRUE(isDirectory(configFile("10")));
}

TEST_F(TaskStoreTest, AnUnreadableTaskListIsLeftAlone) {
    ASSERT_TRUE(ensureFolder(configFile("edown.ini")));
    FakeDownloadEngine engine;
    TaskList list(engine);
    RecordingView view;
    EXPECT_TRUE(loadTaskList(list, view, kNoEvents, paths()));
    EXPECT_EQ(list.length(), 0);
    EXPECT_TRUE(isDirectory(configFile("edown.ini")));

    appendTask(list, "http://h/1", 1, 1, "1.mp4");
    EXPECT_FALSE(saveTaskList(list, paths()));  // the save cannot replace it either
    EXPECT_TRUE(isDirectory(configFile("edown.ini")));
}

TEST_F(TaskStoreTest, LoadReplacesWhatTheListHeld) {
    ASSERT_TRUE(ensureFolder(paths().configDir));
    ASSERT_TRUE(writeWholeFile(configFile("edown.ini"),
                               "[1]\r\n文件名称=new.mp4\r\n[任务总数]\r\n列表总数=1\r\n"));
    FakeDownloadEngine engine;
    TaskList list(engine);
    appendTask(list, "http://h/old", 1, 4, "old.mp4");
    appendTask(list, "http://h/old2", 2, 4, "old2.mp4");
    RecordingView view;
    loadTaskList(list, view, kNoEvents, paths());
    ASSERT_EQ(list.length(), 1);
    EXPECT_EQ(list.at(1).fileName, "new.mp4");
    EXPECT_EQ(list.at(1).url, "");
}

TEST_F(TaskStoreTest, SettingsFileRemembersTheDownloadFolder) {
    const std::string runDir = m_dir.path();
    EXPECT_EQ(settingsFilePath(runDir), runDir + "/config/Quillmoor.ini");
    EXPECT_FALSE(settingsFileExists(runDir));
    EXPECT_EQ(readDownloadFolder(runDir), "");

    writeDownloadFolder(runDir, "/home/user/视频/");  // no config folder: nothing is written
    EXPECT_FALSE(pathExists(runDir + "/config"));

    ASSERT_TRUE(ensureFolder(runDir + "/config"));
    writeDownloadFolder(runDir, "/home/user/视频/");
    EXPECT_TRUE(settingsFileExists(runDir));
    EXPECT_EQ(readWholeFile(settingsFilePath(runDir)),
              Bytes("[DownloadPath]\r\nPath=/home/user/视频/\r\n"));
    EXPECT_EQ(readDownloadFolder(runDir), "/home/user/视频/");
    writeDownloadFolder(runDir, "/srv/");
    EXPECT_EQ(readWholeFile(settingsFilePath(runDir)), Bytes("[DownloadPath]\r\nPath=/srv/\r\n"));
}

}  // namespace
}  // namespace fl
