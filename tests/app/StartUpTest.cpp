// The creation handler and the hand-over, in-process over the scriptable engine.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "app/StartUp.h"
#include "fakes/FakeDownloadEngine.h"
#include "platform/gui/Dialogs.h"
#include "platform/system/SingleInstance.h"
#include "support/QtTempFolder.h"
#include "tasks/TaskStore.h"
#include "text/GbkCodec.h"
#include "text/GbkLiteral.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TaskTableView.h"

namespace fl::test {
namespace {

// Converts through UTF-8 to GBK bytes, so folders built here compare with the GBK strings that the
// task store and the main window hold.
std::string gbk(const QString& s) { return utf8ToGbk(s.toUtf8().toStdString()); }

// A failed open ends only this helper, through ASSERT_TRUE. The test is marked failed but goes on
// running.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The "<missing>" text makes an absent file unequal to any expected content, an empty one
// included.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class StartUpTest : public ::testing::Test {
  protected:
    // The run folder (bin) and the config folder (cwd/config) sit apart. The handler's run-folder
    // files, the marker and bin/config/Quillmoor.ini, therefore never mix with edown.ini or the
    // handle file. Each message box is recorded as "title|text|style" and answered with 1, so no
    // dialog waits for a click.
    void SetUp() override {
        QDir(qtPath(root)).mkpath(QStringLiteral("bin/config"));
        QDir(qtPath(root)).mkpath(QStringLiteral("cwd/config"));
        paths.runDir = qtFilePath(root, QStringLiteral("bin"));
        paths.configDir = qtFilePath(root, QStringLiteral("cwd/config"));
        setMessageBoxHandler(
            [this](QWidget*, const QString& text, const QString& title, int style) {
                boxes << title + u'|' + text + u'|' + QString::number(style);
                return 1;
            });
    }
    // The handler captures this fixture, so it is cleared before the fixture is destroyed.
    void TearDown() override { setMessageBoxHandler({}); }
    // The marker is an empty file; the tests that pass only rely on it existing.
    void placeMarker() { writeFile(paths.runDir + QStringLiteral("/fernlatch"), {}); }

    // Members are built in this order. The engine comes before the TaskList and MainWindow that
    // take it, and they are destroyed in reverse.
    TempFolder root;
    StartUpPaths paths;
    QStringList boxes;
    FakeDownloadEngine engine;
    TaskList tasks{engine};
    MainWindow window{engine, tasks};
    // This instance is not created yet; whether runCreationHandler creates it is what several
    // tests check.
    SingleInstance instance{QString::fromUtf16(kInstanceName)};
};

// Refusal must leave no trace: no instance, no engine configuration, no handle file, and the
// existing edown.ini stays.
TEST_F(StartUpTest, WithoutTheNameMarkerItRefusesAndTouchesNothing) {
    writeFile(paths.configDir + QStringLiteral("/edown.ini"), "[任务总数]\r\n"_gbk);
    EXPECT_EQ(runCreationHandler(window, instance, engine, paths), StartOutcome::Refused);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(
        boxes[0],
        QStringLiteral(
            "抱歉|本程序已经被破坏或者被修改名字，请重新下载或尝试更改文件名为'fernlatch'！|64"));
    EXPECT_FALSE(instance.isCreated());
    EXPECT_EQ(engine.countCalls(FakeCall::NetworkOptions), 0);
    EXPECT_FALSE(QFile::exists(paths.handleFile()));
    EXPECT_TRUE(QFile::exists(paths.configDir + QStringLiteral("/edown.ini")));
}

TEST_F(StartUpTest, AFirstInstanceConfiguresLoadsAndWritesItsHandle) {
    placeMarker();
    {
        // The list is saved through an engine of its own, so this engine's call log holds only
        // what the handler does.
        FakeDownloadEngine otherEngine;
        TaskList saved(otherEngine);
        resizeTaskList(saved, 2);
        saved.at(1).fileName = "甲.mp4"_gbk;
        saved.at(1).state = kStateFinished;
        saved.at(2).fileName = "乙.mp4"_gbk;
        saved.at(2).state = kStatePaused;
        StorePaths store;
        store.configDir = gbk(paths.configDir);
        ASSERT_TRUE(saveTaskList(saved, store));
    }
    // A first start configures the engine once, loads the two saved tasks and shows no box.
    EXPECT_EQ(runCreationHandler(window, instance, engine, paths), StartOutcome::Run);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(instance.isCreated());
    const std::vector<FakeCall> options = engine.callsOf(FakeCall::NetworkOptions);
    ASSERT_EQ(options.size(), 1u);
    // The options expected are (20480, 0, 0).
    EXPECT_EQ(options[0].options[0], 20480);
    EXPECT_EQ(options[0].options[1], 0);
    EXPECT_EQ(options[0].options[2], 0);
    ASSERT_EQ(tasks.length(), 2);
    // Tasks are numbered from 1 but view rows from 0. Saved task 2 ("乙.mp4", paused) is therefore
    // expected in row 1.
    EXPECT_EQ(window.listView().cellText(1, kColumnName), QStringLiteral("乙.mp4"));
    EXPECT_EQ(window.listView().stateImage(1), kStatePaused);
    EXPECT_TRUE(QFile::exists(paths.configDir + QStringLiteral("/edown.ini")));  // kept
    // The handle file must hold the window's id as plain decimal text.
    EXPECT_EQ(readFile(paths.handleFile()),
              QByteArray::number(static_cast<qulonglong>(window.winId())));
}

TEST_F(StartUpTest, AnInstanceMarkerThatCannotBeMadeDoesNotStopTheProgram) {
    // Something that is not a file where the marker goes: it cannot be opened, even by root.
    TempFolder runtime;
    // A directory takes the lock's name inside the runtime folder that XDG_RUNTIME_DIR points to,
    // so creating the instance fails.
    ASSERT_TRUE(
        QDir(qtPath(runtime)).mkpath(QString::fromUtf16(kInstanceName) + QStringLiteral(".lock")));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(qtPath(runtime)));
    placeMarker();
    const StartOutcome outcome = runCreationHandler(window, instance, engine, paths);
    // The variable is restored right after the call, before any expectation can end the test.
    qputenv("XDG_RUNTIME_DIR", saved);
    // Failing to create the instance still gives Run and still writes the handle file.
    EXPECT_EQ(outcome, StartOutcome::Run);
    EXPECT_FALSE(instance.isCreated());
    EXPECT_TRUE(QFile::exists(paths.handleFile()));
}

