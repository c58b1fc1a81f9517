// The task commands: what each does in each task state.

#include <QTimer>

#include "MainWindowFixture.h"

namespace fl::test {
namespace {

// The four buttons, a double click on the row, the Delete key, and a key that has no command.
enum class Command { Start, Pause, Delete, Folder, DoubleClick, DeleteKey, OtherKey };

// One case: the task it starts from, whether the engine agrees, the command, and the expected
// state, row picture, engine calls and opened addresses.
struct CommandCase {
    const char* what;
    TaskSeed seed;
    bool engineAgrees;  // resumeTask / stopTask (and addTask) succeed
    Command command;
    int wantState;  // kGone: the task is gone
    // Ignored for gone tasks, since the test checks removal instead.
    int wantPicture;
    // Numbers of Resume and Stop calls the fake engine records for the command.
    int wantResumes, wantStops;
    // Addresses handed to the shell-open seam, in order. Opening a folder gives the save
    // directory; double-clicking a finished task gives the file itself.
    std::vector<QString> wantOpened;
    // The engine cannot read the resume bytes (damaged on disk) but starts afresh.
    bool bytesUnreadable = false;
};

const Bytes kResume = "resume-bytes";
// Stored in wantState to mean that the task and its row are removed.
constexpr int kGone = -1;

// The table shows what a double click does. On a paused or failed task it starts it, on a
// downloading task it pauses it, and on a finished task it opens the file. With no file size it
// does nothing, even on a paused task that has resume bytes. Start does nothing on downloading or
// finished tasks. Pause calls stop only on a downloading task; when the engine is already idle the
// state stays Downloading.
const CommandCase kCommandCases[] = {
    {.what = "start paused",
     .seed = {.state = kStatePaused, .fileSize = 10, .resumeData = kResume},
     .engineAgrees = true,
     .command = Command::Start,
     .wantState = kStateDownloading,
     .wantPicture = kStateDownloading,
     .wantResumes = 1,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "start paused refused",
     .seed = {.state = kStatePaused, .fileSize = 10, .resumeData = kResume},
     .engineAgrees = false,
     .command = Command::Start,
     .wantState = kStatePaused,
     .wantPicture = kStatePaused,
     .wantResumes = 1,
     .wantStops = 0,
     .wantOpened = {}},
    // Resume bytes the engine cannot read would leave the task unstartable for good: it
    // starts from zero instead.
    {.what = "start paused with unreadable resume bytes",
     .seed = {.state = kStatePaused, .fileSize = 10, .resumeData = kResume},
     .engineAgrees = true,
     .command = Command::Start,
     .wantState = kStateDownloading,
     .wantPicture = kStateDownloading,
     .wantResumes = 1,
     .wantStops = 0,
     .wantOpened = {},
     .bytesUnreadable = true},
    // Cut off by a crash before any pause: it starts again from zero.
    {.what = "start paused without resume bytes",
     .seed = {.state = kStatePaused, .fileSize = 10},
     .engineAgrees = true,
     .command = Command::Start,
     .wantState = kStateDownloading,
     .wantPicture = kStateDownloading,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    // A failed task is tried again: from its resume bytes, or afresh without them.
    {.what = "start failed",
     .seed = {.state = kStateFailed, .resumeData = kResume},
     .engineAgrees = true,
     .command = Command::Start,
     .wantState = kStateDownloading,
     .wantPicture = kStateDownloading,
     .wantResumes = 1,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "start failed refused",
     .seed = {.state = kStateFailed, .resumeData = kResume},
     .engineAgrees = false,
     .command = Command::Start,
     .wantState = kStateFailed,
     .wantPicture = kStateFailed,
     .wantResumes = 1,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "start failed without resume bytes",
     .seed = {.state = kStateFailed},
     .engineAgrees = true,
     .command = Command::Start,
     .wantState = kStateDownloading,
     .wantPicture = kStateDownloading,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "delete failed",
     .seed = {.state = kStateFailed, .resumeData = kResume},
     .engineAgrees = true,
     .command = Command::Delete,
     .wantState = kGone,
     .wantPicture = -1,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "start downloading",
     .seed = {.state = kStateDownloading, .active = true},
     .engineAgrees = true,
     .command = Command::Start,
     .wantState = kStateDownloading,
     .wantPicture = kStateDownloading,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "start finished",
     .seed = {.state = kStateFinished},
     .engineAgrees = true,
     .command = Command::Start,
     .wantState = kStateFinished,
     .wantPicture = kStateFinished,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "pause downloading",
     .seed = {.state = kStateDownloading, .fileSize = 10, .active = true},
     .engineAgrees = true,
     .command = Command::Pause,
     .wantState = kStatePaused,
     .wantPicture = kStatePaused,
     .wantResumes = 0,
     .wantStops = 1,
     .wantOpened = {}},
    {.what = "pause downloading, engine already idle",
     .seed = {.state = kStateDownloading, .fileSize = 10},
     .engineAgrees = true,
     .command = Command::Pause,
     .wantState = kStateDownloading,
     .wantPicture = kStateDownloading,
     .wantResumes = 0,
     .wantStops = 1,
     .wantOpened = {}},
    {.what = "pause paused",
     .seed = {.state = kStatePaused, .resumeData = kResume},
     .engineAgrees = true,
     .command = Command::Pause,
     .wantState = kStatePaused,
     .wantPicture = kStatePaused,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "pause waiting",
     .seed = {.state = kStateWaiting, .active = true},
     .engineAgrees = true,
     .command = Command::Pause,
     .wantState = kStateWaiting,
     .wantPicture = kStateWaiting,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "pause finished",
     .seed = {.state = kStateFinished},
     .engineAgrees = true,
     .command = Command::Pause,
     .wantState = kStateFinished,
     .wantPicture = kStateFinished,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "delete downloading",
     .seed = {.state = kStateDownloading, .active = true},
     .engineAgrees = true,
     .command = Command::Delete,
     .wantState = kGone,
     .wantPicture = -1,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "delete finished",
     .seed = {.state = kStateFinished},
     .engineAgrees = true,
     .command = Command::Delete,
     .wantState = kGone,
     .wantPicture = -1,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "delete key",
     .seed = {.state = kStatePaused},
     .engineAgrees = true,
     .command = Command::DeleteKey,
     .wantState = kGone,
     .wantPicture = -1,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "other key",
     .seed = {.state = kStatePaused},
     .engineAgrees = true,
     .command = Command::OtherKey,
     .wantState = kStatePaused,
     .wantPicture = kStatePaused,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "folder",
     .seed = {.state = kStateDownloading, .active = true},
     .engineAgrees = true,
     .command = Command::Folder,
     .wantState = kStateDownloading,
     .wantPicture = kStateDownloading,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {QStringLiteral("/downloads/")}},
    {.what = "double click paused",
     .seed = {.state = kStatePaused, .fileSize = 10, .resumeData = kResume},
     .engineAgrees = true,
     .command = Command::DoubleClick,
     .wantState = kStateDownloading,
     .wantPicture = kStateDownloading,
     .wantResumes = 1,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "double click failed",
     .seed = {.state = kStateFailed, .fileSize = 10, .resumeData = kResume},
     .engineAgrees = true,
     .command = Command::DoubleClick,
     .wantState = kStateDownloading,
     .wantPicture = kStateDownloading,
     .wantResumes = 1,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "double click downloading",
     .seed = {.state = kStateDownloading, .fileSize = 10, .active = true},
     .engineAgrees = true,
     .command = Command::DoubleClick,
     .wantState = kStatePaused,
     .wantPicture = kStatePaused,
     .wantResumes = 0,
     .wantStops = 1,
     .wantOpened = {}},
    {.what = "double click finished",
     .seed = {.state = kStateFinished, .fileName = "v.mp4", .fileSize = 10},
     .engineAgrees = true,
     .command = Command::DoubleClick,
     .wantState = kStateFinished,
     .wantPicture = kStateFinished,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {QStringLiteral("/downloads/v.mp4")}},
    {.what = "double click without size",
     .seed = {.state = kStateFinished, .fileName = "v.mp4"},
     .engineAgrees = true,
     .command = Command::DoubleClick,
     .wantState = kStateFinished,
     .wantPicture = kStateFinished,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
    {.what = "double click paused without size",
     .seed = {.state = kStatePaused, .resumeData = kResume},
     .engineAgrees = true,
     .command = Command::DoubleClick,
     .wantState = kStatePaused,
     .wantPicture = kStatePaused,
     .wantResumes = 0,
     .wantStops = 0,
     .wantOpened = {}},
};

// Each case resets the fixture first: no tasks or rows, no recorded engine calls, no opened
// addresses. Then it adds one task. Row 0 of the list maps to index 1 of tasks.
TEST_F(MainWindowTest, CommandsChangeTheSelectedTaskByItsState) {
    for (const CommandCase& c : kCommandCases) {
        SCOPED_TRACE(c.what);
        resizeTaskList(tasks, 0);
        list().setRowCount(0);
        engine.clearCalls();
        opened.clear();
        FakeEngineTask& fake = addTask(c.seed);
        // Resume fails when the engine refuses or the bytes are unreadable. Add only fails on
        // refusal, so an unreadable-bytes case can still start afresh through Add.
        fake.resumeSucceeds = c.engineAgrees && !c.bytesUnreadable;
        fake.addSucceeds = c.engineAgrees;
        // With a refusal the stop also fails, so refused starts and pauses leave the state
        // unchanged.
        if (!c.engineAgrees) fake.stopResult = false;
        // A live-looking speed, remaining time and elapsed time, so commands that blank or rewrite
        // these cells have something to act on.
        list().setCellQText(0, kColumnSpeed, QStringLiteral("7 kb/s"));
        list().setCellQText(0, kColumnRemaining, QStringLiteral("00:00:03"));
        tasks.at(1).elapsedSeconds = 61;
        // Every command acts on the selected row, so the row is selected first.
        clickRow(0);
        switch (c.command) {
            case Command::Start:
                startButton().click();
                break;
            case Command::Pause:
                pauseButton().click();
                break;
            case Command::Delete:
                deleteButton().click();
                break;
            case Command::Folder:
                folderButton().click();
                break;
            case Command::DoubleClick:
                doubleClickRow(0);
                break;
            case Command::DeleteKey:
                // The key goes to the list widget, where the Delete key is handled.
                QTest::keyClick(&list(), Qt::Key_Delete);
                break;
            case Command::OtherKey:
                // A key with no command must leave the task and engine untouched.
                QTest::keyClick(&list(), Qt::Key_Period);
                break;
        }
        EXPECT_EQ(engine.countCalls(FakeCall::Resume), c.wantResumes);
        EXPECT_EQ(engine.countCalls(FakeCall::Stop), c.wantStops);
        if (c.bytesUnreadable) {
            // Unreadable bytes: one Resume is attempted, then exactly one Add starts the task from
            // zero.
            EXPECT_EQ(engine.countCalls(FakeCall::Add), 1);
        }
        EXPECT_EQ(opened, c.wantOpened);
        // A removed task must be gone from the model and the list, and its engine task destroyed
        // exactly once.
        if (c.wantState == kGone) {
            EXPECT_EQ(tasks.length(), 0);
            EXPECT_EQ(list().rowCount(), 0);
            EXPECT_EQ(engine.countCalls(FakeCall::Destroy), 1);
            continue;
        }
        ASSERT_EQ(tasks.length(), 1);
        EXPECT_EQ(tasks.at(1).state, c.wantState);
        // The row picture is read separately from the task state, so the two must be updated
        // together.
        EXPECT_EQ(list().stateImage(0), c.wantPicture);
    }
}

// Start hands the stored bytes to Resume along with the ".tmp" path the download writes to. It
// then empties the task's bytes, the fake becomes active, and Start and Pause swap their enabled
// states.
TEST_F(MainWindowTest, StartEmptiesTheResumeBytesAndHandsThemToTheEngine) {
    FakeEngineTask& fake = addTask({.state = kStatePaused, .fileSize = 10, .resumeData = kResume});
    clickRow(0);
    window->startSelectedTask();
    const std::vector<FakeCall> resumes = engine.callsOf(FakeCall::Resume);
    ASSERT_EQ(resumes.size(), 1u);
    EXPECT_EQ(resumes[0].resumeData, kResume);
    EXPECT_EQ(resumes[0].params.localFile, "/downloads/a.mp4.tmp");
    // The bytes have been handed over, so the task no longer holds them.
    EXPECT_TRUE(tasks.at(1).resumeData.empty());
    EXPECT_TRUE(fake.active);
    EXPECT_FALSE(startButton().isEnabled());
    EXPECT_TRUE(pauseButton().isEnabled());
}

// Pause keeps the bytes the engine's stop returns and leaves progress as it was. It sets speed and
// remaining time to a single space, and rewrites elapsed time from elapsedSeconds: 61 s becomes
// 00:01:01.
TEST_F(MainWindowTest, PauseKeepsProgressAndBlanksSpeedAndRemainingTime) {
    FakeEngineTask& fake = addTask({.state = kStateDownloading, .fileSize = 10, .active = true});
    fake.stopResumeBytes = "new-bytes";
    list().setCellQText(0, kColumnProgress, QStringLiteral("40.00%"));
    list().setCellQText(0, kColumnSpeed, QStringLiteral("7 kb/s"));
    list().setCellQText(0, kColumnRemaining, QStringLiteral("00:00:03"));
    tasks.at(1).elapsedSeconds = 61;
    clickRow(0);
    window->pauseSelectedTask();
    EXPECT_EQ(tasks.at(1).resumeData, "new-bytes");
    EXPECT_EQ(list().cellText(0, kColumnProgress), QStringLiteral("40.00%"));
    EXPECT_EQ(list().cellText(0, kColumnSpeed), QStringLiteral(" "));
    EXPECT_EQ(list().cellText(0, kColumnRemaining), QStringLiteral(" "));
    EXPECT_EQ(list().cellText(0, kColumnElapsed), QStringLiteral("00:01:01"));
    EXPECT_TRUE(startButton().isEnabled());
    EXPECT_FALSE(pauseButton().isEnabled());
}

// Deleting the middle of three tasks shifts the third up to index 2 and row 1. The selection is
// cleared, so all four buttons are disabled, and the progress timer is restarted at 1000 ms.
TEST_F(MainWindowTest, DeleteRemovesOnlyTheSelectedTaskAndRestartsTheTimer) {
    for (const char* name : {"1.mp4", "2.mp4", "3.mp4"})
        addTask({.state = kStateDownloading, .fileName = name, .active = true});
    // The serial is taken before the delete, so the test can confirm afterwards that the engine no
    // longer knows that task.
    const int doomed = FakeDownloadEngine::fakeOf(*tasks.at(2).engineTask).serial();
    clickRow(1);
    window->deleteSelectedTask();
    ASSERT_EQ(tasks.length(), 2);
    EXPECT_EQ(tasks.at(1).fileName, "1.mp4");
    EXPECT_EQ(tasks.at(2).fileName, "3.mp4");
    EXPECT_EQ(list().cellText(0, kColumnName), QStringLiteral("1.mp4"));
    EXPECT_EQ(list().cellText(1, kColumnName), QStringLiteral("3.mp4"));
    // A null lookup shows the engine task was destroyed, not just detached from the row.
    EXPECT_EQ(engine.taskBySerial(doomed), nullptr);
    EXPECT_EQ(list().currentSelection(), -1);
    for (PictureButton* b : {&startButton(), &pauseButton(), &deleteButton(), &folderButton()})
        EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(window->progressTimer().isActive());
    EXPECT_EQ(window->progressTimer().interval(), 1000);
}

// No row is clicked, so nothing is selected. Every command, including the Delete key, must leave
// the tasks and the engine alone.
TEST_F(MainWindowTest, CommandsWithoutSelectionChangeNoTask) {
    addTask({.state = kStatePaused, .fileSize = 10, .resumeData = kResume});
    addTask({.state = kStateDownloading, .active = true});
    window->startSelectedTask();
    window->pauseSelectedTask();
    window->openSelectedFolder();
    window->doubleClickList();
    QTest::keyClick(&list(), Qt::Key_Delete);
    window->deleteSelectedTask();
    EXPECT_EQ(tasks.length(), 2);
    // The sum must be 0: no Resume, Stop or Destroy reached the engine.
    EXPECT_EQ(engine.countCalls(FakeCall::Resume) + engine.countCalls(FakeCall::Stop) +
                  engine.countCalls(FakeCall::Destroy),
              0);
    EXPECT_TRUE(opened.empty());
    // Delete without a selection still runs refreshButtons.
    EXPECT_FALSE(deleteButton().isEnabled());
    // The progress timer keeps running after the commands that did nothing.
    EXPECT_TRUE(window->progressTimer().isActive());
}

}  // namespace
}  // namespace fl::test
