// The main window as built: caption, size, controls, list view columns and behaviour.

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "MainWindowFixture.h"
#include "text/GbkLiteral.h"

namespace fl::test {
namespace {

// Checks the caption and size, and finds the progress timer by its object name. The timer must
// already be running at 1000 ms right after construction, before any task is added.
TEST_F(MainWindowTest, HasItsCaptionSizeAndTimer) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Fernlatch v2.0  (Quillmoor)"));
    EXPECT_EQ(window->size(), QSize(459, 264));
    EXPECT_EQ(window->progressTimer().objectName(), QStringLiteral("时钟1"));
    EXPECT_TRUE(window->progressTimer().isActive());
    EXPECT_EQ(window->progressTimer().interval(), 1000);
}

// Each control is looked up by object name among the window's children, so a renamed control fails
// the ASSERT before its geometry is compared. Places are relative to the parent, so one label
// starts at x = -8, past the window's left edge.
TEST_F(MainWindowTest, EveryControlIsAtItsPlaceWithItsText) {
    struct Control {
        const char16_t* name;
        QRect place;
        const char16_t* text;  // nullptr: no text to check
        // True where the widget's cursor must be the pointing hand, false where it must be any
        // other shape.
        bool handCursor;
    };
    const Control controls[] = {
        {u"标签1", {0, 0, 456, 50}, nullptr, false},
        {u"图形按钮_新建", {1, 1, 41, 48}, nullptr, true},
        {u"图形按钮_开始", {42, 1, 41, 48}, nullptr, true},
        {u"图形按钮_暂停", {83, 1, 41, 48}, nullptr, true},
        {u"图形按钮_删除", {124, 1, 41, 48}, nullptr, true},
        {u"图形按钮_目录", {165, 1, 41, 48}, nullptr, true},
        {u"图形按钮1", {225, 7, 213, 40}, nullptr, true},
        {u"超级列表框1", {0, 50, 456, 150}, nullptr, false},
        {u"标签2", {-8, 200, 464, 56}, nullptr, false},
        {u"选择框1", {9, 206, 143, 23}, u"下载完毕后播放提示音", false},
        {u"超级按钮1", {277, 208, 79, 22}, u"关于/报错", true},
        {u"超级按钮2", {360, 208, 86, 22}, u"检查新版本", true},
    };
    for (const Control& c : controls) {
        const QString name = QString::fromUtf16(c.name);
        // All controls share the same expectations, so the trace labels each failure with the name
        // of the control that caused it.
        SCOPED_TRACE(name.toStdString());
        auto* widget = window->findChild<QWidget*>(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.place);
        EXPECT_TRUE(widget->isEnabled());
        // Only entries with a text must be buttons; a text given for a non-button widget fails the
        // ASSERT here instead of dereferencing a null cast.
        if (c.text) {
            auto* button = qobject_cast<QAbstractButton*>(widget);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), QString::fromUtf16(c.text));
        }
        EXPECT_EQ(widget->cursor().shape() == Qt::PointingHandCursor, c.handCursor);
    }
    // A freshly built window starts with the sound check box ticked.
    EXPECT_TRUE(window->soundCheckBox().isChecked());
}

// Columns are compared by position, so the array order is the view's column order, and widths are
// exact pixel values.
TEST_F(MainWindowTest, ListViewHasSixFixedColumnsAndSingleRowSelection) {
    TaskTableView& view = list();
    struct Column {
        const char16_t* title;
        int width;
    };
    const Column columns[] = {{u"文件名", 120}, {u"大小", 58},     {u"进度", 55},
                              {u"速度", 70},    {u"剩余时间", 70}, {u"已用时间", 70}};
    // ASSERT first, so the loop never reads a header item beyond the column count.
    ASSERT_EQ(view.columnCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(view.horizontalHeaderItem(i)->text(), QString::fromUtf16(columns[i].title));
        EXPECT_EQ(view.columnWidth(i), columns[i].width);
    }
    EXPECT_FALSE(view.isSortingEnabled());
    // Unclickable sections together with sorting off keep rows in the order they were appended;
    // ColumnTitleClickDoesNotReorderRows checks the same with a real click.
    EXPECT_FALSE(view.horizontalHeader()->sectionsClickable());
    EXPECT_TRUE(view.showGrid());
    EXPECT_FALSE(view.verticalHeader()->isVisible());
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view.iconSize(), QSize(15, 15));
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(view.font().pixelSize(), 12);
    // families() lists faces in order of preference; value(0) yields an empty string rather than
    // going out of range on an empty list.
    EXPECT_EQ(view.font().families().value(0), QStringLiteral("微软雅黑"));
    // The face the setup installs stands in for the designed one.
    EXPECT_TRUE(view.font().families().contains(QStringLiteral("WenQuanYi Micro Hei")));
}