// Each case gets a fresh engine, list, window and instance, and the settings file is removed
// first, so no folder carries over between cases.
TEST_F(StartUpTest, TheDownloadFolderComesFromTheSettingsFileOrTheRunFolder) {
    placeMarker();
    struct Case {
        const char* what;
        const char* settings;  // nullptr: no settings file
        std::string want;
    };
    // Only a missing settings file falls back to the run folder with a trailing slash. An empty
    // Path key or a missing DownloadPath section gives an empty folder.
    const std::string runDir = gbk(paths.runDir);
    const Case cases[] = {
        {.what = "no settings file", .settings = nullptr, .want = runDir + "/"},
        {.what = "saved folder",
         .settings = "[DownloadPath]\r\nPath=/srv/视频\r\n"_gbk,
         .want = "/srv/视频"_gbk},
        {.what = "empty key", .settings = "[DownloadPath]\r\nPath=\r\n", .want = ""},
        {.what = "no key", .settings = "[Other]\r\nx=1\r\n", .want = ""},
    };
    const QString settings = paths.runDir + QStringLiteral("/config/Quillmoor.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(settings);
        if (c.settings) writeFile(settings, QByteArray(c.settings));
        FakeDownloadEngine e;
        TaskList l(e);
        MainWindow w(e, l);
        SingleInstance i(QString::fromUtf16(kInstanceName));
        ASSERT_EQ(runCreationHandler(w, i, e, paths), StartOutcome::Run);
        EXPECT_EQ(w.downloadFolder(), c.want);
    }
}

// The test creates the first instance itself, so this start must hand over. The leading spaces in
// the handle file must not stop it from being read as 123456.
TEST_F(StartUpTest, ASecondStartAsksTheFirstToShowItsWindow) {
    placeMarker();
    SingleInstance first(QString::fromUtf16(kInstanceName));
    ASSERT_TRUE(first.create());
    QSignalSpy requests(&first, &SingleInstance::showWindowRequested);
    writeFile(paths.handleFile(), "  123456");
    EXPECT_EQ(runCreationHandler(window, instance, engine, paths), StartOutcome::HandedOver);
    EXPECT_EQ(engine.countCalls(FakeCall::NetworkOptions), 0);
    // The request may arrive after runCreationHandler returns, so the spy waits up to 5 s.
    ASSERT_TRUE(requests.wait(5000));
    EXPECT_EQ(requests[0][0].toULongLong(), 123456u);
    EXPECT_EQ(requests[0][1].toInt(), kShowNormal);
    EXPECT_EQ(readFile(paths.handleFile()), "  123456");  // not rewritten by the second

    // An unreadable handle file: a quiet exit, nothing asked.
    QFile::remove(paths.handleFile());
    SingleInstance third(QString::fromUtf16(kInstanceName));
    EXPECT_EQ(runCreationHandler(window, third, engine, paths), StartOutcome::HandedOver);
    EXPECT_FALSE(requests.wait(300));
}

// Parsing skips leading spaces and stops at the first non-digit ("42abc" gives 42). Empty text,
// letters and a sign give 0. 4294967296 shows values past 32 bits are kept, and a value beyond 64
// bits gives 0.
TEST(StartUp, ParsesTheHandleFile) {
    struct Case {
        QByteArray text;
        uint64_t want;
    };
    const Case cases[] = {
        {.text = "123", .want = 123},
        {.text = "  77", .want = 77},
        {.text = "42abc", .want = 42},
        {.text = "", .want = 0},
        {.text = "abc", .want = 0},
        {.text = "-5", .want = 0},
        {.text = "4294967296", .want = 4294967296ull},
        {.text = "99999999999999999999999", .want = 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parseWindowHandle(c.text), c.want) << c.text.constData();
}

TEST(StartUp, AShowRequestRestoresTheMainWindowOnly) {
    FakeDownloadEngine engine;
    TaskList tasks(engine);
    MainWindow window(engine, tasks);
    window.showMinimized();
    const uint64_t handle = window.winId();
    struct Case {
        uint64_t handle;
        int command;
        bool restored;
    };
    // The cases are ordered so the one that restores comes last; each earlier case must leave the
    // window minimized.
    const Case cases[] = {{.handle = handle + 1, .command = kShowNormal, .restored = false},
                          {.handle = handle, .command = 0, .restored = false},
                          {.handle = handle, .command = kShowNormal, .restored = true}};
    for (const Case& c : cases) {
        EXPECT_EQ(answerShowRequest(window, c.handle, c.command), c.restored);
        EXPECT_EQ(window.isMinimized(), !c.restored);
    }
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace fl::test
