// refreshButtons and the clicks that run it.

#include "MainWindowFixture.h"

namespace fl::test {
namespace {

// Wanted enabled state of the four toolbar buttons.
struct Buttons {
    bool start, pause, remove, folder;
};

void expectButtons(MainWindowTest& t, const Buttons& want) {
    EXPECT_EQ(t.startButton().isEnabled(), want.start);
    EXPECT_EQ(t.pauseButton().isEnabled(), want.pause);
    EXPECT_EQ(t.deleteButton().isEnabled(), want.remove);
    EXPECT_EQ(t.folderButton().isEnabled(), want.folder);
}

// Row r holds a task in state r: 0 Downloading, 1 Paused, 2 Waiting, 3 Failed, 4 Finished.
struct ClickCase {
    const char* what;
    std::vector<int> clicks;  // rows clicked in turn; -1 = the empty part of the list
    Qt::MouseButton button;
    Buttons want;
    // The window's task index after the clicks, 0 when none. Row r holds task r + 1 because each
    // addTask appends one task and one row.
    int currentTaskIndex;
};

// Example, "waiting after the empty part": the empty click disables all four buttons. Row 2
// (Waiting) then turns on remove and folder but leaves start and pause off, as the empty click set
// them.
const ClickCase kClickCases[] = {
    {"empty part", {-1}, Qt::LeftButton, {false, false, false, false}, 0},
    {"downloading", {0}, Qt::LeftButton, {false, true, true, true}, 1},
    {"paused", {1}, Qt::LeftButton, {true, false, true, true}, 2},
    {"failed", {3}, Qt::LeftButton, {true, false, true, true}, 4},
    {"finished", {4}, Qt::LeftButton, {false, false, true, true}, 5},
    {"waiting after downloading", {0, 2}, Qt::LeftButton, {false, true, true, true}, 3},
    {"waiting after paused", {1, 2}, Qt::LeftButton, {true, false, true, true}, 3},
    {"waiting after the empty part", {-1, 2}, Qt::LeftButton, {false, false, true, true}, 3},
    {"right click on paused", {1}, Qt::RightButton, {true, false, true, true}, 2},
    {"right click on finished", {4}, Qt::RightButton, {false, false, true, true}, 5},
    {"right click on the empty part", {0, -1}, Qt::RightButton, {false, false, false, false}, 0},
    {"empty part after a row", {4, -1}, Qt::LeftButton, {false, false, false, false}, 0},
};

TEST_F(MainWindowTest, ClicksInTheListSetTheButtonsByTheSelectedTasksState) {
    for (const int32_t state :
         {kStateDownloading, kStatePaused, kStateWaiting, kStateFailed, kStateFinished})
        addTask({.state = state, .fileName = "t.mp4"});
    // All four buttons are re-enabled before each case, so every false expected there was set by
    // that case's own clicks.
    for (const ClickCase& c : kClickCases) {
        SCOPED_TRACE(c.what);
        for (PictureButton* b : {&startButton(), &pauseButton(), &deleteButton(), &folderButton()})
            b->setEnabled(true);
        for (int row : c.clicks) clickRow(row, c.button);
        expectButtons(*this, c.want);
        EXPECT_EQ(window->currentTaskIndex(), c.currentTaskIndex);
    }
}

// Before any click the buttons keep their initial enabled state, even though the only task is
// Finished.
TEST_F(MainWindowTest, AllButtonsAreEnabledUntilTheFirstClick) {
    addTask({.state = kStateFinished});
    expectButtons(*this, {true, true, true, true});
}

// The Down key moves the selection to row 1, but the buttons and the task index (1, the clicked
// row's task) stay as clickRow(0) set them.
TEST_F(MainWindowTest, KeyboardSelectionLeavesTheButtonsAsTheLastClickSetThem) {
    addTask({.state = kStateDownloading});
    addTask({.state = kStatePaused});
    clickRow(0);
    expectButtons(*this, {false, true, true, true});
    QTest::keyClick(&list(), Qt::Key_Down);
    EXPECT_EQ(list().currentSelection(), 1);
    expectButtons(*this, {false, true, true, true});
    EXPECT_EQ(window->currentTaskIndex(), 1);
}

// A row with an empty name cell disables all four buttons, yet the task index still becomes 1.
TEST_F(MainWindowTest, ARowWithoutNameCountsAsNoSelection) {
    addTask({.state = kStatePaused, .fileName = ""});
    clickRow(0);
    EXPECT_EQ(window->currentTaskIndex(), 1);
    expectButtons(*this, {false, false, false, false});
}

}  // namespace
}  // namespace fl::test
