/*
 * Shows one row per task in six fixed columns, keeping on each row's first item the task's state
 * picture index and an integer value in two item roles. Callers change a row through writeTaskRow,
 * whose RowUpdate chooses which cells are written; all updates except SizeKnown, NoBytesYet and
 * Progress also rewrite every tooltip. Items are created on demand by cell, while the const
 * readers never create one and answer empty, -1 or 0 for a missing item. BatchedCellWrites blocks
 * model signals for a burst of writes and repaints once when it goes. Mouse and key input is
 * passed to QTableWidget first and then emitted as signals.
 */
#include "ui/main/TaskTableView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

#include "platform/qtext/GbkText.h"
#include "text/Format.h"
#include "ui/main/FailureNotice.h"

namespace fl {
namespace {

// Both roles live on column 0's item: the value (a fresh row has 0) and the state picture index (a
// fresh row has -1, no picture).
constexpr int kItemValueRole = Qt::UserRole;
constexpr int kStateImageRole = Qt::UserRole + 1;

// Header text and starting pixel width of one column.
struct ColumnDesign {
    const char16_t* title;
    int width;
};

// In TaskColumn order.
constexpr ColumnDesign kColumnDesign[TaskTableView::kColumns] = {
    {u"文件名", 120}, {u"大小", 58},     {u"进度", 55},
    {u"速度", 70},    {u"剩余时间", 70}, {u"已用时间", 70},
};
// A column added after Elapsed without raising kColumns stops the build, so the table and the
// TaskColumn numbers stay the same size.
static_assert(kColumnElapsed + 1 == TaskTableView::kColumns);

// Speed and remaining time while no data flows.
constexpr char kBlankText[] = " ";
// What the speed column of a Failed task says; the tooltip tells why.
constexpr char16_t kFailedText[] = u"失败";
// The elapsed time of a new row. A restored or paused task that has not counted a second shows
// formatDuration's no-time text instead.
constexpr char kNewRowElapsedText[] = "00:00:00";

// Bytes per second in whole kilobytes: 153600 gives "150 kb/s".
std::string speedText(int32_t speed) { return formatFixed(speed / 1024.0, 0) + " kb/s"; }

// Seconds left are the bytes still to come divided by the speed: fileSize 1048576, doneSize 524288
// and speed 65536 give 8.
std::string remainingText(const DownloadTask& task, int32_t speed) {
    // No speed gives an infinite quotient, which shows as the no-time text.
    const double quotient = static_cast<double>(task.fileSize - task.doneSize) / speed;
    // The cast happens only inside int32 range; an infinite quotient, a NaN from 0/0 (all bytes in
    // at speed 0) or a huge value becomes 0.
    const int32_t remaining = std::isfinite(quotient) && std::fabs(quotient) < 2147483647.0
                                  ? static_cast<int32_t>(quotient)
                                  : 0;
    return formatDuration(remaining);
}

}  // namespace

// Starts with no rows; one icon is loaded for each state index from 0 up to kStatePictures - 1.
TaskTableView::TaskTableView(QWidget* parent) : QTableWidget(0, kColumns, parent) {
    for (int i = 0; i < kStatePictures; ++i)
        m_statePictures[static_cast<size_t>(i)] = QIcon(QStringLiteral(":/state/%1.png").arg(i));

    QStringList titles;
    for (const ColumnDesign& column : kColumnDesign) titles << QString::fromUtf16(column.title);
    setHorizontalHeaderLabels(titles);
    for (int i = 0; i < kColumns; ++i) setColumnWidth(i, kColumnDesign[i].width);

    QHeaderView* header = horizontalHeader();
    // Header clicks and sorting (below) stay off, so rows keep the order in which they were
    // appended.
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row is a fixed 18 pixels high.
    verticalHeader()->setDefaultSectionSize(18);

    setSortingEnabled(false);
    // One whole row at most is selected and cells never open an editor; currentSelection relies on
    // this.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setIconSize(QSize(15, 15));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // White list; the selection is shown only while the list has the focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    // Without focus the highlight is the white base with normal text, so the selected row looks
    // unselected.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Text));
    setPalette(pal);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: #e4e4e4; }"));
}

// An empty slot gets a new enabled, selectable, non-editable item; outside the table this answers
// nullptr, so the writers below skip a bad row without effect.
QTableWidgetItem* TaskTableView::cell(int row, int column) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return nullptr;
    QTableWidgetItem* it = item(row, column);
    if (!it) {
        it = new QTableWidgetItem;
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row, column, it);
    }
    return it;
}

// Every cell exists from the start, so later writes and tooltips find their items; answers the new
// row's index.
int TaskTableView::appendRow() {
    const int row = rowCount();
    insertRow(row);
    for (int column = 0; column < kColumns; ++column) cell(row, column);
    setStateImage(row, -1);
    setItemValue(row, 0);
    return row;
}

