// The engine's events as the window applies them, from the GUI thread and from other threads.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "MainWindowFixture.h"
#include "text/GbkLiteral.h"

namespace fl::test {
namespace {

TEST_F(MainWindowTest, FindsTheTaskByItsEngineIdentity) {
    addTask({.state = kStatePaused});  // idle: -1
    addTask({.active = true});
    addTask({.active = true});
    EXPECT_EQ(window->findTaskByEngineObject(503), 3);
    EXPECT_EQ(window->findTaskByEngineObject(502), 2);
    EXPECT_EQ(window->findTaskByEngineObject(42), 0);
    EXPECT_EQ(window->findTaskByEngineObject(-1), 1);  // as the lookup itself is defined
}

TEST_F(MainWindowTest, SizeKnownSetsSizeIdentityAndState) {
    FakeEngineTask& fake = addTask({.state = kStatePaused, .active = true});
    list().setStateImage(0, kStatePaused);
    EXPECT_EQ(engine.fireEvent(fake, SizeKnown, 0, 5000000), 0);
    const DownloadTask& task = tasks.at(1);
    EXPECT_EQ(task.fileSize, 5000000);
    EXPECT_EQ(task.objectId, 501);
    EXPECT_EQ(task.state, kStateDownloading);
    EXPECT_EQ(list().cellText(0, kColumnSize), QStringLiteral("4.8MB"));
    EXPECT_EQ(list().itemValue(0), 501);
    EXPECT_EQ(list().stateImage(0), kStatePaused);  // the picture is not changed here
}

TEST_F(MainWindowTest, EventsOfNoTaskAndIgnoredEventsChangeNothing) {
    FakeEngineTask& fake = addTask({.state = kStatePaused, .fileSize = 100, .active = true});
    for (int32_t event : {3, 4, 7, 9}) {
        EXPECT_EQ(engine.fireEvent(fake, event, 0, 100, 0, 999), 0);
    }
    for (int32_t event : {5, 6, 8, 16, 18, 1, 42}) {
        EXPECT_EQ(engine.fireEvent(fake, event, 0, 100, 100), 0);
    }
    EXPECT_EQ(tasks.length(), 1);
    EXPECT_EQ(tasks.at(1).state, kStatePaused);
    EXPECT_EQ(tasks.at(1).fileSize, 100);
    EXPECT_EQ(list().cellText(0, kColumnSize), QStringLiteral("1KB"));
}

TEST_F(MainWindowTest, WritingContinuedMarksTheTaskDownloading) {
    FakeEngineTask& fake = addTask({.state = kStatePaused, .active = true});
    engine.fireEvent(fake, WritingContinued, 0, 100, 200);
    EXPECT_EQ(tasks.at(1).state, kStateDownloading);
    EXPECT_EQ(list().stateImage(0), kStateDownloading);
}

class TaskEndedTest : public MainWindowTest {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    FakeEngineTask& addDownload(int32_t size) {
        FakeEngineTask& fake = addTask({.state = kStateDownloading,
                                        .fileName = "片.mp4"_gbk,
                                        .fileSize = size,
                                        .active = true});
        tasks.at(1).savePath = utf8ToGbk(dir.path().toStdString()) + "/";
        writeFile(QStringLiteral("片.mp4.tmp"), "data");
        return fake;
    }
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile(const QString& name) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir;
};

TEST_F(TaskEndedTest, FullSizeFinishesRenamesAndPlaysTheSoundOnce) {
    FakeEngineTask& fake = addDownload(4);
    list().setCellQText(0, kColumnSpeed, QStringLiteral("3 kb/s"));
    list().setCellQText(0, kColumnRemaining, QStringLiteral("00:00:01"));
    clickRow(0);
    engine.fireEvent(fake, TaskEnded, 0, 4);
    EXPECT_EQ(tasks.at(1).state, kStateFinished);
    EXPECT_EQ(tasks.at(1).progressText, "100%");
    EXPECT_EQ(list().stateImage(0), kStateFinished);
    EXPECT_EQ(list().cellText(0, kColumnProgress), QStringLiteral("100%"));
    EXPECT_EQ(list().cellText(0, kColumnSpeed), QStringLiteral(" "));
    EXPECT_EQ(list().cellText(0, kColumnRemaining), QStringLiteral(" "));
    EXPECT_EQ(readFile(QStringLiteral("片.mp4")), "data");
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("片.mp4.tmp"))));
    EXPECT_EQ(soundsPlayed, 1);
    EXPECT_FALSE(startButton().isEnabled());
    EXPECT_FALSE(pauseButton().isEnabled());
}

