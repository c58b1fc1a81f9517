// The main window over the real download engine with a task whose address names an HLS stream
// (made with ffmpeg and served by the loopback test server): the size column tells the
// engine's estimate while the pieces arrive and the .mp4's size at the end, the file takes its
// final name, and a paused stream keeps its stream resume bytes through the task list's save
// and load and goes on from its finished pieces to the same pictures.

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/CurlDownloadEngine.h"
#include "engine/ResumeState.h"
#include "platform/gui/Dialogs.h"
#include "streamfetch/StreamForms.h"
#include "support/TestWatchdog.h"
#include "tasks/TaskList.h"
#include "tasks/TaskStore.h"
#include "text/Format.h"
#include "text/GbkCodec.h"
#include "text/GbkLiteral.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TaskTableView.h"

namespace fl::test {
namespace {

namespace fs = std::filesystem;

// The form with separate audio: four video pieces of about 8 KB and four audio pieces.
constexpr const char* kManifest = "/hls-separate-audio/master.m3u8";
constexpr const char* kLastAudioPiece = "/hls-separate-audio/s1_4.ts";

class MainWindowStreamTest : public StreamFormsTest {
  protected:
    void SetUp() override {
        StreamFormsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setMessageBoxHandler([this](QWidget*, const QString& text, const QString&, int) {
            messages.push_back(text);
            return 1;
        });
        fs::create_directories(m_out.path() / "downloads");
        store.configDir = (m_out.path() / "config").string();
        startProgram();
    }
    void TearDown() override {
        stopProgram(false);
        setMessageBoxHandler({});
    }

    // One run of the program's window over the engine, as start-up builds it; records are
    // written often so that a test can wait for finished pieces.
    void startProgram() {
        engine = std::make_unique<CurlDownloadEngine>((m_out.path() / "identity").string());
        engine->setNetworkOptions(20480, 20, 3);
        engine->setControlRecordInterval(std::chrono::milliseconds(50));
        tasks = std::make_unique<TaskList>(*engine);
        window = std::make_unique<MainWindow>(*engine, *tasks);
        window->setCompletionSoundPlayer([] {});
        window->show();
        window->loadTasks(store);
    }
    void stopProgram(bool save) {
        if (!window) return;
        if (save) window->saveTasks(store);
        window.reset();
        tasks.reset();
        engine.reset();
    }

    // The new-task path, as the new-task window takes it for a chosen manifest.
    void addStream(const std::string& name) {
        DownloadTask& task = tasks->append();
        task.url = m_server.url(kManifest);
        task.savePath = downloads() + "/";
        task.fileName = name;
        applyNewTaskSettings(task, window->engineEventCallback());
        window->listView().appendCreatedRow(task);
        ASSERT_TRUE(engine->addTask(*task.engineTask, task.engineParams));
    }

    // Slow answers, and the last audio piece held back: the download is surely still running
    // while a test looks at it part way.
    void slowDown() {
        m_server.setBytesPerSecond(4000);
        HttpFault held;
        held.bytesPerSecond = 200;
        m_server.setFault(kLastAudioPiece, held);
    }
    void speedUp() {
        m_server.setBytesPerSecond(0);
        m_server.clearFault(kLastAudioPiece);
    }

    static bool waitFor(const std::function<bool()>& condition, int ms) {
        return QTest::qWaitFor(condition, ms);
    }
    std::string downloads() const { return (m_out.path() / "downloads").string(); }
    fs::path downloadPath(const std::string& name) const {
        return m_out.path() / "downloads" / name;
    }

    // The made file (by its name on disk) has the source's pictures and sound, and nothing else
    // is left in the folder.
    void expectOnlyTheStream(const std::string& name) {
        EXPECT_EQ(folderEntries(downloads()), std::vector<std::string>{name});
        EXPECT_EQ(frameHashes(downloadPath(name), "-map 0:v"), frameHashes(s_source, "-map 0:v"));
        EXPECT_EQ(probe(downloadPath(name), "stream=codec_name"), "h264\naac\n");
    }