void TaskTableView::appendRestoredRow(const DownloadTask& task) {
    writeTaskRow(appendRow(), task, RowUpdate::Restored);
}

void TaskTableView::appendCreatedRow(const DownloadTask& task) {
    writeTaskRow(appendRow(), task, RowUpdate::Created);
}

// Only Progress uses speed. Created writes no size, so the size cell stays empty until SizeKnown;
// MainWindow::doubleClickList checks that cell.
void TaskTableView::writeTaskRow(int row, const DownloadTask& task, RowUpdate update,
                                 int32_t speed) {
    const bool failed = task.state == kStateFailed;
    const auto writeState = [&] { setStateImage(row, task.state); };
    const auto writeIdleSpeed = [&] {
        if (failed) {
            setCellQText(row, kColumnSpeed, QString::fromUtf16(kFailedText));
        } else {
            setCellText(row, kColumnSpeed, kBlankText);
        }
    };
    switch (update) {
        case RowUpdate::Created:
            writeState();
            setItemValue(row, task.objectId);
            setCellText(row, kColumnName, task.fileName);
            setCellText(row, kColumnElapsed, kNewRowElapsedText);
            break;
        // Restored writes what a saved task brings with it; the speed cell only for a Failed task.
        case RowUpdate::Restored:
            writeState();
            setItemValue(row, task.objectId);
            setCellText(row, kColumnName, task.fileName);
            setCellText(row, kColumnSize, formatSize(task.fileSize));
            setCellText(row, kColumnProgress, task.progressText);
            setCellText(row, kColumnElapsed, formatDuration(task.elapsedSeconds));
            if (failed) writeIdleSpeed();
            break;
        case RowUpdate::SizeKnown:
            setItemValue(row, task.objectId);
            setCellText(row, kColumnSize, formatSize(task.fileSize));
            break;
        case RowUpdate::StateChanged:
            writeState();
            break;
        case RowUpdate::Started:
            writeState();
            setCellText(row, kColumnSpeed, kBlankText);
            setCellText(row, kColumnRemaining, kBlankText);
            break;
        case RowUpdate::Paused:
            writeState();
            setCellText(row, kColumnSpeed, kBlankText);
            setCellText(row, kColumnRemaining, kBlankText);
            setCellText(row, kColumnElapsed, formatDuration(task.elapsedSeconds));
            break;
        case RowUpdate::Finished:
            writeState();
            setCellText(row, kColumnProgress, task.progressText);
            setCellText(row, kColumnSpeed, kBlankText);
            setCellText(row, kColumnRemaining, kBlankText);
            break;
        case RowUpdate::Failed:
            writeState();
            writeIdleSpeed();
            setCellText(row, kColumnRemaining, kBlankText);
            break;
        case RowUpdate::Renamed:
            setCellText(row, kColumnName, task.fileName);
            break;
        case RowUpdate::NoBytesYet:
            writeIdleSpeed();
            break;
        case RowUpdate::Progress:
            setCellText(row, kColumnProgress, task.progressText);
            setCellText(row, kColumnSpeed, speedText(speed));
            setCellText(row, kColumnRemaining, remainingText(task, speed));
            setCellText(row, kColumnElapsed, formatDuration(task.elapsedSeconds));
            break;
    }
    // The refreshes (many a second) change neither the state nor the name.
    switch (update) {
        case RowUpdate::SizeKnown:
        case RowUpdate::NoBytesYet:
        case RowUpdate::Progress:
            break;
        default:
            // The reason is empty unless the task is Failed, so any later full update of a task
            // that is no longer Failed clears its tooltips.
            writeToolTips(row, failed ? failureReasonText(task.failure) : QString());
            break;
    }
}

// Each column's tooltip is the failure reason, except the name column's: the name, then the reason
// on a new line. For "a.zip" with reason R: "a.zip\nR" there, R elsewhere.
void TaskTableView::writeToolTips(int row, const QString& reason) {
    for (int column = 0; column < kColumns; ++column) {
        QString text = reason;
        if (column == kColumnName) {
            text = cellText(row, kColumnName);
            if (!reason.isEmpty()) text += u'\n' + reason;
        }
        // A tooltip that looks like markup is shown as markup: a name such as "<b>.mp4" is
        // escaped so that it shows as it is written.
        if (Qt::mightBeRichText(text)) {
            // pre keeps runs of spaces as written, and each newline becomes a line break.
            text = QStringLiteral("<p style='white-space:pre'>") +
                   text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
                   QStringLiteral("</p>");
        }
        // A state change leaves the name's tooltip as it was: nothing is written then.
        QTableWidgetItem* it = cell(row, column);
        if (it && it->toolTip() != text) it->setToolTip(text);
    }
}

