// The main window over the real download engine and a local HTTP server: a download runs to
// its end, a paused download survives a save and a restore and completes with the page's
// headers, a page served instead of the video is told and leaves no file, a failed download
// stays in the list and goes on when started again, and a stale ".tmp" of an earlier run is
// never taken for a download.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "engine/CurlDownloadEngine.h"
#include "platform/gui/Dialogs.h"
#include "platform/gui/PictureButton.h"
#include "support/HttpTestServer.h"
#include "support/TempFolder.h"
#include "support/TestWatchdog.h"
#include "tasks/TaskList.h"
#include "tasks/TaskStore.h"
#include "text/GbkCodec.h"
#include "text/GbkLiteral.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TaskTableView.h"

namespace fl::test {
namespace {

std::string randomBytes(size_t n) {
    std::mt19937 gen(1234);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

QByteArray sha1(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class MainWindowEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setMessageBoxHandler([this](QWidget*, const QString& text, const QString&, int) {
            messages.push_back(text);
            return 1;
        });
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.listening());
        QDir(dir.path()).mkpath(QStringLiteral("downloads"));
        store.configDir = dir.filePath(QStringLiteral("config")).toStdString();
        startProgram();
    }
    void TearDown() override {
        stopProgram(false);
        setMessageBoxHandler({});
    }

    // One run of the program's window over the engine, as start-up builds it.
    void startProgram() {
        engine = std::make_unique<CurlDownloadEngine>(
            dir.filePath(QStringLiteral("identity")).toStdString());
        engine->setNetworkOptions(20480, 0, 0);
        tasks = std::make_unique<TaskList>(*engine);
        window = std::make_unique<MainWindow>(*engine, *tasks);
        window->setCompletionSoundPlayer([this] { ++sounds; });
        window->show();
    }
    void stopProgram(bool save) {
        if (!window) return;
        if (save) window->saveTasks(store);
        window.reset();
        tasks.reset();
        engine.reset();
    }

    // The new-task path: task and row appended together, then the engine starts it.
    // With page headers, as the sniffing hands them over.
    void addDownload(const std::string& url, const std::string& name, bool pageHeaders = false) {
        DownloadTask& task = tasks->append();
        task.url = url;
        task.savePath = downloads() + "/";
        task.fileName = name;
        applyNewTaskSettings(task, window->engineEventCallback());
        if (pageHeaders) {
            task.engineParams.referer = kPage;
            task.engineParams.cookie = kCookie;
            task.engineParams.userAgent = kAgent;
        }
        window->listView().appendCreatedRow(task);
        ASSERT_TRUE(engine->addTask(*task.engineTask, task.engineParams));
    }

    bool waitFor(const std::function<bool()>& condition, int ms) {
        return QTest::qWaitFor(condition, ms);
    }

    std::string downloads() const {
        return dir.filePath(QStringLiteral("downloads")).toStdString();
    }
    QString downloadPath(const QString& name) const {
        return dir.filePath(QStringLiteral("downloads/") + name);
    }

    TestWatchdog watchdog{std::chrono::seconds(50)};
    QTemporaryDir dir;
    HttpTestServer server;
    StorePaths store;
    std::unique_ptr<CurlDownloadEngine> engine;
    std::unique_ptr<TaskList> tasks;
    std::unique_ptr<MainWindow> window;
    int sounds = 0;
    std::vector<QString> messages;