// A row appended directly, without a task, reports state image -1 until one is set, and it stores
// its item value and cell texts separately.
TEST_F(MainWindowTest, RowsKeepStatePictureItemValueAndTexts) {
    TaskTableView& view = list();
    const int row = view.appendRow();
    EXPECT_EQ(view.stateImage(row), -1);
    view.setStateImage(row, kStatePaused);
    view.setItemValue(row, 4711);
    view.setCellText(row, kColumnName, "视频.mp4"_gbk);
    // appendRow returns the new row's index, 0 in a view that was empty.
    EXPECT_EQ(row, 0);
    EXPECT_EQ(view.stateImage(row), kStatePaused);
    EXPECT_EQ(view.itemValue(row), 4711);
    EXPECT_EQ(view.cellText(row, kColumnName), QStringLiteral("视频.mp4"));
    // An unwritten cell reads as an empty QString, and so does any cell of row -1.
    EXPECT_EQ(view.cellText(row, kColumnSize), QString());
    EXPECT_EQ(view.cellText(-1, kColumnName), QString());
    // Deleting row -1, or row 5 when only row 0 exists, is ignored, so the count stays 1.
    view.deleteRow(-1);
    view.deleteRow(5);
    EXPECT_EQ(view.rowCount(), 1);
}

// Row 0 holds a task in state 4 (Finished); rows 1 to 3 hold tasks in state 1.
TEST_F(MainWindowTest, OnlyAClickSelectsARow) {
    for (int i = 0; i < 4; ++i) addTask({.state = i == 0 ? 4 : 1, .fileName = "r.mp4"});
    TaskTableView& view = list();
    // A drag after the press keeps the pressed row, the one the buttons were set for.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, rowPoint(0));
    // QMouseEvent takes float positions; the move reports NoButton as the changed button with
    // LeftButton held, as a real drag does.
    const QPointF to(rowPoint(2));
    QMouseEvent drag(QEvent::MouseMove, to, view.viewport()->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &drag);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, rowPoint(2));
    EXPECT_EQ(view.currentSelection(), 0);
    EXPECT_FALSE(startButton().isEnabled());  // row 0 is Finished
    // Ctrl+click unselects the row but keeps it current; removing it selects nothing.
    clickRow(1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(1));
    // ASSERT so that the deleteRow check below starts from no selected row.
    ASSERT_EQ(view.currentSelection(), -1);
    view.deleteRow(1);
    EXPECT_EQ(view.currentSelection(), -1);
    // Removing another row keeps the selected one.
    clickRow(2);
    // Deleting row 0 shifts the selected row 2 down to index 1.
    view.deleteRow(0);
    EXPECT_EQ(view.currentSelection(), 1);
}

TEST_F(MainWindowTest, ColumnTitleClickDoesNotReorderRows) {
    addTask({.fileName = "b.mp4"});
    addTask({.fileName = "a.mp4"});
    QHeaderView* header = list().horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
    EXPECT_EQ(list().cellText(0, kColumnName), QStringLiteral("b.mp4"));
    EXPECT_EQ(list().currentSelection(), -1);
}

// Each handler only counts its runs. Picture buttons are reached through the fixture and the two
// push buttons by findChild; one click each must run its handler exactly once.
TEST_F(MainWindowTest, ButtonsRunTheirHandlers) {
    int newTask = 0, about = 0, version = 0, banner = 0;
    window->setNewTaskHandler([&] { ++newTask; });
    window->setAboutHandler([&] { ++about; });
    window->setVersionCheckHandler([&] { ++version; });
    window->setBannerHandler([&] { ++banner; });
    button(u"图形按钮_新建").click();
    window->findChild<QPushButton*>(QStringLiteral("超级按钮1"))->click();
    window->findChild<QPushButton*>(QStringLiteral("超级按钮2"))->click();
    button(u"图形按钮1").click();
    EXPECT_EQ(newTask, 1);
    EXPECT_EQ(about, 1);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(banner, 1);
}

// close() returning true means the close was accepted; the handler has run once and the window is
// hidden.
TEST_F(MainWindowTest, CloseRequestRunsItsHandlerAndCloses) {
    int closeRequests = 0;
    window->setCloseRequestHandler([&] { ++closeRequests; });
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closeRequests, 1);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace fl::test