// Bytes below 0x80 mean the same in GBK and Latin-1, so the quick path gives the same text as
// fromGbk.
void TaskTableView::setCellText(int row, int column, const std::string& gbkText) {
    // The refresh writes thousands of ASCII texts a second; they need no conversion.
    const bool ascii = std::all_of(gbkText.begin(), gbkText.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    setCellQText(row, column,
                 ascii ? QString::fromLatin1(gbkText.data(), static_cast<qsizetype>(gbkText.size()))
                       : fromGbk(gbkText));
}

void TaskTableView::setCellQText(int row, int column, const QString& text) {
    if (QTableWidgetItem* it = cell(row, column)) it->setText(text);
}

// Never creates an item: a negative or missing cell reads as empty, as refreshButtons finds for
// row -1 when nothing is selected.
QString TaskTableView::cellText(int row, int column) const {
    const QTableWidgetItem* it = (row >= 0 && column >= 0) ? item(row, column) : nullptr;
    return it ? it->text() : QString();
}

// The index is stored even when it has no picture, so stateImage gives it back; only 0 to
// kStatePictures - 1 shows an icon.
void TaskTableView::setStateImage(int row, int index) {
    QTableWidgetItem* it = cell(row, 0);
    if (!it) return;
    it->setData(kStateImageRole, index);
    const bool known = index >= 0 && index < kStatePictures;
    it->setIcon(known ? m_statePictures[static_cast<size_t>(index)] : QIcon());
}

// The size column's tooltip: the failure reason, or empty.
QString TaskTableView::rowToolTip(int row) const { return cellToolTip(row, kColumnSize); }

QString TaskTableView::cellToolTip(int row, int column) const {
    const QTableWidgetItem* it = (row >= 0 && column >= 0) ? item(row, column) : nullptr;
    return it ? it->toolTip() : QString();
}

// -1 when the row has no first item.
int TaskTableView::stateImage(int row) const {
    const QTableWidgetItem* it = row >= 0 ? item(row, 0) : nullptr;
    return it ? it->data(kStateImageRole).toInt() : -1;
}

void TaskTableView::setItemValue(int row, int value) {
    if (QTableWidgetItem* it = cell(row, 0)) it->setData(kItemValueRole, value);
}

// 0 when the row has no first item.
int TaskTableView::itemValue(int row) const {
    const QTableWidgetItem* it = row >= 0 ? item(row, 0) : nullptr;
    return it ? it->data(kItemValueRole).toInt() : 0;
}

// An out-of-range row is ignored.
void TaskTableView::deleteRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    const int selected = currentSelection();
    removeRow(row);
    // Removing the current row makes the view select its neighbour, also when the current row
    // was not selected (a Ctrl+click can unselect it): a deletion never selects a row.
    if (selected == row || selected == -1) {
        clearSelection();
        setCurrentIndex(QModelIndex());
    }
}

// The selected row, or -1 when none is.
int TaskTableView::currentSelection() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TaskTableView::selectRow(int row) {
    if (row < 0 || row >= rowCount()) {
        clearSelection();
        return;
    }
    // The row becomes current and the only selected row.
    setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// blockSignals answers the earlier blocked state, which the destructor puts back, so a batch
// inside another leaves the outer one blocked.
TaskTableView::BatchedCellWrites::BatchedCellWrites(TaskTableView& view)
    : m_view(view), m_wasBlocked(view.model()->blockSignals(true)) {}

TaskTableView::BatchedCellWrites::~BatchedCellWrites() {
    m_view.model()->blockSignals(m_wasBlocked);
    // With model signals blocked the view was not told of the writes; one repaint shows them all.
    m_view.viewport()->update();
}

void TaskTableView::mousePressEvent(QMouseEvent* event) {
    // A press below the last row or on empty space clears the selection and current cell; the
    // signals come after the base handler, so listeners read the new selection.
    if (!indexAt(event->position().toPoint()).isValid()) {
        clearSelection();
        setCurrentIndex(QModelIndex());
    }
    QTableWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) emit listClicked();
    if (event->button() == Qt::RightButton) emit listRightClicked();
}

void TaskTableView::mouseMoveEvent(QMouseEvent* event) {
    // Dragging would carry the selection to other rows after the click has set the buttons
    // for the pressed one; only a click selects.
    if (event->buttons() != Qt::NoButton) return;
    QTableWidget::mouseMoveEvent(event);
}

void TaskTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler runs first, so listDoubleClicked sees the selection it made.
    QTableWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit listDoubleClicked();
}

void TaskTableView::keyPressEvent(QKeyEvent* event) {
    // Emitted on Delete whether or not a row is selected.
    QTableWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Delete) emit deleteKeyPressed();
}

}  // namespace fl