    static constexpr const char* kPage = "http://page.example/watch/1";
    static constexpr const char* kCookie = "sid=abc";
    static constexpr const char* kAgent = "Mozilla/5.0 Chrome/120.0";
};

TEST_F(MainWindowEngineTest, ADownloadCompletesWithCheckMarkAndItsFinalName) {
    const std::string body = randomBytes(300000);
    server.serve("/v.mp4", body);
    addDownload(server.url("/v.mp4"), "clip.mp4");
    ASSERT_TRUE(waitFor([&] { return tasks->at(1).state == kStateFinished; }, 20000));
    TaskTableView& view = window->listView();
    EXPECT_EQ(view.stateImage(0), kStateFinished);
    EXPECT_EQ(view.cellText(0, kColumnSize), QStringLiteral("292KB"));
    EXPECT_EQ(view.cellText(0, kColumnProgress), QStringLiteral("100%"));
    EXPECT_EQ(view.cellText(0, kColumnSpeed), QStringLiteral(" "));
    EXPECT_EQ(view.cellText(0, kColumnRemaining), QStringLiteral(" "));
    EXPECT_EQ(tasks->at(1).fileSize, 300000);
    EXPECT_EQ(view.itemValue(0), tasks->at(1).objectId);
    EXPECT_GT(tasks->at(1).objectId, 0);
    EXPECT_EQ(readFile(downloadPath(QStringLiteral("clip.mp4"))), QByteArray::fromStdString(body));
    EXPECT_FALSE(QFile::exists(downloadPath(QStringLiteral("clip.mp4.tmp"))));
    EXPECT_EQ(sounds, 1);
    // Finished: no further progress.
    window->refreshProgress();
    EXPECT_EQ(view.cellText(0, kColumnProgress), QStringLiteral("100%"));
}

// A run that ends without its close (a crash, a kill) leaves the list as it was kept while
// the bytes arrived: the download comes back Paused and, started, completes from its
// engine's control record, or from zero beside its partial file when there is none yet.
TEST_F(MainWindowEngineTest, ADownloadCutOffWithoutACloseComesBackAndCompletes) {
    struct Case {
        const char* name;
        bool recorded;  // cut off after a control record was written
        bool damaged;   // ... and that record was damaged on disk before the restart
    };
    for (const Case c :
         {Case{.name = "with a control record", .recorded = true, .damaged = false},
          Case{.name = "before the first control record", .recorded = false, .damaged = false},
          Case{.name = "with a damaged control record", .recorded = true, .damaged = true}}) {
        SCOPED_TRACE(c.name);
        const bool recorded = c.recorded;
        // A usable record: the download goes on from it.
        const bool goesOn = c.recorded && !c.damaged;
        if (recorded) engine->setControlRecordInterval(std::chrono::milliseconds(50));
        window->loadTasks(store);
        const std::string body = randomBytes(400000);
        server.serve("/cut.mp4", body);
        server.setBytesPerSecond(100000);
        addDownload(server.url("/cut.mp4"), "cut.mp4");
        ASSERT_TRUE(waitFor(
            [&] {
                window->refreshProgress();
                return tasks->at(1).doneSize > 50000;
            },
            20000));
        window.reset();  // no saveTasks: what is on disk is what the run kept
        tasks.reset();
        engine.reset();
        ASSERT_TRUE(QFile::exists(downloadPath(QStringLiteral("cut.mp4.tmp"))));
        EXPECT_EQ(QFile::exists(downloadPath(QStringLiteral("cut.mp4.tmp.flctl"))), recorded);
        if (c.damaged) {
            QFile record(downloadPath(QStringLiteral("cut.mp4.tmp.flctl")));
            ASSERT_TRUE(record.open(QIODevice::ReadWrite));
            QByteArray bytes = record.readAll();
            ASSERT_GT(bytes.size(), 8);
            bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
            record.seek(0);
            record.write(bytes);
            record.close();
        }

        server.setBytesPerSecond(0);
        startProgram();
        window->loadTasks(store);
        ASSERT_EQ(tasks->length(), 1);
        EXPECT_EQ(tasks->at(1).state, kStatePaused);
        EXPECT_EQ(tasks->at(1).resumeData.empty(), !recorded);
        EXPECT_EQ(window->listView().cellText(0, 0), QStringLiteral("cut.mp4"));
        server.clearRequests();
        window->listView().selectRow(0);
        window->startSelectedTask();
        ASSERT_EQ(tasks->at(1).state, kStateDownloading);
        ASSERT_TRUE(waitFor([&] { return tasks->at(1).state == kStateFinished; }, 30000));
        // Without a usable record the download starts from zero in place of its own partial
        // file (its size was known, so the name is its own download's).
        const QString finalName = QStringLiteral("cut.mp4");
        EXPECT_EQ(window->listView().cellText(0, kColumnName), finalName);
        EXPECT_EQ(sha1(readFile(downloadPath(finalName))), sha1(QByteArray::fromStdString(body)));
        EXPECT_EQ(folderEntries(downloads()), std::vector<std::string>{"cut.mp4"});
        if (goesOn) {
            // Went on from the record: nothing asked from the first byte again.
            for (const auto& r : server.requestsFor("/cut.mp4"))
                EXPECT_NE(r.header("range").rfind("bytes=0-", 0), 0u) << r.header("range");
        }
        // The next round starts from an empty list and folder.
        window.reset();
        tasks.reset();
        engine.reset();
        QDir(QString::fromStdString(store.configDir)).removeRecursively();
        QDir(QString::fromStdString(downloads())).removeRecursively();
        QDir(dir.path()).mkpath(QStringLiteral("downloads"));
        startProgram();
    }
}

TEST_F(MainWindowEngineTest, APausedDownloadSurvivesARestartAndCompletes) {
    const std::string body = randomBytes(600000);
    server.serve("/big.mp4", body);
    server.setBytesPerSecond(150000);
    addDownload(server.url("/big.mp4"), "big.mp4", true);
    ASSERT_TRUE(waitFor(
        [&] {
            window->refreshProgress();
            return tasks->at(1).fileSize > 0 && tasks->at(1).doneSize > 50000;
        },
        20000));
    window->listView().selectRow(0);
    window->pauseSelectedTask();
    ASSERT_EQ(tasks->at(1).state, kStatePaused);
    ASSERT_FALSE(tasks->at(1).resumeData.empty());
    const int32_t objectId = tasks->at(1).objectId;

    stopProgram(true);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(store.taskListFile())));
    server.setBytesPerSecond(0);
    startProgram();
    window->loadTasks(store);

    ASSERT_EQ(tasks->length(), 1);
    EXPECT_EQ(tasks->at(1).state, kStatePaused);
    EXPECT_EQ(tasks->at(1).objectId, objectId);
    EXPECT_EQ(window->listView().stateImage(0), kStatePaused);
    EXPECT_EQ(window->listView().cellText(0, kColumnName), QStringLiteral("big.mp4"));
    EXPECT_FALSE(tasks->at(1).resumeData.empty());
    // Kept on disk during the run.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(store.taskListFile())));

    // The task-list file keeps no headers: the restored task has none of its own.
    EXPECT_FALSE(tasks->at(1).engineParams.cookie);

    server.clearRequests();
    window->listView().selectRow(0);
    window->startSelectedTask();
    ASSERT_EQ(tasks->at(1).state, kStateDownloading);
    ASSERT_TRUE(waitFor([&] { return tasks->at(1).state == kStateFinished; }, 30000));
    EXPECT_EQ(sha1(readFile(downloadPath(QStringLiteral("big.mp4")))),
              sha1(QByteArray::fromStdString(body)));
    // The resumed download has its own identity.
    EXPECT_NE(tasks->at(1).objectId, objectId);
    EXPECT_EQ(window->listView().itemValue(0), tasks->at(1).objectId);
    // The resumed download still speaks with the page's voice.
    const auto resumed = server.requestsFor("/big.mp4");
    ASSERT_FALSE(resumed.empty());
    for (const auto& r : resumed) {
        EXPECT_EQ(r.header("referer"), kPage);
        EXPECT_EQ(r.header("cookie"), kCookie);
        EXPECT_EQ(r.header("user-agent"), kAgent);
    }
}

