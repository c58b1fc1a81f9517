// writeTaskRow: which parts of a task's row each update writes, and the texts it writes there.

#include <QHelpEvent>
#include <QToolTip>
#include <array>

#include "MainWindowFixture.h"
#include "text/GbkLiteral.h"

namespace fl::test {
namespace {

// A written row before the update: these texts, picture and item value show what it left alone.
constexpr std::array<const char*, TaskTableView::kColumns> kMarked = {"N", "S", "P", "V", "R", "E"};
// Marker texts as UTF-16 for comparing; a cell still holding its letter was not written by the
// update.
constexpr std::array<const char16_t*, TaskTableView::kColumns> kMarkedCells = {u"N", u"S", u"P",
                                                                               u"V", u"R", u"E"};
// A case that expects the marked picture or value back shows that its update leaves them alone.
constexpr int kMarkedPicture = kStateWaiting;
constexpr int kMarkedItemValue = 77;

// One update kind applied to one task, and the whole row expected afterwards; fields left at their
// defaults expect the marked row untouched.
struct RowCase {
    const char* what;
    // Created and Restored append a fresh row; every other kind is written over the marked row
    // through writeTaskRow.
    RowUpdate update;
    // The task.
    int32_t state = kStateDownloading;
    // Becomes the item value on Restored and SizeKnown, -5 included; Created expects 0.
    int32_t objectId = 0;
    std::string fileName;
    // Written to the size column by Restored and SizeKnown: 0 shows 0B, 1536 shows 1KB, exactly
    // 1048576 still 1024KB, 5000000 4.8MB and 2147483647 2.0GB.
    int32_t fileSize = 0;
    int32_t doneSize = 0;
    std::string progressText;
    // Written as hh:mm:ss by Created, Restored, Paused and Progress: 61 shows 00:01:01 and 3661
    // 01:01:01, while the restored rows with 0 seconds show dashes instead.
    int32_t elapsedSeconds = 0;
    int32_t speed = 0;  // what the engine reports, for RowUpdate::Progress
    // The row after it.
    int wantPicture = kMarkedPicture;
    int wantItemValue = kMarkedItemValue;
    // Columns run name, size, progress, speed, remaining, elapsed; a Failed task's short failure
    // text goes in the speed column.
    std::array<const char16_t*, TaskTableView::kColumns> wantCells = kMarkedCells;
    // On every cell but the name; a Failed task's reason (here the one of a failure not known).
    const char16_t* wantToolTip = u"";
    // The whole name, and a Failed task's reason on the next line; none where the update
    // touches neither the state nor the name.
    const char16_t* wantNameToolTip = u"";
};

// Paused, Finished and Started blank speed and remaining to one space; NoBytesYet blanks only
// speed, or puts the failure text there for a Failed task, and leaves remaining alone.
const RowCase kRowCases[] = {
    // Appended rows start empty.
    {.what = "created",
     .update = RowUpdate::Created,
     .fileName = "new.mp4",
     .wantPicture = kStateDownloading,
     .wantItemValue = 0,
     .wantCells = {u"new.mp4", u"", u"", u"", u"", u"00:00:00"},
     .wantNameToolTip = u"new.mp4"},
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
     .wantCells = {u"a.mp4", u"4.8MB", u"12.50%", u"", u"", u"00:01:01"},
     .wantNameToolTip = u"a.mp4"},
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
     .wantCells = {u"b.mp4", u"1024KB", u"50.00%", u"", u"", u"01:01:01"},
     .wantNameToolTip = u"b.mp4"},
    {.what = "restored finished",
     .update = RowUpdate::Restored,
     .state = kStateFinished,
     .objectId = 1003,
     .fileName = "c.mp4",
     .fileSize = 2147483647,
     .progressText = "100%",
     .wantPicture = kStateFinished,
     .wantItemValue = 1003,
     .wantCells = {u"c.mp4", u"2.0GB", u"100%", u"", u"", u"--:--:--"},
     .wantNameToolTip = u"c.mp4"},
    {.what = "restored failed",
     .update = RowUpdate::Restored,
     .state = kStateFailed,
     .objectId = -5,
     .fileName = "x.mp4",
     .fileSize = 1536,
     .wantPicture = kStateFailed,
     .wantItemValue = -5,
     .wantCells = {u"x.mp4", u"1KB", u"", u"失败", u"", u"--:--:--"},
     .wantToolTip = u"下载失败",
     .wantNameToolTip = u"x.mp4\n下载失败"},
    {.what = "restored empty",
     .update = RowUpdate::Restored,
     .wantPicture = kStateDownloading,
     .wantItemValue = 0,
     .wantCells = {u"", u"0B", u"", u"", u"", u"--:--:--"}},
    // Updates of a written row.
    {.what = "size known",
     .update = RowUpdate::SizeKnown,
     .objectId = 501,
     .fileSize = 5000000,
     .wantItemValue = 501,
     .wantCells = {u"N", u"4.8MB", u"P", u"V", u"R", u"E"}},
    {.what = "state changed",
     .update = RowUpdate::StateChanged,
     .state = kStatePaused,
     .wantPicture = kStatePaused,
     .wantNameToolTip = u"N"},
    {.what = "paused",
     .update = RowUpdate::Paused,
     .state = kStatePaused,
     .elapsedSeconds = 61,
     .wantPicture = kStatePaused,
     .wantCells = {u"N", u"S", u"P", u" ", u" ", u"00:01:01"},
     .wantNameToolTip = u"N"},
    {.what = "finished",
     .update = RowUpdate::Finished,
     .state = kStateFinished,
     .progressText = "100%",
     .wantPicture = kStateFinished,
     .wantCells = {u"N", u"S", u"100%", u" ", u" ", u"E"},
     .wantNameToolTip = u"N"},
    {.what = "started",
     .update = RowUpdate::Started,
     .wantPicture = kStateDownloading,
     .wantCells = {u"N", u"S", u"P", u" ", u" ", u"E"},
     .wantNameToolTip = u"N"},
    {.what = "failed",
     .update = RowUpdate::Failed,
     .state = kStateFailed,
     .wantPicture = kStateFailed,
     .wantCells = {u"N", u"S", u"P", u"失败", u" ", u"E"},
     .wantToolTip = u"下载失败",
     .wantNameToolTip = u"N\n下载失败"},
    {.what = "renamed",
     .update = RowUpdate::Renamed,
     .fileName = "a(1).mp4",
     .wantCells = {u"a(1).mp4", u"S", u"P", u"V", u"R", u"E"},
     .wantNameToolTip = u"a(1).mp4"},
    // A name that looks like markup shows as written, above the reason.
    {.what = "renamed, failed, markup-like name",
     .update = RowUpdate::Renamed,
     .state = kStateFailed,
     .fileName = "<b>x.mp4",
     .wantCells = {u"<b>x.mp4", u"S", u"P", u"V", u"R", u"E"},
     .wantToolTip = u"下载失败",
     .wantNameToolTip = u"<p style='white-space:pre'>&lt;b&gt;x.mp4<br>下载失败</p>"},
    {.what = "no bytes yet",
     .update = RowUpdate::NoBytesYet,
     .wantCells = {u"N", u"S", u"P", u" ", u"R", u"E"}},
    {.what = "no bytes yet, failed",
     .update = RowUpdate::NoBytesYet,
     .state = kStateFailed,
     .wantCells = {u"N", u"S", u"P", u"失败", u"R", u"E"}},
    {.what = "progress",
     .update = RowUpdate::Progress,
     .fileSize = 1000000,
     .doneSize = 1,
     .progressText = "0.00%",
     .elapsedSeconds = 11,
     .speed = 1536,
     .wantCells = {u"N", u"S", u"0.00%", u"2 kb/s", u"00:10:51", u"00:00:11"}},
    {.what = "progress without speed",
     .update = RowUpdate::Progress,
     .fileSize = 100,
     .doneSize = 50,
     .progressText = "50.00%",
     .elapsedSeconds = 10,
     .wantCells = {u"N", u"S", u"50.00%", u"0 kb/s", u"--:--:--", u"00:00:10"}},
};