TEST_F(TaskEndedTest, NoSoundWhenTheSwitchIsOff) {
    FakeEngineTask& fake = addDownload(4);
    window->soundCheckBox().setChecked(false);
    engine.fireEvent(fake, TaskEnded, 0, 4);
    EXPECT_EQ(tasks.at(1).state, kStateFinished);
    EXPECT_EQ(soundsPlayed, 0);
}

TEST_F(TaskEndedTest, FewerBytesThanTheSizeLeaveTheTaskAsItIs) {
    FakeEngineTask& fake = addDownload(4);
    engine.fireEvent(fake, TaskEnded, 0, 3);
    EXPECT_EQ(tasks.at(1).state, kStateDownloading);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("片.mp4.tmp"))));
    EXPECT_EQ(soundsPlayed, 0);
}

TEST_F(TaskEndedTest, AnExistingFinalFileIsNeverReplaced) {
    FakeEngineTask& fake = addDownload(4);
    writeFile(QStringLiteral("片.mp4"), "older");
    engine.fireEvent(fake, TaskEnded, 0, 4);
    EXPECT_EQ(tasks.at(1).state, kStateFinished);
    EXPECT_EQ(readFile(QStringLiteral("片.mp4")), "older");
    EXPECT_EQ(readFile(QStringLiteral("片.mp4.tmp")), "data");
}

TEST_F(MainWindowTest, ConnectionFailedRemovesTheTaskAndKeepsTheOthersInOrder) {
    for (const char* name : {"1.mp4", "2.mp4", "3.mp4"})
        addTask({.state = kStateDownloading, .fileName = name, .active = true});
    clickRow(2);
    FakeEngineTask& failing = FakeDownloadEngine::fakeOf(*tasks.at(2).engineTask);
    const int serial = failing.serial();
    engine.fireEvent(failing, ConnectionFailed);
    ASSERT_EQ(tasks.length(), 2);
    EXPECT_EQ(tasks.at(1).fileName, "1.mp4");
    EXPECT_EQ(tasks.at(2).fileName, "3.mp4");
    EXPECT_EQ(list().rowCount(), 2);
    EXPECT_EQ(list().cellText(1, kColumnName), QStringLiteral("3.mp4"));
    EXPECT_EQ(engine.taskBySerial(serial), nullptr);
    // The selection stays on its task, and refreshButtons ran for it.
    EXPECT_EQ(list().currentSelection(), 1);
    EXPECT_EQ(window->currentTaskIndex(), 2);
    // Unlike the delete command, the failure leaves the timer alone.
    EXPECT_TRUE(window->progressTimer().isActive());
}

TEST_F(MainWindowTest, ConnectionFailedOfNoTaskStillRefreshesTheButtons) {
    FakeEngineTask& fake = addTask({.state = kStateDownloading, .active = true});
    engine.fireEvent(fake, ConnectionFailed, 0, 0, 0, 999);
    EXPECT_EQ(tasks.length(), 1);
    EXPECT_FALSE(deleteButton().isEnabled());
}