// The page is told, the task stays Failed with no file, and started again once the server
// sends the video it downloads it from the start.
TEST_F(MainWindowEngineTest, APageServedInsteadOfTheVideoIsToldAndLeavesNoFile) {
    server.serve("/v.mp4", "<!DOCTYPE html><html><body>Please sign in</body></html>",
                 "text/html; charset=utf-8");
    addDownload(server.url("/v.mp4"), "片名.mp4"_gbk);
    ASSERT_TRUE(waitFor([&] { return !messages.empty(); }, 20000));
    EXPECT_EQ(messages[0],
              QStringLiteral(u"“片名.mp4”下载的不是视频文件（服务器送来的是网页），已停止。"));
    ASSERT_EQ(tasks->length(), 1);
    TaskTableView& view = window->listView();
    EXPECT_EQ(tasks->at(1).state, kStateFailed);
    EXPECT_EQ(view.stateImage(0), kStateFailed);
    EXPECT_EQ(view.rowToolTip(0), QStringLiteral(u"下载失败：网页"));
    EXPECT_TRUE(QDir(QString::fromStdString(downloads())).isEmpty());
    EXPECT_EQ(sounds, 0);

    const std::string body = randomBytes(200000);
    server.serve("/v.mp4", body);
    view.selectRow(0);
    window->startSelectedTask();
    ASSERT_TRUE(waitFor([&] { return tasks->at(1).state == kStateFinished; }, 20000));
    EXPECT_EQ(readFile(downloadPath(QStringLiteral("片名.mp4"))), QByteArray::fromStdString(body));
    EXPECT_TRUE(view.rowToolTip(0).isEmpty());
    EXPECT_EQ(messages.size(), 1u);
}

