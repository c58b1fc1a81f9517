/*
 * Tests how the new-task window turns an address into a download task. Setting the address line
 * first makes the save folder, then appends a task to the shared task list, adds a row to the task
 * table and sends an Add call to the fake engine, and finally queues the window's close. If the
 * folder cannot be made, none of these happen and the window stays open. A hidden button creates a
 * task from the page address with no checks at all. Results are read through the fixture's task
 * list, row model, fake engine and recorded message boxes.
 */
#include <QFile>
#include <QFileInfo>

#include "NewTaskFixture.h"

namespace fl::test {
namespace {

using Creation = NewTaskFixture;

// Marked video address written straight into the address line, in place of one found by sniffing.
const QString kVideo = QStringLiteral("http://127.0.0.1:9/vcloud/clip.mp4?k=1");

TEST_F(Creation, TheSniffedAddressBecomesTheLastTaskRowAndEngineStart) {
    // Two tasks already there, one of them selected.
    resizeTaskList(m_tasks, 2);
    m_rows.appendRow();
    m_rows.appendRow();
    m_rows.selectRow(0);

    // The folder does not exist and has no trailing slash. The window creates it and adds the
    // slash, as the storage path and the task's savePath show.
    openQuiet(path(QStringLiteral("新/子")));  // missing, and without a trailing slash
    m_window->show();
    edit(u"编辑框_文件名称")->setText(QStringLiteral("集锦 "));
    // Setting the address line alone triggers creation; no button is clicked.
    edit(u"地址")->setText(kVideo);

    ASSERT_EQ(m_tasks.length(), 3);
    const DownloadTask& task = m_tasks.at(3);
    // The task stores its strings as GBK bytes, so the expected folder, address and name are
    // converted with gbk() before comparing.
    const std::string folder = gbk(path(QStringLiteral("新/子/")));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("新/子"))).isDir());
    EXPECT_EQ(edit(u"编辑框_储存路径")->text(), path(QStringLiteral("新/子/")));
    EXPECT_EQ(task.url, gbk(kVideo));
    EXPECT_EQ(task.state, kStateDownloading);
    EXPECT_EQ(task.savePath, folder);
    EXPECT_EQ(task.fileName, gbk(QStringLiteral("集锦 .mp4"))) << "the name is taken untrimmed";
    EXPECT_EQ(task.objectId, 0);
    EXPECT_EQ(task.fileSize, 0);
    EXPECT_EQ(task.engineParams.mode, kModeDownload);
    EXPECT_EQ(task.engineParams.sourceUrl, task.url);
    // The engine writes to the folder plus the file name plus ".tmp". For this task that is the
    // GBK of the new folder, then "集锦 .mp4", then ".tmp".
    EXPECT_EQ(task.engineParams.localFile, folder + task.fileName + ".tmp");
    // Connection count and FTP user must equal those of a default-constructed EngineParams, so the
    // window leaves both unchanged.
    EXPECT_EQ(task.engineParams.connectionCount, EngineParams().connectionCount);
    EXPECT_EQ(task.engineParams.speedLimit, 0);
    EXPECT_EQ(task.engineParams.ftpUser, EngineParams().ftpUser);
    EXPECT_TRUE(task.engineParams.eventCallback);

    ASSERT_EQ(m_rows.rowCount(), 3);
    EXPECT_EQ(m_rows.cellText(2, kColumnName), QStringLiteral("集锦 .mp4"));
    EXPECT_EQ(m_rows.stateImage(2), kStateDownloading);
    // A fresh row shows 00:00:00 elapsed and leaves size, progress, speed and remaining time
    // blank.
    EXPECT_EQ(m_rows.cellText(2, kColumnElapsed), QStringLiteral("00:00:00"));
    for (int column : {kColumnSize, kColumnProgress, kColumnSpeed, kColumnRemaining})
        EXPECT_EQ(m_rows.cellText(2, column), QString());

    const auto adds = m_engine.callsOf(FakeCall::Add);
    ASSERT_EQ(adds.size(), 1u);
    // The single Add call goes to the engine task this task holds, and it carries the same
    // temporary file.
    EXPECT_EQ(adds[0].serial, m_engine.fakeOf(*task.engineTask).serial());
    EXPECT_EQ(adds[0].params.localFile, task.engineParams.localFile);

    EXPECT_TRUE(m_window->isVisible()) << "the close is queued";
    EXPECT_TRUE(waitUntil([&] { return !m_window->isVisible(); }, 2000));
    // Creating a task writes no config file under the working directory.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("./config/edown.ini")));
}

TEST_F(Creation, AFolderThatCannotBeMadeCreatesNothingAndKeepsTheWindow) {
    // A regular file named "file" stands where a folder is needed, so "file/sub/" cannot be
    // created.
    QFile blocker(path(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    openQuiet(path(QStringLiteral("file/sub/")));
    m_window->show();
    edit(u"编辑框_文件名称")->setText(QStringLiteral("a"));
    edit(u"地址")->setText(kVideo);
    EXPECT_EQ(m_tasks.length(), 0);
    EXPECT_EQ(m_rows.rowCount(), 0);
    EXPECT_EQ(m_engine.countCalls(FakeCall::Add), 0);
    // Runs any queued events so that a queued close would take effect; the window must still be
    // visible.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(Creation, TheHiddenButtonCreatesFromThePageAddressWithoutAnyCheck) {
    const QString folder = qtPath(m_runDir);
    openQuiet(folder);
    m_window->show();
    const QString page = QStringLiteral("not even an address");
    edit(u"编辑框_下载地址")->setText(page);
    edit(u"编辑框_文件名称")->setText(QStringLiteral("same"));
    // The line holds a problem; the target exists already.
    QFile existing(path(QStringLiteral("same.mp4")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // Each click makes a task with no validation and no message box. Two clicks make two tasks for
    // the same existing target.
    button(u"按钮_立即下载")->click();
    button(u"按钮_立即下载")->click();

    ASSERT_EQ(m_tasks.length(), 2) << "two tasks for one target file";
    EXPECT_EQ(m_tasks.at(1).url, gbk(page));
    // The folder is given without a slash and the task's savePath gains one.
    EXPECT_EQ(m_tasks.at(1).savePath, gbk(folder + u'/'));
    EXPECT_EQ(m_tasks.at(2).fileName, "same.mp4");
    EXPECT_EQ(m_rows.rowCount(), 2);
    EXPECT_TRUE(m_boxes.empty());
}

}  // namespace
}  // namespace fl::test
