#pragma once

// The task list view of the main window (超级列表框1): a report view of six columns, one row
// per task, a 15 x 15 state picture in front of column 0 and an integer item value per row.
// Rows are never sorted; a click on a column title does nothing.
//
// Signals follow the list-view events the window handles: a left or right click anywhere in
// the list (a click outside the rows first clears the selection), a double click, and the
// Delete key. Moving the selection with the keyboard raises none of them.
// Thread: GUI thread.

#include <QIcon>
#include <QTableWidget>
#include <array>
#include <string>

#include "tasks/TaskStore.h"

namespace fl {

// The columns of the task list view, left to right.
enum TaskColumn : int {
    kColumnName = 0,       // fileName
    kColumnSize = 1,       // fileSize once known
    kColumnProgress = 2,   // progressText
    kColumnSpeed = 3,      // kilobytes per second while data flows, "失败" when failed, else " "
    kColumnRemaining = 4,  // remaining time while data flows, else " "
    kColumnElapsed = 5,    // elapsedSeconds
};

// Why a task's row is written; writeTaskRow knows which parts of the row each one changes.
enum class RowUpdate {
    Created,       // a new task: picture, item value, name, elapsed "00:00:00"; the rest empty
    Restored,      // a restored task: picture, item value, name, size, progress, elapsed
    SizeKnown,     // item value (the new identity) and size; the picture stays
    StateChanged,  // the state picture
    Started,       // picture; speed and remaining blank
    Paused,        // picture, elapsed; speed and remaining blank
    Finished,      // picture, progress; speed and remaining blank
    Failed,        // picture, the failure word as speed, remaining blank
    Renamed,       // the name: the engine writes under another name than the one asked for
    NoBytesYet,    // a refresh before the first byte: speed blank (the failure word if failed)
    Progress,      // a refresh: progress, speed, remaining, elapsed
};

// Every write of a row's state picture or name also sets the row's tooltips. The name cell's is
// the whole file name, which the column is often too narrow for; a Failed task's adds the reason
// of its failure (failureReasonText) on a line of its own. The other cells show the reason alone,
// and no tooltip for the other states.

class TaskTableView : public QTableWidget, public TaskListView {
    Q_OBJECT
  public:
    static constexpr int kColumns = 6;
    static constexpr int kStatePictures = 5;  // one per TaskState

    explicit TaskTableView(QWidget* parent = nullptr);

    // TaskListView: the row is appended and the task written into it.
    void appendRestoredRow(const DownloadTask& task) override;
    void appendCreatedRow(const DownloadTask& task) override;

    // The one place that turns a task into the texts, picture and item value of its row.
    // speed (bytes per second) counts for RowUpdate::Progress only.
    void writeTaskRow(int row, const DownloadTask& task, RowUpdate update, int32_t speed = 0);

    // Appends a row of empty cells, no picture and item value 0; returns its index.
    int appendRow();
    void setCellText(int row, int column, const std::string& gbkText);

    void setCellQText(int row, int column, const QString& text);
    // The empty text for a row or column that does not exist (row -1 included).
    QString cellText(int row, int column) const;
    void setStateImage(int row, int index);
    int stateImage(int row) const;  // -1 without a row
    // The failure reason's tooltip (of the cells beside the name); empty without a row.
    QString rowToolTip(int row) const;
    QString cellToolTip(int row, int column) const;  // empty without that cell
    void setItemValue(int row, int value);
    int itemValue(int row) const;  // 0 without a row
    void deleteRow(int row);       // no row, no effect
    // The selected row, or -1.
    int currentSelection() const;
    void selectRow(int row);  // what a click on it does, without the click event

    // Many cell writes in a row: the cells change without one notification each, and the view
    // repaints once at the end. Only texts may change meanwhile, no rows.
    class BatchedCellWrites {
      public:
        explicit BatchedCellWrites(TaskTableView& view);
        ~BatchedCellWrites();
        BatchedCellWrites(const BatchedCellWrites&) = delete;
        BatchedCellWrites& operator=(const BatchedCellWrites&) = delete;

      private:
        TaskTableView& m_view;
        bool m_wasBlocked;
    };

  signals:
    void listClicked();
    void listRightClicked();
    void listDoubleClicked();
    void deleteKeyPressed();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QTableWidgetItem* cell(int row, int column);
    // reason: the failure reason, empty unless the task failed.
    void writeToolTips(int row, const QString& reason);
    std::array<QIcon, kStatePictures> m_statePictures;
};

}  // namespace fl