// A download the server stops serving half-way (403 when it resumes) stays in the list,
// Failed with its bytes, on disk at once and after a restart; started again once the server
// serves the file, it goes on from those bytes.
TEST_F(MainWindowEngineTest, AFailedDownloadStaysAndGoesOnWhenStartedAgain) {
    // Few and quick retries: the 403 is final after a moment.
    engine->setNetworkOptions(20480, 20, 2);
    window->loadTasks(store);
    const std::string body = randomBytes(600000);
    server.serve("/f.mp4", body);
    server.setBytesPerSecond(150000);
    addDownload(server.url("/f.mp4"), "f.mp4");
    ASSERT_TRUE(waitFor(
        [&] {
            window->refreshProgress();
            return tasks->at(1).fileSize > 0 && tasks->at(1).doneSize > 50000;
        },
        20000));
    TaskTableView& view = window->listView();
    view.selectRow(0);
    window->pauseSelectedTask();
    ASSERT_EQ(tasks->at(1).state, kStatePaused);
    HttpFault refused;
    refused.status = 403;
    server.setFault("/f.mp4", refused);
    server.setBytesPerSecond(0);
    window->startSelectedTask();
    ASSERT_TRUE(waitFor([&] { return tasks->at(1).state == kStateFailed; }, 20000));

    EXPECT_EQ(view.stateImage(0), kStateFailed);
    EXPECT_EQ(view.cellText(0, kColumnSpeed), QStringLiteral(u"失败"));
    EXPECT_EQ(view.rowToolTip(0), QStringLiteral(u"下载失败：HTTP 403"));
    window->refreshButtons();
    EXPECT_TRUE(window->button(QStringLiteral("图形按钮_开始")).isEnabled());
    EXPECT_FALSE(window->button(QStringLiteral("图形按钮_暂停")).isEnabled());
    EXPECT_FALSE(tasks->at(1).resumeData.empty());
    EXPECT_TRUE(QFile::exists(downloadPath(QStringLiteral("f.mp4.tmp"))));
    EXPECT_TRUE(messages.empty());
    window->refreshProgress();
    EXPECT_EQ(view.cellText(0, kColumnSpeed), QStringLiteral(u"失败"));
    // The list on disk says Failed at once, not only at the close.
    const QByteArray failedState = QByteArray::fromStdString(std::string("下载状态=3"_gbk));
    EXPECT_TRUE(waitFor(
        [&] {
            return readFile(QString::fromStdString(store.taskListFile())).contains(failedState);
        },
        5000));

    stopProgram(true);
    startProgram();
    engine->setNetworkOptions(20480, 20, 2);
    window->loadTasks(store);
    ASSERT_EQ(tasks->length(), 1);
    TaskTableView& restored = window->listView();
    EXPECT_EQ(tasks->at(1).state, kStateFailed);
    EXPECT_FALSE(tasks->at(1).resumeData.empty());
    EXPECT_EQ(restored.stateImage(0), kStateFailed);
    EXPECT_EQ(restored.cellText(0, kColumnSpeed), QStringLiteral(u"失败"));
    EXPECT_EQ(restored.rowToolTip(0), QStringLiteral(u"下载失败"));

    server.clearFault("/f.mp4");
    server.clearRequests();
    restored.selectRow(0);
    window->startSelectedTask();
    ASSERT_EQ(tasks->at(1).state, kStateDownloading);
    ASSERT_TRUE(waitFor([&] { return tasks->at(1).state == kStateFinished; }, 30000));
    EXPECT_EQ(sha1(readFile(downloadPath(QStringLiteral("f.mp4")))),
              sha1(QByteArray::fromStdString(body)));
    for (const auto& r : server.requestsFor("/f.mp4"))
        EXPECT_NE(r.header("range").rfind("bytes=0-", 0), 0u) << r.header("range");
}