// An engine thread's event is applied on the GUI thread while that thread waits; FileExists
// and ignored events are answered without the GUI thread.
TEST_F(MainWindowTest, EventsFromAnEngineThreadAreAppliedOnTheGuiThread) {
    FakeEngineTask& fake = addTask({.state = kStatePaused, .active = true});
    std::atomic<int> answeredAtOnce{0};
    std::thread quick([&] {
        for (int32_t event : {FileExists, DataReceived, ConnectionStarted})
            if (engine.fireEvent(fake, event, 0, 10, 10) == 0) ++answeredAtOnce;
    });
    quick.join();  // would hang if these waited for the (blocked) GUI thread
    EXPECT_EQ(answeredAtOnce, 3);

    std::atomic<bool> returned{false};
    std::thread engineThread([&] {
        engine.fireEvent(fake, SizeKnown, 0, 2048);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);  // waits for the GUI thread
    EXPECT_EQ(tasks.at(1).fileSize, 0);
    while (!returned) processEvents();
    engineThread.join();
    EXPECT_EQ(tasks.at(1).fileSize, 2048);
    EXPECT_EQ(list().cellText(0, kColumnSize), QStringLiteral("2KB"));
}

TEST_F(MainWindowTest, ConnectionFailedFromAnEngineThreadReleasesTheObjectThere) {
    addTask({.state = kStateDownloading, .fileName = "1.mp4", .active = true});
    FakeEngineTask& failing =
        addTask({.state = kStateDownloading, .fileName = "2.mp4", .active = true});
    const int serial = failing.serial();
    std::thread::id releasedOn;
    std::atomic<bool> done{false};
    std::thread engineThread([&] {
        engine.fireEvent(failing, ConnectionFailed);
        releasedOn = std::this_thread::get_id();
        done = true;
    });
    while (!done) processEvents();
    const std::thread::id engineId = engineThread.get_id();
    engineThread.join();
    EXPECT_EQ(tasks.length(), 1);
    EXPECT_EQ(list().rowCount(), 1);
    EXPECT_EQ(engine.taskBySerial(serial), nullptr);
    const std::vector<FakeCall> destroys = engine.callsOf(FakeCall::Destroy);
    ASSERT_EQ(destroys.size(), 1u);
    EXPECT_EQ(destroys[0].serial, serial);
    EXPECT_EQ(releasedOn, engineId);
}

// Events raised while a command runs wait until it has returned: the command sees a list
// that does not change under it.
TEST_F(MainWindowTest, EventsArrivingDuringACommandWaitForItsEnd) {
    addTask({.state = kStateDownloading, .fileName = "1.mp4", .active = true});
    FakeEngineTask& second =
        addTask({.state = kStateDownloading, .fileName = "2.mp4", .active = true});
    FakeEngineTask& third =
        addTask({.state = kStateDownloading, .fileName = "3.mp4", .active = true});
    clickRow(0);
    std::atomic<bool> fired{false};
    std::thread failing([&] {
        engine.fireEvent(second, ConnectionFailed);
        fired = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    window->deleteSelectedTask();  // the pending failure is not applied in between
    EXPECT_EQ(tasks.length(), 2);
    EXPECT_EQ(list().rowCount(), 2);
    while (!fired) processEvents();
    failing.join();
    ASSERT_EQ(tasks.length(), 1);
    EXPECT_EQ(tasks.at(1).fileName, "3.mp4");
    EXPECT_EQ(list().cellText(0, kColumnName), QStringLiteral("3.mp4"));
    EXPECT_EQ(FakeDownloadEngine::fakeOf(*tasks.at(1).engineTask).serial(), third.serial());
}

TEST_F(TaskEndedTest, ATransferEndingDuringTheSaveIsSavedFinishedAndAFailureChangesNothing) {
    // Task 1 completes while the save stops the transfers: its stop is refused (the engine is
    // delivering its end) and its end arrives from an engine thread a moment later. Task 2
    // fails meanwhile, its size still unknown: it is neither removed (that would move the rows
    // being written) nor taken for finished by its end with 0 bytes.
    FakeEngineTask& ending = addDownload(4);
    ending.stopResult = false;
    FakeEngineTask& failing =
        addTask({.state = kStateDownloading, .fileName = "b.mp4", .active = true});
    failing.stopResult = false;
    QTemporaryDir config;
    StorePaths paths;
    paths.configDir = config.path().toStdString();
    std::thread engineThread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(engine.fireEvent(failing, ConnectionFailed, 1), 0);
        EXPECT_EQ(engine.fireEvent(ending, TaskEnded, 0, 4), 0);
        EXPECT_EQ(engine.fireEvent(failing, TaskEnded, 0, 0), 0);
    });
    window->saveTasks(paths);
    engineThread.join();
    ASSERT_EQ(tasks.length(), 2);
    EXPECT_EQ(tasks.at(1).state, kStateFinished);
    EXPECT_EQ(tasks.at(2).state, kStateDownloading);
    EXPECT_EQ(readFile(QStringLiteral("片.mp4")), "data");
    QFile saved(config.filePath(QStringLiteral("edown.ini")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    const int first = bytes.indexOf(QByteArray::fromStdString("[1]"));
    const int second = bytes.indexOf(QByteArray::fromStdString("[2]"));
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    const QByteArray state = QByteArray::fromStdString(std::string("下载状态="_gbk));
    EXPECT_EQ(bytes.mid(bytes.indexOf(state, first), state.size() + 1), state + "4");
    EXPECT_EQ(bytes.mid(bytes.indexOf(state, second), state.size() + 1), state + "0");
    EXPECT_TRUE(bytes.contains(QByteArray::fromStdString(std::string("列表总数=2"_gbk))));
}

TEST_F(MainWindowTest, EventsAfterTheSaveAreAnsweredWithoutEffect) {
    QTemporaryDir dir;
    FakeEngineTask& fake = addTask({.state = kStateDownloading, .active = true});
    StorePaths paths;
    paths.configDir = dir.path().toStdString();
    window->saveTasks(paths);
    std::thread late([&] { EXPECT_EQ(engine.fireEvent(fake, SizeKnown, 0, 77), 0); });
    late.join();
    EXPECT_EQ(tasks.at(1).fileSize, 0);
}

}  // namespace
}  // namespace fl::test
