// writeTaskRow: which parts of a task's row each update writes, and the texts it writes there.

#include <array>

#include "MainWindowFixture.h"

namespace fl::test {
namespace {

// A written row before the update: these texts, picture and item value show what it left alone.
constexpr std::array<const char*, TaskTableView::kColumns> kMarked = {"N", "S", "P", "V", "R", "E"};
constexpr int kMarkedPicture = kStateWaiting;
constexpr int kMarkedItemValue = 77;

struct RowCase {
    const char* what;
    RowUpdate update;
    // The task.
    int32_t state = kStateDownloading;
    int32_t objectId = 0;
    std::string fileName;
    int32_t fileSize = 0;
    int32_t doneSize = 0;
    std::string progressText;
    int32_t elapsedSeconds = 0;
    int32_t speed = 0;  // what the engine reports, for RowUpdate::Progress
    // The row after it.
    int wantPicture = kMarkedPicture;
    int wantItemValue = kMarkedItemValue;
    std::array<const char*, TaskTableView::kColumns> wantCells = kMarked;
    // On every cell; a Failed task's reason (here the one of a failure not known).
    const char* wantToolTip = "";
};

const RowCase kRowCases[] = {
    // Appended rows start empty.
    {.what = "created",
     .update = RowUpdate::Created,
     .fileName = "new.mp4",
     .wantPicture = kStateDownloading,
     .wantItemValue = 0,
     .wantCells = {"new.mp4", "", "", "", "", "00:00:00"}},
    {.what = "restored paused",
     .update = RowUpdate::Restored,
     .state = kStatePaused,
     .objectId = 1001,
     .fileName = "a.mp4",
     .fileSize = 5000000,
     .progressText = "12.50%",
     .elapsedSeconds = 61,
     .wantPicture = kStatePaused,
     .wantItemValue = 1001,
     .wantCells = {"a.mp4", "4.8MB", "12.50%", "", "", "00:01:01"}},
    {.what = "restored waiting",
     .update = RowUpdate::Restored,
     .state = kStateWaiting,
     .objectId = 1002,
     .fileName = "b.mp4",
     .fileSize = 1048576,
     .progressText = "50.00%",
     .elapsedSeconds = 3661,
     .wantPicture = kStateWaiting,
     .wantItemValue = 1002,
     .wantCells = {"b.mp4", "1024KB", "50.00%", "", "", "01:01:01"}},
    {.what = "restored finished",
     .update = RowUpdate::Restored,
     .state = kStateFinished,
     .objectId = 1003,
     .fileName = "c.mp4",
     .fileSize = 2147483647,
     .progressText = "100%",
     .wantPicture = kStateFinished,
     .wantItemValue = 1003,
     .wantCells = {"c.mp4", "2.0GB", "100%", "", "", "--:--:--"}},
    {.what = "restored failed",
     .update = RowUpdate::Restored,
     .state = kStateFailed,
     .objectId = -5,
     .fileName = "x.mp4",
     .fileSize = 1536,
     .wantPicture = kStateFailed,
     .wantItemValue = -5,
     .wantCells = {"x.mp4", "1KB", "", "失败", "", "--:--:--"},
     .wantToolTip = "下载失败"},
    {.what = "restored empty",
     .update = RowUpdate::Restored,
     .wantPicture = kStateDownloading,
     .wantItemValue = 0,
     .wantCells = {"", "0B", "", "", "", "--:--:--"}},
    // Updates of a written row.
    {.what = "size known",
     .update = RowUpdate::SizeKnown,
     .objectId = 501,
     .fileSize = 5000000,
     .wantItemValue = 501,
     .wantCells = {"N", "4.8MB", "P", "V", "R", "E"}},
    {.what = "state changed",
     .update = RowUpdate::StateChanged,
     .state = kStatePaused,
     .wantPicture = kStatePaused},
    {.what = "paused",
     .update = RowUpdate::Paused,
     .state = kStatePaused,
     .elapsedSeconds = 61,
     .wantPicture = kStatePaused,
     .wantCells = {"N", "S", "P", " ", " ", "00:01:01"}},
    {.what = "finished",
     .update = RowUpdate::Finished,
     .state = kStateFinished,
     .progressText = "100%",
     .wantPicture = kStateFinished,
     .wantCells = {"N", "S", "100%", " ", " ", "E"}},
    {.what = "started",
     .update = RowUpdate::Started,
     .wantPicture = kStateDownloading,
     .wantCells = {"N", "S", "P", " ", " ", "E"}},
    {.what = "failed",
     .update = RowUpdate::Failed,
     .state = kStateFailed,
     .wantPicture = kStateFailed,
     .wantCells = {"N", "S", "P", "失败", " ", "E"},
     .wantToolTip = "下载失败"},
    {.what = "renamed",
     .update = RowUpdate::Renamed,
     .fileName = "a(1).mp4",
     .wantCells = {"a(1).mp4", "S", "P", "V", "R", "E"}},
    {.what = "no bytes yet",
     .update = RowUpdate::NoBytesYet,
     .wantCells = {"N", "S", "P", " ", "R", "E"}},
    {.what = "no bytes yet, failed",
     .update = RowUpdate::NoBytesYet,
     .state = kStateFailed,
     .wantCells = {"N", "S", "P", "失败", "R", "E"}},
    {.what = "progress",
     .update = RowUpdate::Progress,
     .fileSize = 1000000,
     .doneSize = 1,
     .progressText = "0.00%",
     .elapsedSeconds = 11,
     .speed = 1536,
     .wantCells = {"N", "S", "0.00%", "2 kb/s", "00:10:51", "00:00:11"}},
    {.what = "progress without speed",
     .update = RowUpdate::Progress,
     .fileSize = 100,
     .doneSize = 50,
     .progressText = "50.00%",
     .elapsedSeconds = 10,
     .wantCells = {"N", "S", "50.00%", "0 kb/s", "--:--:--", "00:00:10"}},
};

TEST_F(MainWindowTest, EachRowUpdateWritesItsPartsOfTheRow) {
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.what);
        DownloadTask task;
        task.state = c.state;
        task.objectId = c.objectId;
        task.fileName = c.fileName;
        task.fileSize = c.fileSize;
        task.doneSize = c.doneSize;
        task.progressText = c.progressText;
        task.elapsedSeconds = c.elapsedSeconds;

        list().setRowCount(0);
        if (c.update == RowUpdate::Created) {
            list().appendCreatedRow(task);
        } else if (c.update == RowUpdate::Restored) {
            list().appendRestoredRow(task);
        } else {
            const int row = list().appendRow();
            list().setStateImage(row, kMarkedPicture);
            list().setItemValue(row, kMarkedItemValue);
            for (int column = 0; column < TaskTableView::kColumns; ++column)
                list().setCellText(row, column, kMarked[static_cast<size_t>(column)]);
            list().writeTaskRow(row, task, c.update, c.speed);
        }
        ASSERT_EQ(list().rowCount(), 1);
        EXPECT_EQ(list().stateImage(0), c.wantPicture);
        EXPECT_EQ(list().itemValue(0), c.wantItemValue);
        for (int column = 0; column < TaskTableView::kColumns; ++column) {
            EXPECT_EQ(list().cellText(0, column),
                      QString::fromUtf8(c.wantCells[static_cast<size_t>(column)]))
                << "column " << column;
            EXPECT_EQ(list().item(0, column)->toolTip(), QString::fromUtf8(c.wantToolTip))
                << "column " << column;
        }
    }
}

}  // namespace
}  // namespace fl::test
