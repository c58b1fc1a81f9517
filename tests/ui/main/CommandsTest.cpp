// The task commands: what each does in each task state.

#include <QTimer>

#include "MainWindowFixture.h"

namespace fl::test {
namespace {

enum class Command { Start, Pause, Delete, Folder, DoubleClick, DeleteKey, OtherKey };

struct CommandCase {
    const char* what;
    TaskSeed seed;
    bool engineAgrees;  // resumeTask / stopTask succeed
    Command command;
    int wantState;  // -1: the task is gone
    int wantPicture;
    int wantResumes, wantStops;
    std::vector<QString> wantOpened;
};

const Bytes kResume = "resume-bytes";

const CommandCase kCommandCases[] = {
    {"start paused",
     {.state = 1, .fileSize = 10, .resumeData = kResume},
     true,
     Command::Start,
     0,
     0,
     1,
     0,
     {}},
    {"start paused refused",
     {.state = 1, .fileSize = 10, .resumeData = kResume},
     false,
     Command::Start,
     1,
     1,
     1,
     0,
     {}},
    // Cut off by a crash before any pause: it starts again from zero.
    {"start paused without resume bytes",
     {.state = 1, .fileSize = 10},
     true,
     Command::Start,
     0,
     0,
     0,
     0,
     {}},
    {"start state 3", {.state = 3, .resumeData = kResume}, true, Command::Start, 3, 3, 0, 0, {}},
    {"start downloading", {.state = 0, .active = true}, true, Command::Start, 0, 0, 0, 0, {}},
    {"start finished", {.state = 4}, true, Command::Start, 4, 4, 0, 0, {}},
    {"pause downloading",
     {.state = 0, .fileSize = 10, .active = true},
     true,
     Command::Pause,
     1,
     1,
     0,
     1,
     {}},
    {"pause downloading, engine already idle",
     {.state = 0, .fileSize = 10},
     true,
     Command::Pause,
     0,
     0,
     0,
     1,
     {}},
    {"pause paused", {.state = 1, .resumeData = kResume}, true, Command::Pause, 1, 1, 0, 0, {}},
    {"pause state 2", {.state = 2, .active = true}, true, Command::Pause, 2, 2, 0, 0, {}},
    {"pause finished", {.state = 4}, true, Command::Pause, 4, 4, 0, 0, {}},
    {"delete downloading", {.state = 0, .active = true}, true, Command::Delete, -1, -1, 0, 0, {}},
    {"delete finished", {.state = 4}, true, Command::Delete, -1, -1, 0, 0, {}},
    {"delete key", {.state = 1}, true, Command::DeleteKey, -1, -1, 0, 0, {}},
    {"other key", {.state = 1}, true, Command::OtherKey, 1, 1, 0, 0, {}},
    {"folder",
     {.state = 0, .active = true},
     true,
     Command::Folder,
     0,
     0,
     0,
     0,
     {QStringLiteral("/downloads/")}},
    {"double click paused",
     {.state = 1, .fileSize = 10, .resumeData = kResume},
     true,
     Command::DoubleClick,
     0,
     0,
     1,
     0,
     {}},
    {"double click state 3",
     {.state = 3, .fileSize = 10, .resumeData = kResume},
     true,
     Command::DoubleClick,
     3,
     3,
     0,
     0,
     {}},
    {"double click downloading",
     {.state = 0, .fileSize = 10, .active = true},
     true,
     Command::DoubleClick,
     1,
     1,
     0,
     1,
     {}},
    {"double click finished",
     {.state = 4, .fileName = "v.mp4", .fileSize = 10},
     true,
     Command::DoubleClick,
     4,
     4,
     0,
     0,
     {QStringLiteral("/downloads/v.mp4")}},
    {"double click without size",
     {.state = 4, .fileName = "v.mp4"},
     true,
     Command::DoubleClick,
     4,
     4,
     0,
     0,
     {}},
    {"double click paused without size",
     {.state = 1, .resumeData = kResume},
     true,
     Command::DoubleClick,
     1,
     1,
     0,
     0,
     {}},
};

TEST_F(MainWindowTest, CommandsChangeTheSelectedTaskByItsState) {
    for (const CommandCase& c : kCommandCases) {
        SCOPED_TRACE(c.what);
        resizeTaskList(tasks, 0);
        list().setRowCount(0);
        engine.clearCalls();
        opened.clear();
        FakeEngineTask& fake = addTask(c.seed);
        fake.resumeSucceeds = c.engineAgrees;
        if (!c.engineAgrees) fake.stopResult = false;
        list().setCellQText(0, 3, QStringLiteral("7 kb/s"));
        list().setCellQText(0, 4, QStringLiteral("00:00:03"));
        tasks.at(1).elapsedSeconds = 61;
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
                QTest::keyClick(&list(), Qt::Key_Delete);
                break;
            case Command::OtherKey:
                QTest::keyClick(&list(), Qt::Key_Period);
                break;
        }
        EXPECT_EQ(engine.countCalls(FakeCall::Resume), c.wantResumes);
        EXPECT_EQ(engine.countCalls(FakeCall::Stop), c.wantStops);
        EXPECT_EQ(opened, c.wantOpened);
        if (c.wantState < 0) {
            EXPECT_EQ(tasks.length(), 0);
            EXPECT_EQ(list().rowCount(), 0);
            EXPECT_EQ(engine.countCalls(FakeCall::Destroy), 1);
            continue;
        }
        ASSERT_EQ(tasks.length(), 1);
        EXPECT_EQ(tasks.at(1).state, c.wantState);
        EXPECT_EQ(list().stateImage(0), c.wantPicture);
    }
}

TEST_F(MainWindowTest, StartEmptiesTheResumeBytesAndHandsThemToTheEngine) {
    FakeEngineTask& fake = addTask({.state = 1, .fileSize = 10, .resumeData = kResume});
    clickRow(0);
    window->startSelectedTask();
    const std::vector<FakeCall> resumes = engine.callsOf(FakeCall::Resume);
    ASSERT_EQ(resumes.size(), 1u);
    EXPECT_EQ(resumes[0].resumeData, kResume);
    EXPECT_EQ(resumes[0].params.localFile, "/downloads/a.mp4.tmp");
    EXPECT_TRUE(tasks.at(1).resumeData.empty());
    EXPECT_TRUE(fake.active);
    EXPECT_FALSE(startButton().isEnabled());
    EXPECT_TRUE(pauseButton().isEnabled());
}

TEST_F(MainWindowTest, PauseKeepsProgressAndBlanksSpeedAndRemainingTime) {
    FakeEngineTask& fake = addTask({.state = 0, .fileSize = 10, .active = true});
    fake.stopResumeBytes = "new-bytes";
    list().setCellQText(0, 2, QStringLiteral("40.00%"));
    list().setCellQText(0, 3, QStringLiteral("7 kb/s"));
    list().setCellQText(0, 4, QStringLiteral("00:00:03"));
    tasks.at(1).elapsedSeconds = 61;
    clickRow(0);
    window->pauseSelectedTask();
    EXPECT_EQ(tasks.at(1).resumeData, "new-bytes");
    EXPECT_EQ(list().cellText(0, 2), QStringLiteral("40.00%"));
    EXPECT_EQ(list().cellText(0, 3), QStringLiteral(" "));
    EXPECT_EQ(list().cellText(0, 4), QStringLiteral(" "));
    EXPECT_EQ(list().cellText(0, 5), QStringLiteral("00:01:01"));
    EXPECT_TRUE(startButton().isEnabled());
    EXPECT_FALSE(pauseButton().isEnabled());
}

TEST_F(MainWindowTest, DeleteRemovesOnlyTheSelectedTaskAndRestartsTheTimer) {
    for (const char* name : {"1.mp4", "2.mp4", "3.mp4"})
        addTask({.state = 0, .fileName = name, .active = true});
    const int doomed = FakeDownloadEngine::fakeOf(*tasks.at(2).engineTask).serial();
    clickRow(1);
    window->deleteSelectedTask();
    ASSERT_EQ(tasks.length(), 2);
    EXPECT_EQ(tasks.at(1).fileName, "1.mp4");
    EXPECT_EQ(tasks.at(2).fileName, "3.mp4");
    EXPECT_EQ(list().cellText(0, 0), QStringLiteral("1.mp4"));
    EXPECT_EQ(list().cellText(1, 0), QStringLiteral("3.mp4"));
    EXPECT_EQ(engine.taskBySerial(doomed), nullptr);
    EXPECT_EQ(list().currentSelection(), -1);
    for (PictureButton* b : {&startButton(), &pauseButton(), &deleteButton(), &folderButton()})
        EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(window->progressTimer().isActive());
    EXPECT_EQ(window->progressTimer().interval(), 1000);
}

TEST_F(MainWindowTest, CommandsWithoutSelectionChangeNoTask) {
    addTask({.state = 1, .fileSize = 10, .resumeData = kResume});
    addTask({.state = 0, .active = true});
    window->startSelectedTask();
    window->pauseSelectedTask();
    window->openSelectedFolder();
    window->doubleClickList();
    QTest::keyClick(&list(), Qt::Key_Delete);
    window->deleteSelectedTask();
    EXPECT_EQ(tasks.length(), 2);
    EXPECT_EQ(engine.countCalls(FakeCall::Resume) + engine.countCalls(FakeCall::Stop) +
                  engine.countCalls(FakeCall::Destroy),
              0);
    EXPECT_TRUE(opened.empty());
    // Delete without a selection still runs refreshButtons.
    EXPECT_FALSE(deleteButton().isEnabled());
    EXPECT_TRUE(window->progressTimer().isActive());
}

}  // namespace
}  // namespace fl::test