// A ".tmp" left under the name by an earlier run is not the download's: the engine writes
// under a numbered name, the task takes it (and the list on disk with it), a cut-off run's
// control record is found beside that file, and the end renames that file, never the stale one.
TEST_F(MainWindowEngineTest, AStaleTmpIsNeverTakenForTheDownload) {
    engine->setControlRecordInterval(std::chrono::milliseconds(50));
    window->loadTasks(store);
    const QByteArray stale("the partial file of an earlier run");
    {
        QFile f(downloadPath(QStringLiteral("clip.mp4.tmp")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(stale);
    }
    const std::string body = randomBytes(400000);
    server.serve("/clip.mp4", body);
    server.setBytesPerSecond(100000);
    addDownload(server.url("/clip.mp4"), "clip.mp4");
    ASSERT_TRUE(waitFor(
        [&] {
            window->refreshProgress();
            return tasks->at(1).doneSize > 50000;
        },
        20000));
    EXPECT_EQ(tasks->at(1).fileName, "clip(1).mp4");
    EXPECT_EQ(window->listView().cellText(0, kColumnName), QStringLiteral("clip(1).mp4"));
    ASSERT_TRUE(waitFor(
        [&] {
            return readFile(QString::fromStdString(store.taskListFile())).contains("clip(1).mp4") &&
                   QFile::exists(downloadPath(QStringLiteral("clip(1).mp4.tmp.flctl")));
        },
        5000));
    window.reset();  // cut off: no saveTasks
    tasks.reset();
    engine.reset();

    server.setBytesPerSecond(0);
    startProgram();
    window->loadTasks(store);
    ASSERT_EQ(tasks->length(), 1);
    EXPECT_EQ(tasks->at(1).fileName, "clip(1).mp4");
    EXPECT_EQ(tasks->at(1).state, kStatePaused);
    EXPECT_FALSE(tasks->at(1).resumeData.empty());  // the record beside the numbered file
    server.clearRequests();
    window->listView().selectRow(0);
    window->startSelectedTask();
    ASSERT_TRUE(waitFor([&] { return tasks->at(1).state == kStateFinished; }, 30000));
    EXPECT_EQ(sha1(readFile(downloadPath(QStringLiteral("clip(1).mp4")))),
              sha1(QByteArray::fromStdString(body)));
    for (const auto& r : server.requestsFor("/clip.mp4"))
        EXPECT_NE(r.header("range").rfind("bytes=0-", 0), 0u) << r.header("range");
    EXPECT_EQ(readFile(downloadPath(QStringLiteral("clip.mp4.tmp"))), stale);
    EXPECT_FALSE(QFile::exists(downloadPath(QStringLiteral("clip.mp4"))));
    EXPECT_FALSE(QFile::exists(downloadPath(QStringLiteral("clip(1).mp4.tmp.flctl"))));
}

TEST_F(MainWindowEngineTest, DeletingAndPausingWhileDownloadsRunNeverHangs) {
    const std::string body = randomBytes(400000);
    server.serve("/a.mp4", body);
    server.setBytesPerSecond(200000);
    for (int i = 0; i < 4; ++i) addDownload(server.url("/a.mp4"), "a" + std::to_string(i) + ".mp4");
    ASSERT_TRUE(waitFor(
        [&] {
            for (int i = 1; i <= tasks->length(); ++i)
                if (tasks->at(i).fileSize == 0) return false;
            return true;
        },
        20000));
    window->listView().selectRow(1);
    window->deleteSelectedTask();
    window->listView().selectRow(0);
    window->pauseSelectedTask();
    ASSERT_EQ(tasks->length(), 3);
    EXPECT_EQ(tasks->at(1).state, kStatePaused);
    EXPECT_EQ(window->listView().cellText(1, kColumnName), QStringLiteral("a2.mp4"));
    // The partial file of the deleted task stays.
    EXPECT_TRUE(QFile::exists(downloadPath(QStringLiteral("a1.mp4.tmp"))));
    server.setBytesPerSecond(0);
    ASSERT_TRUE(waitFor(
        [&] {
            return tasks->at(2).state == kStateFinished && tasks->at(3).state == kStateFinished;
        },
        30000));
    EXPECT_EQ(tasks->at(1).state, kStatePaused);
}

}  // namespace
}  // namespace fl::test
