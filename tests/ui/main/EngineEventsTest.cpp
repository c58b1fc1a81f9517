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
        DownloadTask& task = tasks.at(1);
        task.savePath = utf8ToGbk(dir.path().toStdString()) + "/";
        task.engineParams.localFile = task.savePath + task.fileName + ".tmp";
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

// When the name asked for was taken (FileExists, answered on the connection thread), the
// engine writes under a numbered name; the task takes it, at the next event, tick or pause,
// and the end renames that file, never the ".tmp" an earlier run left under the first name.
TEST_F(TaskEndedTest, TheTaskTakesTheNumberedNameItsEngineWritesUnder) {
    enum class Then { End, Tick, Pause };
    struct Case {
        const char* what;
        int nameTaken;  // FileExists events of the download
        Then then;
        const char16_t* wantName;
    };
    const Case cases[] = {
        {.what = "own name", .nameTaken = 0, .then = Then::End, .wantName = u"片.mp4"},
        {.what = "first number", .nameTaken = 1, .then = Then::End, .wantName = u"片(1).mp4"},
        {.what = "second number", .nameTaken = 2, .then = Then::End, .wantName = u"片(2).mp4"},
        {.what = "seen by a tick", .nameTaken = 1, .then = Then::Tick, .wantName = u"片(1).mp4"},
        {.what = "seen by a pause", .nameTaken = 1, .then = Then::Pause, .wantName = u"片(1).mp4"},
    };
    int32_t identity = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resizeTaskList(tasks, 0);
        list().setRowCount(0);
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        FakeEngineTask& fake = addDownload(4);
        fake.identity = ++identity;  // an engine never gives one twice
        writeFile(QStringLiteral("片.mp4.tmp"), c.nameTaken > 0 ? "stale" : "data");
        if (c.nameTaken > 0)
            writeFile(QString::fromUtf16(c.wantName) + QStringLiteral(".tmp"), "data");
        std::thread connection([&] {
            for (int k = 0; k < c.nameTaken; ++k) EXPECT_EQ(engine.fireEvent(fake, FileExists), 0);
        });
        connection.join();  // answered without the GUI thread
        const QString wantName = QString::fromUtf16(c.wantName);
        switch (c.then) {
            case Then::End:
                engine.fireEvent(fake, TaskEnded, 0, 4);
                EXPECT_EQ(tasks.at(1).state, kStateFinished);
                EXPECT_EQ(readFile(wantName), "data");
                EXPECT_FALSE(QFile::exists(dir.filePath(wantName + QStringLiteral(".tmp"))));
                if (c.nameTaken > 0) {
                    EXPECT_EQ(readFile(QStringLiteral("片.mp4.tmp")), "stale");
                }
                break;
            case Then::Tick:
                window->refreshProgress();
                break;
            case Then::Pause:
                clickRow(0);
                window->pauseSelectedTask();
                EXPECT_EQ(tasks.at(1).state, kStatePaused);
                break;
        }
        EXPECT_EQ(gbkQ(tasks.at(1).fileName), wantName);
        EXPECT_EQ(list().cellText(0, kColumnName), wantName);
    }
}

