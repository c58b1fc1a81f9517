#pragma once

// A main window over the scriptable engine, with helpers to put tasks into it the way the
// restore and the new-task path do (task appended, row appended in the same step).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fakes/FakeDownloadEngine.h"
#include "platform/gui/PictureButton.h"
#include "platform/system/ShellOpen.h"
#include "support/TestWatchdog.h"
#include "tasks/TaskList.h"
#include "text/GbkCodec.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TaskTableView.h"

namespace fl::test {

inline QString gbkQ(const std::string& gbk) { return QString::fromUtf8(gbkToUtf8(gbk)); }

struct TaskSeed {
    int32_t state = kStateDownloading;
    std::string fileName = "a.mp4";
    int32_t fileSize = 0;
    bool active = false;  // the engine object transfers (gets an identity)
    Bytes resumeData;
};

class MainWindowTest : public ::testing::Test {
  public:
    MainWindowTest() : m_watchdog(std::chrono::seconds(30)) {
        window = std::make_unique<MainWindow>(engine, tasks);
        setShellOpenHandler([this](const QString& path) { opened.push_back(path); });
        window->setCompletionSoundPlayer([this] { ++soundsPlayed; });
        window->show();
    }
    ~MainWindowTest() override {
        setShellOpenHandler({});
        window.reset();
    }

    // Appends a task and its row; returns the fake engine object.
    FakeEngineTask& addTask(const TaskSeed& seed) {
        DownloadTask& task = tasks.append();
        task.state = seed.state;
        task.savePath = "/downloads/";
        task.fileName = seed.fileName;
        task.fileSize = seed.fileSize;
        task.resumeData = seed.resumeData;
        applyNewTaskSettings(task, window->engineEventCallback());
        FakeEngineTask& fake = FakeDownloadEngine::fakeOf(*task.engineTask);
        if (seed.active) {
            fake.active = true;
            fake.identity = 500 + tasks.length();
            fake.params = task.engineParams;
        }
        // Written here, not by writeTaskRow, so that a seed decides whether the size cell holds a
        // text (a double click does nothing on a row without one).
        const int row = list().appendRow();
        list().setStateImage(row, seed.state);
        list().setCellText(row, kColumnName, seed.fileName);
        if (seed.fileSize > 0) list().setCellQText(row, kColumnSize, QStringLiteral("1KB"));
        return fake;
    }

    TaskTableView& list() { return window->listView(); }
    PictureButton& button(const char16_t* name) { return window->button(QString::fromUtf16(name)); }
    PictureButton& startButton() { return button(u"图形按钮_开始"); }
    PictureButton& pauseButton() { return button(u"图形按钮_暂停"); }
    PictureButton& deleteButton() { return button(u"图形按钮_删除"); }
    PictureButton& folderButton() { return button(u"图形按钮_目录"); }

    // The point of a row's first cell, or of the empty part below the rows.
    QPoint rowPoint(int row) {
        if (row < 0) return QPoint(200, list().viewport()->height() - 5);
        return list().visualRect(list().model()->index(row, 0)).center();
    }
    void clickRow(int row, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(list().viewport(), button, {}, rowPoint(row));
    }
    void doubleClickRow(int row) {
        QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, rowPoint(row));
        QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, rowPoint(row));
    }
    // Lets queued work (engine events handed over from other threads) run.
    void processEvents() { QCoreApplication::processEvents(); }

    FakeDownloadEngine engine;  // outlives the engine objects
    TaskList tasks{engine};
    std::unique_ptr<MainWindow> window;
    std::vector<QString> opened;
    int soundsPlayed = 0;

  private:
    TestWatchdog m_watchdog;
};

}  // namespace fl::test
