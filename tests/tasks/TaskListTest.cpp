/*
 * Checks the task list and its tasks against a fake download engine that records every call it
 * gets, so each test can see which engine objects were destroyed and in what order. A new task
 * starts out downloading, with zeroed fields and a fixed set of default engine parameters. Freeing
 * a task destroys its engine object and then releases it. Resizing, appending, removing and
 * destroying the list all use one-based positions. The per-task settings and numbered file names
 * are checked against tables of cases.
 */
#include <gtest/gtest.h>

#include "fakes/FakeDownloadEngine.h"
#include "tasks/TaskList.h"
#include "text/GbkLiteral.h"

namespace fl {
namespace {

// Marks each task by its url so a test can see which tasks survived, and in what order.
void fillList(TaskList& list, int n) {
    // Grows a new list to n default tasks, so the fake engine hands out serials 1..n in order; the
    // destroyed-serial tables below rely on that.
    resizeTaskList(list, n);
    for (int i = 1; i <= n; ++i) list.at(i).url = "task" + std::to_string(i);
}

std::vector<std::string> urls(const TaskList& list) {
    std::vector<std::string> out;
    // Positions are one-based and run from 1 through length() inclusive.
    for (int i = 1; i <= list.length(); ++i) out.push_back(list.at(i).url);
    return out;
}

// Serials of the engine objects destroyed, in order.
std::vector<int> destroyedSerials(const FakeDownloadEngine& engine) {
    std::vector<int> out;
    // Only Destroy calls are kept, so the Released call that follows each destroy does not show
    // up.
    for (const FakeCall& call : engine.callsOf(FakeCall::Destroy)) out.push_back(call.serial);
    return out;
}

TEST(TaskListTest, NewTaskHasZeroFieldsAndDefaultParams) {
    FakeDownloadEngine engine;
    DownloadTaskPtr task = newDownloadTask(engine);
    EXPECT_EQ(task->state, kStateDownloading);
    EXPECT_EQ(task->objectId, 0);
    EXPECT_EQ(task->fileSize, 0);
    EXPECT_EQ(task->doneSize, 0);
    EXPECT_EQ(task->elapsedSeconds, 0);
    EXPECT_TRUE(task->url.empty() && task->savePath.empty() && task->fileName.empty() &&
                task->progressText.empty() && task->resumeData.empty());
    ASSERT_NE(task->engineTask, nullptr);
    // A fresh engine object must report -1 here, before any download has been set up on it.
    EXPECT_EQ(engine.getObjectInfo(*task->engineTask), -1);

    const EngineParams& p = task->engineParams;
    EXPECT_EQ(p.mode, 1);
    EXPECT_EQ(p.ftpUser, "anonymous");
    // Only the length of the default FTP password is checked, not its text.
    EXPECT_EQ(std::string(p.ftpPassword).size(), 17u);
    EXPECT_EQ(p.connectionCount, 1);
    EXPECT_EQ(p.speedLimit, 0);
    EXPECT_EQ(p.connectTimeoutMs, 20000);
    EXPECT_EQ(p.sendTimeoutMs, 20000);
    EXPECT_EQ(p.receiveTimeoutMs, 20000);
    EXPECT_EQ(p.stopWaitMs, 1000);
    EXPECT_EQ(p.blockSize, 20480);
    EXPECT_EQ(p.uploadChunkSize, 1024);
    EXPECT_FALSE(p.messageCallback);
    EXPECT_FALSE(p.eventCallback);
    EXPECT_EQ(p.ftpTransferMode, 1);
    // The default list of extensions for binary FTP transfers must hold 33 entries.
    EXPECT_EQ(p.binaryExtensions.size(), 33u);
    EXPECT_FALSE(p.proxyAddress.has_value());
    EXPECT_FALSE(p.referer.has_value());
    // Each task made by newDownloadTask is handed back this way so that its engine object is
    // destroyed and released.
    freeDownloadTask(engine, std::move(task));
}

TEST(TaskListTest, FreeDestroysTheEngineObjectThenReleasesIt) {
    FakeDownloadEngine engine;
    DownloadTaskPtr task = newDownloadTask(engine);
    FakeEngineTask& fake = FakeDownloadEngine::fakeOf(*task->engineTask);
    fake.active = true;
    const int serial = fake.serial();
    // Clearing drops the calls made while creating the task, so only the calls made by the free
    // are counted.
    engine.clearCalls();
    freeDownloadTask(engine, std::move(task));

    std::vector<FakeCall> calls = engine.calls();
    // Exactly two calls are allowed, so freeing an active object makes no other engine call, such
    // as a stop.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, FakeCall::Destroy);
    EXPECT_EQ(calls[1].kind, FakeCall::Released);
    EXPECT_EQ(calls[0].serial, serial);
    EXPECT_TRUE(engine.liveTasks().empty());
}

TEST(TaskListTest, ResizeKeepsThePrefixFreesTheTailInOrderAndAppendsDefaults) {
    struct Case {
        int from;
        int to;
        std::vector<std::string> expected;
        std::vector<int> destroyed;  // serials; task i has serial i
    };
    // For 4 -> 2, tasks 3 and 4 are freed in ascending order (serials {3, 4}) and task1 and task2
    // keep their urls. For 2 -> 4, two default tasks with empty urls are appended and nothing is
    // destroyed.
    const Case cases[] = {
        {3, 0, {}, {1, 2, 3}},
        {0, 0, {}, {}},
        {2, 4, {"task1", "task2", "", ""}, {}},
        {4, 2, {"task1", "task2"}, {3, 4}},
        {2, 2, {"task1", "task2"}, {}},
        {2, -1, {"task1", "task2"}, {}},  // a negative length changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        FakeDownloadEngine engine;
        TaskList list(engine);
        fillList(list, c.from);
        engine.clearCalls();
        resizeTaskList(list, c.to);
        EXPECT_EQ(urls(list), c.expected);
        EXPECT_EQ(destroyedSerials(engine), c.destroyed);
        // Every live engine object must belong to a task still in the list, so no freed task leaks
        // and no appended task lacks an object.
        EXPECT_EQ(static_cast<int>(engine.liveTasks().size()), list.length());
        // Only appended positions are checked for defaults; when the list shrank or stayed the
        // same, this loop runs zero times.
        for (int i = c.from + 1; i <= list.length(); ++i) {
            EXPECT_EQ(list.at(i).engineParams.blockSize, 20480);
            EXPECT_EQ(list.at(i).state, kStateDownloading);
        }
    }
}

TEST(TaskListTest, AppendAddsADefaultTaskAtTheEndAndReturnsIt) {
    FakeDownloadEngine engine;
    TaskList list(engine);
    fillList(list, 2);
    // The address is kept to prove that appending does not move existing tasks.
    const DownloadTask* first = &list.at(1);
    engine.clearCalls();
    DownloadTask& task = list.append();
    EXPECT_EQ(list.length(), 3);
    EXPECT_EQ(&task, &list.at(3));
    EXPECT_EQ(&list.at(1), first);  // tasks never move
    EXPECT_EQ(urls(list), (std::vector<std::string>{"task1", "task2", ""}));
    EXPECT_EQ(task.state, kStateDownloading);
    EXPECT_EQ(task.engineParams.blockSize, 20480);
    ASSERT_NE(task.engineTask, nullptr);
    EXPECT_EQ(engine.countCalls(FakeCall::Destroy), 0);
    EXPECT_EQ(engine.liveTasks().size(), 3u);
}

TEST(TaskListTest, RemoveClosesTheGapAndIgnoresPositionsOutsideTheList) {
    struct Case {
        int position;
        std::vector<std::string> expected;
        std::vector<int> destroyed;
    };
    // Positions 0, 4 and -1 fall outside 1..3 and must leave both the list and the engine
    // untouched.
    const Case cases[] = {
        {2, {"task1", "task3"}, {2}},         {1, {"task2", "task3"}, {1}},
        {3, {"task1", "task2"}, {3}},         {0, {"task1", "task2", "task3"}, {}},
        {4, {"task1", "task2", "task3"}, {}}, {-1, {"task1", "task2", "task3"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        FakeDownloadEngine engine;
        TaskList list(engine);
        fillList(list, 3);
        engine.clearCalls();
        removeDownloadTask(list, c.position);
        EXPECT_EQ(urls(list), c.expected);
        EXPECT_EQ(destroyedSerials(engine), c.destroyed);
    }
}

TEST(TaskListTest, DestroyingTheListFreesEveryTaskInOrder) {
    FakeDownloadEngine engine;
    {
        TaskList list(engine);
        fillList(list, 3);
        engine.clearCalls();
    }
    // The destructor frees tasks from first to last, in the same order as a resize to zero.
    EXPECT_EQ(destroyedSerials(engine), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(engine.liveTasks().empty());
}

TEST(TaskListTest, PerTaskSettings) {
    FakeDownloadEngine engine;
    int calls = 0;
    // The call count proves that each task had this very callback installed.
    EngineEventCallback callback = [&](int32_t, int32_t, int32_t, int32_t, int32_t) {
        ++calls;
        return 0;
    };
    struct Case {
        const char* name;
        bool restored;
        int32_t speedLimit, connections;
        std::string user, password;
        int32_t expectSpeed, expectConnections;
        std::string expectUser, expectPassword;
    };
    // A new task given zero connections falls back to 1 connection and the default FTP login. A
    // restored task always gets 5 connections.
    const Case cases[] = {
        {"new, nothing passed", false, 0, 0, "", "", 0, 1, "anonymous", kDefaultFtpPassword},
        {"new, all passed", false, 300, 3, "u", "p", 300, 3, "u", "p"},
        {"restored", true, 0, 0, "", "", 0, 5, "anonymous", kDefaultFtpPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadTaskPtr task = newDownloadTask(engine);
        task->url = "http://h/v.mp4";
        task->savePath = "/dl/";
        task->fileName = "视频.mp4"_gbk;
        if (c.restored) {
            applyRestoredTaskSettings(*task, callback);
        } else {
            applyNewTaskSettings(*task, callback, c.speedLimit, c.connections, c.user, c.password);
        }
        const EngineParams& p = task->engineParams;
        EXPECT_EQ(p.mode, 4096);
        EXPECT_EQ(p.sourceUrl, "http://h/v.mp4");
        // The local file is the save path, then the file name, then ".tmp", built from the raw GBK
        // bytes.
        EXPECT_EQ(p.localFile, "/dl/视频.mp4.tmp"_gbk);
        EXPECT_EQ(p.speedLimit, c.expectSpeed);
        EXPECT_EQ(p.connectionCount, c.expectConnections);
        EXPECT_EQ(p.ftpUser, c.expectUser);
        EXPECT_EQ(p.ftpPassword, c.expectPassword);
        EXPECT_EQ(p.blockSize, 20480);
        ASSERT_TRUE(p.eventCallback);
        // The callback fires once per case, which adds up to the 3 calls checked after the loop.
        p.eventCallback(SizeKnown, 0, 0, 0, 0);
        freeDownloadTask(engine, std::move(task));
    }
    EXPECT_EQ(calls, 3);
}

// The other names a fresh download takes when its own is taken: the number goes before the
// name's own extension, a ".tmp" ending stays last, and the folder is never touched.
TEST(TaskListTest, NumberedLocalFileNames) {
    struct Case {
        std::string path;
        int k;
        std::string want;
    };
    // For k = 12, "/dl/clip.mp4.tmp" becomes "/dl/clip(12).mp4.tmp": the .tmp ending is set aside
    // and the number goes before the extension of what remains. A name that is only an extension,
    // as in "/dl/.mp4.tmp", takes the number after it. A dot in the folder name is ignored.
    const Case cases[] = {
        {.path = "/dl/clip.mp4.tmp", .k = 1, .want = "/dl/clip(1).mp4.tmp"},
        {.path = "/dl/clip.mp4.tmp", .k = 12, .want = "/dl/clip(12).mp4.tmp"},
        {.path = "/dl/clip.tmp", .k = 1, .want = "/dl/clip(1).tmp"},
        {.path = "/dl/clip", .k = 1, .want = "/dl/clip(1)"},
        {.path = "/dl/a.b/clip", .k = 2, .want = "/dl/a.b/clip(2)"},
        {.path = "/dl/.mp4.tmp", .k = 1, .want = "/dl/.mp4(1).tmp"},
        {.path = "/dl/视频.mp4.tmp"_gbk, .k = 3, .want = "/dl/视频(3).mp4.tmp"_gbk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(numberedLocalFile(c.path, c.k), c.want);
    }
}

}  // namespace
}  // namespace fl