    TestWatchdog watchdog{std::chrono::seconds(90)};
    StorePaths store;
    std::unique_ptr<CurlDownloadEngine> engine;
    std::unique_ptr<TaskList> tasks;
    std::unique_ptr<MainWindow> window;
    std::vector<QString> messages;
};

TEST_F(MainWindowStreamTest, TheSizeIsEstimatedWhileItRunsAndIsTheMp4sAtTheEnd) {
    slowDown();
    addStream("clip.mp4");
    TaskTableView& view = window->listView();
    ASSERT_TRUE(waitFor([&] { return !view.cellText(0, kColumnSize).isEmpty(); }, 20000));
    EXPECT_EQ(tasks->at(1).state, kStateDownloading);
    EXPECT_GT(tasks->at(1).fileSize, 0);
    EXPECT_EQ(view.cellText(0, kColumnSize),
              QString::fromStdString(formatSize(static_cast<double>(tasks->at(1).fileSize))));
    speedUp();
    ASSERT_TRUE(waitFor([&] { return tasks->at(1).state == kStateFinished; }, 40000));

    const auto size = static_cast<int64_t>(fs::file_size(downloadPath("clip.mp4")));
    EXPECT_EQ(tasks->at(1).fileSize, size);
    EXPECT_EQ(view.cellText(0, kColumnSize),
              QString::fromStdString(formatSize(static_cast<double>(size))));
    EXPECT_EQ(view.stateImage(0), kStateFinished);
    EXPECT_EQ(view.cellText(0, kColumnProgress), QStringLiteral("100%"));
    EXPECT_EQ(view.cellText(0, kColumnName), QStringLiteral("clip.mp4"));
    expectOnlyTheStream("clip.mp4");
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowStreamTest, APausedStreamKeepsItsPiecesThroughTheListAndGoesOn) {
    slowDown();
    addStream("直播.mp4"_gbk);
    // The core names files in GBK; the disk holds them under their UTF-8 names.
    const std::string record = gbkToUtf8(controlRecordPath(downloads() + "/" + "直播.mp4.tmp"_gbk));
    ASSERT_TRUE(waitFor(
        [&] {
            const auto state = decodeStreamResumeState(readBytes(record));
            return state && !state->tracks.empty() && state->tracks[0].done >= 2;
        },
        30000));
    window->listView().selectRow(0);
    window->pauseSelectedTask();
    ASSERT_EQ(tasks->at(1).state, kStatePaused);
    const Bytes paused = tasks->at(1).resumeData;
    const auto state = decodeStreamResumeState(paused);
    ASSERT_TRUE(state) << "the pause kept no stream resume bytes";
    ASSERT_EQ(state->tracks.size(), 2u);
    const std::uint32_t done = state->tracks[0].done;
    EXPECT_GE(done, 2u);
    const int32_t objectId = tasks->at(1).objectId;

    stopProgram(true);
    // The list keeps its nine keys for the task; the bytes go to the task's resume file.
    const std::string list = readBytes(store.taskListFile());
    const std::string section = list.substr(0, list.find("[任务总数]"_gbk));
    EXPECT_EQ(std::count(section.begin(), section.end(), '='), 9) << section;
    EXPECT_EQ(list.find("FLSR"), std::string::npos);
    EXPECT_EQ(readBytes(store.resumeFile(objectId)), paused);

    speedUp();
    m_server.clearRequests();
    startProgram();
    ASSERT_EQ(tasks->length(), 1);
    EXPECT_EQ(tasks->at(1).state, kStatePaused);
    EXPECT_EQ(tasks->at(1).resumeData, paused);
    EXPECT_EQ(window->listView().stateImage(0), kStatePaused);
    window->listView().selectRow(0);
    window->startSelectedTask();
    ASSERT_TRUE(waitFor([&] { return tasks->at(1).state == kStateFinished; }, 40000));
    // Went on from the finished pieces: none of them was asked for again.
    for (std::uint32_t i = 0; i < done; ++i) {
        EXPECT_TRUE(
            m_server.requestsFor("/hls-separate-audio/s0_" + std::to_string(i) + ".ts").empty())
            << "piece " << i;
    }
    const std::string onDisk = gbkToUtf8("直播.mp4"_gbk);
    expectOnlyTheStream(onDisk);
    EXPECT_EQ(window->listView().cellText(0, kColumnSize),
              QString::fromStdString(
                  formatSize(static_cast<double>(fs::file_size(downloadPath(onDisk))))));
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace fl::test