// A failed download keeps its task in its row: Failed, with the bytes the engine's stop hands
// over, its reason as the row's tooltip and the failure word in the speed column, until it is
// started again; the end of that download still on its way changes nothing.
TEST_F(MainWindowTest, ConnectionFailedKeepsTheTaskFailedUntilItIsStartedAgain) {
    for (const char* name : {"1.mp4", "2.mp4", "3.mp4"})
        addTask({.state = kStateDownloading, .fileName = name, .fileSize = 10, .active = true});
    clickRow(1);
    FakeEngineTask& failing = FakeDownloadEngine::fakeOf(*tasks.at(2).engineTask);
    failing.failure = {FailureKind::HttpError, "HTTP 403"};
    failing.stopResumeBytes = "partial";
    const int32_t identity = failing.identity;
    list().setCellQText(1, kColumnSpeed, QStringLiteral("7 kb/s"));
    list().setCellQText(1, kColumnRemaining, QStringLiteral("00:00:03"));
    engine.fireEvent(failing, ConnectionFailed, 1);

    ASSERT_EQ(tasks.length(), 3);
    EXPECT_EQ(tasks.at(2).fileName, "2.mp4");
    EXPECT_EQ(tasks.at(2).state, kStateFailed);
    EXPECT_EQ(tasks.at(2).resumeData, "partial");
    EXPECT_EQ(tasks.at(1).state, kStateDownloading);
    EXPECT_EQ(tasks.at(3).state, kStateDownloading);
    EXPECT_EQ(list().stateImage(1), kStateFailed);
    EXPECT_EQ(list().cellText(1, kColumnSpeed), QStringLiteral(u"失败"));
    EXPECT_EQ(list().cellText(1, kColumnRemaining), QStringLiteral(" "));
    EXPECT_EQ(list().rowToolTip(1), QStringLiteral(u"下载失败：HTTP 403"));
    EXPECT_TRUE(list().rowToolTip(0).isEmpty());
    EXPECT_EQ(engine.taskBySerial(failing.serial()), &failing);
    EXPECT_EQ(engine.countCalls(FakeCall::Destroy), 0);
    EXPECT_EQ(list().currentSelection(), 1);
    EXPECT_TRUE(startButton().isEnabled());
    EXPECT_FALSE(pauseButton().isEnabled());
    EXPECT_TRUE(deleteButton().isEnabled());
    EXPECT_TRUE(window->progressTimer().isActive());

    // The download's end, even with every byte counted, and the ticks leave it Failed.
    engine.fireEvent(failing, TaskEnded, 0, 10, 0, identity);
    window->refreshProgress();
    EXPECT_EQ(tasks.at(2).state, kStateFailed);
    EXPECT_EQ(list().cellText(1, kColumnSpeed), QStringLiteral(u"失败"));
    EXPECT_EQ(soundsPlayed, 0);

    // Started again: from its bytes, the reason gone.
    window->startSelectedTask();
    const std::vector<FakeCall> resumes = engine.callsOf(FakeCall::Resume);
    ASSERT_EQ(resumes.size(), 1u);
    EXPECT_EQ(resumes[0].resumeData, "partial");
    EXPECT_EQ(tasks.at(2).state, kStateDownloading);
    EXPECT_EQ(tasks.at(2).failure.kind, FailureKind::None);
    EXPECT_EQ(list().stateImage(1), kStateDownloading);
    EXPECT_EQ(list().cellText(1, kColumnSpeed), QStringLiteral(" "));
    EXPECT_TRUE(list().rowToolTip(1).isEmpty());
    EXPECT_FALSE(startButton().isEnabled());
    EXPECT_TRUE(pauseButton().isEnabled());
}

// A failure whose stop the engine refuses (the download is already ending) keeps the task
// Failed without resume bytes; its end, arriving under the identity still answered, does not
// make it Finished.
TEST_F(MainWindowTest, AFailedDownloadThatCannotBeStoppedStaysFailedAtItsEnd) {
    FakeEngineTask& fake = addTask({.state = kStateDownloading, .fileSize = 10, .active = true});
    fake.stopResult = false;
    engine.fireEvent(fake, ConnectionFailed, 1);
    engine.fireEvent(fake, TaskEnded, 0, 10);
    EXPECT_EQ(tasks.at(1).state, kStateFailed);
    EXPECT_TRUE(tasks.at(1).resumeData.empty());
    EXPECT_EQ(list().stateImage(0), kStateFailed);
    EXPECT_EQ(soundsPlayed, 0);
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

TEST_F(MainWindowTest, ConnectionFailedFromAnEngineThreadKeepsTheObject) {
    addTask({.state = kStateDownloading, .fileName = "1.mp4", .active = true});
    FakeEngineTask& failing =
        addTask({.state = kStateDownloading, .fileName = "2.mp4", .active = true});
    std::atomic<bool> done{false};
    std::thread engineThread([&] {
        engine.fireEvent(failing, ConnectionFailed);
        done = true;
    });
    while (!done) processEvents();
    engineThread.join();
    ASSERT_EQ(tasks.length(), 2);
    EXPECT_EQ(tasks.at(2).state, kStateFailed);
    EXPECT_EQ(list().stateImage(1), kStateFailed);
    EXPECT_EQ(engine.taskBySerial(failing.serial()), &failing);
    EXPECT_EQ(engine.countCalls(FakeCall::Destroy), 0);
    EXPECT_EQ(engine.countCalls(FakeCall::Stop), 1);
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
    EXPECT_EQ(tasks.at(1).state, kStateDownloading);
    while (!fired) processEvents();
    failing.join();
    // Applied afterwards, to its task where it now stands.
    ASSERT_EQ(tasks.length(), 2);
    EXPECT_EQ(tasks.at(1).fileName, "2.mp4");
    EXPECT_EQ(tasks.at(1).state, kStateFailed);
    EXPECT_EQ(list().stateImage(0), kStateFailed);
    EXPECT_EQ(tasks.at(2).state, kStateDownloading);
    EXPECT_EQ(FakeDownloadEngine::fakeOf(*tasks.at(2).engineTask).serial(), third.serial());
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