TEST_F(MainWindowTest, EachRowUpdateWritesItsPartsOfTheRow) {
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.what);
        // A fresh task holding only the case's fields; the engine speed reaches writeTaskRow apart
        // from it.
        DownloadTask task;
        task.state = c.state;
        task.objectId = c.objectId;
        task.fileName = c.fileName;
        task.fileSize = c.fileSize;
        task.doneSize = c.doneSize;
        task.progressText = c.progressText;
        task.elapsedSeconds = c.elapsedSeconds;

        // Emptying the table before each case leaves exactly one row to check, which the assert
        // below relies on.
        list().setRowCount(0);
        if (c.update == RowUpdate::Created) {
            list().appendCreatedRow(task);
        } else if (c.update == RowUpdate::Restored) {
            list().appendRestoredRow(task);
        } else {
            // The marked row: every cell, the picture and the item value get a marker first.
            const int row = list().appendRow();
            list().setStateImage(row, kMarkedPicture);
            list().setItemValue(row, kMarkedItemValue);
            for (int column = 0; column < TaskTableView::kColumns; ++column)
                list().setCellText(row, column, kMarked[static_cast<size_t>(column)]);
            // c.speed is non-zero only in the "progress" case, where 1536 B/s shows as 2 kb/s and
            // 999999 bytes left as 00:10:51.
            list().writeTaskRow(row, task, c.update, c.speed);
        }
        ASSERT_EQ(list().rowCount(), 1);
        EXPECT_EQ(list().stateImage(0), c.wantPicture);
        EXPECT_EQ(list().itemValue(0), c.wantItemValue);
        for (int column = 0; column < TaskTableView::kColumns; ++column) {
            // A cell still holding its marker letter was left alone; a single space is a blank the
            // update wrote, unlike the empty cells of an appended row.
            EXPECT_EQ(list().cellText(0, column),
                      QString::fromUtf16(c.wantCells[static_cast<size_t>(column)]))
                << "column " << column;
            // The name cell is compared with the name tooltip and every other cell with the shared
            // one; an empty expected text means no tooltip.
            EXPECT_EQ(list().cellToolTip(0, column),
                      QString::fromUtf16(column == kColumnName ? c.wantNameToolTip : c.wantToolTip))
                << "column " << column;
        }
    }
}

// A name longer than its column is cut in the cell; resting the mouse on it shows it whole.
TEST_F(MainWindowTest, RestingOnACutNameShowsItWhole) {
    DownloadTask task;
    task.state = kStatePaused;
    // A GBK-encoded name whose width in the list's font exceeds the name column.
    task.fileName = "本周精彩片段决赛第五段的高清视频.mp4"_gbk;
    list().appendCreatedRow(task);
    const QString name = gbkQ(task.fileName);
    const QRect cellRect = list().visualItemRect(list().item(0, kColumnName));
    // Without this the name would fit, and the tooltip would prove nothing about cut names.
    ASSERT_LT(cellRect.width(), list().fontMetrics().horizontalAdvance(name));

    // A tooltip help event at the cell's centre, with local and global positions, sent straight to
    // the viewport as a resting mouse would send it.
    QHelpEvent hover(QEvent::ToolTip, cellRect.center(),
                     list().viewport()->mapToGlobal(cellRect.center()));
    QCoreApplication::sendEvent(list().viewport(), &hover);
    EXPECT_TRUE(QToolTip::isVisible());
    // The tooltip is the plain name: the task is paused, not failed, so no reason line follows.
    EXPECT_EQ(QToolTip::text(), name);
    // Hiding it keeps the tooltip from carrying into later tests.
    QToolTip::hideText();
}

}  // namespace
}  // namespace fl::test
