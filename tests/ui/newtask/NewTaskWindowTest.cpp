/*
 * Checks the new-task window with sniffing turned off at open, driving it only through its named
 * children. The tests cover the layout and texts of the visible controls, the hidden controls
 * placed off the window, centring over the owner, and the change-folder button against the
 * recorded picker and the settings file. They also cover Enter in the boxes, the picker's start
 * folder, the two help links, and the cases where the start button refuses. Boxes and picker calls
 * are read from the fixture's recorded fields instead of real dialogs.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "NewTaskFixture.h"
#include "platform/browser/HiddenBrowser.h"
#include "platform/capture/InterceptorComponent.h"
#include "support/QtTempFolder.h"
#include "tasks/TaskStore.h"

namespace fl::test {
namespace {

using Window = NewTaskFixture;

TEST_F(Window, EveryVisibleControlHasItsPlaceAndText) {
    struct Case {
        const char16_t* name;
        QRect place;
        QString text;
    };
    // Each row gives an object name, the geometry relative to its parent and the text shown. An
    // empty text also covers widgets that are none of the three checked types.
    const Case cases[] = {
        {.name = u"标签1", .place = {5, 10, 55, 20}, .text = QStringLiteral("视频网址：")},
        {.name = u"编辑框_下载地址", .place = {70, 10, 295, 20}, .text = QString()},
        {.name = u"透明标签2", .place = {253, 28, 51, 24}, .text = QStringLiteral("网址示例")},
        {.name = u"透明标签3", .place = {310, 28, 57, 24}, .text = QStringLiteral("如何获取?")},
        {.name = u"标签2", .place = {5, 45, 55, 20}, .text = QStringLiteral("文件名称：")},
        {.name = u"编辑框_文件名称", .place = {70, 45, 130, 20}, .text = QString()},
        {.name = u"标签4", .place = {203, 46, 30, 20}, .text = QStringLiteral(".mp4")},
        {.name = u"标签3", .place = {5, 80, 55, 20}, .text = QStringLiteral("存储路径：")},
        {.name = u"编辑框_储存路径",
         .place = {70, 80, 226, 20},
         .text = QStringLiteral("/srv/视频/")},
        {.name = u"按钮_更改目录", .place = {300, 78, 65, 24}, .text = QStringLiteral("更改")},
        {.name = u"标签_错误提示", .place = {8, 112, 180, 24}, .text = QString()},
        {.name = u"按钮1", .place = {193, 114, 90, 24}, .text = QStringLiteral("立即下载")},
        {.name = u"按钮_取消", .place = {295, 114, 70, 24}, .text = QStringLiteral("取消")},
    };
    // The UTF-8 start folder must come back unchanged in 编辑框_储存路径, although the window receives it
    // as GBK.
    openQuiet(QStringLiteral("/srv/视频/"));
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("新建任务"));
    EXPECT_EQ(m_window->size(), QSize(383, 175));
    EXPECT_TRUE(m_window->isModal());
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        QWidget* widget = m_window->findChild<QWidget*>(name);
        // The loop stops at the first missing widget, since the geometry check would otherwise
        // dereference null.
        ASSERT_NE(widget, nullptr) << name.toStdString();
        EXPECT_EQ(widget->geometry(), c.place) << name.toStdString();
        QString text;
        // Only one of the three casts can match, so text keeps the value from whichever matched,
        // or stays empty.
        if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        if (auto* box = qobject_cast<QLineEdit*>(widget)) text = box->text();
        if (auto* push = qobject_cast<QPushButton*>(widget)) text = push->text();
        EXPECT_EQ(text, c.text) << name.toStdString();
    }
}

TEST_F(Window, TheHiddenMachineryExistsOutsideTheVisibleArea) {
    openQuiet();
    m_window->show();
    // rect() starts at 0,0 with the window's size. A control counts as hidden only if its geometry
    // does not overlap that rectangle at all.
    const QRect visible = m_window->rect();
    const char16_t* widgets[] = {u"超级列表框1", u"编辑框1", u"地址", u"按钮_立即下载"};
    for (const char16_t* name : widgets) {
        QWidget* widget = control<QWidget>(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_FALSE(visible.intersects(widget->geometry()))
            << QString::fromUtf16(name).toStdString();
        EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus);
    }
    // For example, x = 446 lies beyond the window's width of 383, so this button sits entirely to
    // the right of the visible area.
    EXPECT_EQ(button(u"按钮_立即下载")->geometry(), QRect(446, 70, 90, 24));
    EXPECT_EQ(button(u"按钮_立即下载")->text(), QStringLiteral("立即下载"));
    EXPECT_EQ(control<QTableWidget>(u"超级列表框1")->rowCount(), 0);
    EXPECT_NE(control<InterceptorComponent>(u"网截1"), nullptr);
    EXPECT_FALSE(control<InterceptorComponent>(u"网截1")->isIntercepting());
    EXPECT_NE(control<HiddenBrowser>(u"超文本浏览框1"), nullptr);
    ASSERT_NE(control<QTimer>(u"时钟3"), nullptr);
    // The ASSERT guards the dereference that follows. The timer must still be idle before anything
    // has been clicked.
    EXPECT_FALSE(control<QTimer>(u"时钟3")->isActive());
}

TEST_F(Window, OpensCentredOverItsOwner) {
    m_owner.setGeometry(100, 80, 459, 264);
    m_owner.show();
    openQuiet();
    m_window->show();
    // Frame geometry is used on both sides, so the window decorations are part of the centring
    // check.
    const QRect owner = m_owner.frameGeometry();
    const QRect own = m_window->frameGeometry();
    EXPECT_EQ(own.left(), centredPosition(owner.left(), owner.width(), own.width()));
    EXPECT_EQ(own.top(), centredPosition(owner.top(), owner.height(), own.height()));
}

TEST_F(Window, ChangeFolderKeepsTheChoiceInTheBoxAndTheSettingsFile) {
    // The settings file lives in config under the run folder, and the folder has to exist before
    // the window can write there.
    ASSERT_TRUE(QDir(qtPath(m_runDir)).mkdir(QStringLiteral("config")));
    const QString settings = path(QStringLiteral("config/Quillmoor.ini"));
    struct Case {
        const char* what;
        QString answer;
        QString box;  // expected in the box afterwards
    };
    const Case cases[] = {
        {.what = "cancel changes nothing", .answer = QString(), .box = QStringLiteral("/start/")},
        {.what = "a slash is added",
         .answer = QStringLiteral("/data/视频"),
         .box = QStringLiteral("/data/视频/")},
        {.what = "the root keeps its single slash",
         .answer = QStringLiteral("/"),
         .box = QStringLiteral("/")},
        // GBK cannot hold it: refused, so the task never goes to a folder of another name.
        {.what = "a name GBK cannot hold",
         .answer = QStringLiteral("/data/\U0001F3AC"),
         .box = QStringLiteral("/start/")},
    };
    for (const Case& c : cases) {
        // Each case starts without a settings file, so the check that cancel and refusal write
        // nothing is not misled by an earlier case.
        QFile::remove(settings);
        // Every case gets a fresh window, because open replaces the previous one.
        openQuiet(QStringLiteral("/start/"));
        m_pickerAnswer = c.answer;
        button(u"按钮_更改目录")->click();
        EXPECT_EQ(m_pickerTitle, QStringLiteral("选择目录:")) << c.what;
        EXPECT_EQ(edit(u"编辑框_储存路径")->text(), c.box) << c.what;
        // Only the cancel case and the refused name keep /start/ in the box. Neither may create
        // the settings file.
        if (c.box == QStringLiteral("/start/")) {
            EXPECT_FALSE(QFileInfo::exists(settings)) << c.what;
            continue;
        }
        // readDownloadFolder reads the run folder's settings. For example, the answer /data/视频
        // must come back as the GBK bytes of /data/视频/.
        EXPECT_EQ(readDownloadFolder(gbk(qtPath(m_runDir))), gbk(c.box)) << c.what;
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(QByteArray::fromStdString(gbk(c.box)))) << c.what;
    }
    // m_boxes is never cleared in the loop, so exactly one box across all four cases means that
    // only the GBK-refused name showed one.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text,
              QStringLiteral("所选文件夹的名称含有本程序无法使用的字符，请选择其他文件夹。"));
    EXPECT_EQ(m_boxes[0].title, QStringLiteral("提示"));
    // The box style is compared as the bare number the window passed.
    EXPECT_EQ(m_boxes[0].style, 64);
}

TEST_F(Window, EnterInABoxClicksNoButton) {
    openQuiet(QStringLiteral("/start/"));
    m_window->show();
    // For each box, Enter must not open the picker (its title is only set by the handler), must
    // not hide the window, and must not disable 按钮1.
    for (const char16_t* box : {u"编辑框_下载地址", u"编辑框_文件名称", u"编辑框_储存路径"}) {
        edit(box)->setFocus();
        QTest::keyClick(edit(box), Qt::Key_Return);
        EXPECT_TRUE(m_pickerTitle.isEmpty()) << "the folder picker opened";
        EXPECT_TRUE(m_window->isVisible());
        EXPECT_TRUE(button(u"按钮1")->isEnabled());
    }
}

TEST_F(Window, ThePickerStartsAtTheDesktopOrElseAtHome) {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // With no desktop folder, the picker has to fall back to the home folder. The folder is then
    // created so the second click can start there.
    QDir(desktop).removeRecursively();
    openQuiet();
    button(u"按钮_更改目录")->click();
    EXPECT_EQ(m_pickerStart, QDir::homePath());
    ASSERT_TRUE(QDir().mkpath(desktop));
    button(u"按钮_更改目录")->click();
    EXPECT_EQ(m_pickerStart, desktop);
    QDir(desktop).removeRecursively();
}

TEST_F(Window, AFolderChangeIsNotTheNextWindowsStartFolder) {
    ASSERT_TRUE(QDir(qtPath(m_runDir)).mkdir(QStringLiteral("config")));
    openQuiet(QStringLiteral("/start/"));
    m_pickerAnswer = QStringLiteral("/elsewhere");
    button(u"按钮_更改目录")->click();
    // A new window opened with /start/ shows /start/ even though the settings now hold the changed
    // folder.
    openQuiet(QStringLiteral("/start/"));
    EXPECT_EQ(edit(u"编辑框_储存路径")->text(), QStringLiteral("/start/"));
    // The picker's answer was stored with the trailing slash added.
    EXPECT_EQ(readDownloadFolder(gbk(qtPath(m_runDir))), "/elsewhere/");
    openQuiet(QString());
    EXPECT_EQ(edit(u"编辑框_储存路径")->text(), QString()) << "an empty folder stays empty";
}

TEST_F(Window, TheHelpLinksOpenTheirWindowsOwnedByThisOne) {
    std::vector<std::pair<QString, QWidget*>> opened;
    NewTaskWindowOptions options;
    options.startSniffingAtOpen = false;
    // Each callback records which link fired and the owner it received. The test then requires
    // both in click order, each owned by the window.
    options.openUrlExample = [&](QWidget* owner) {
        opened.emplace_back(QStringLiteral("example"), owner);
    };
    options.openHowTo = [&](QWidget* owner) {
        opened.emplace_back(QStringLiteral("howto"), owner);
    };
    open({}, options);
    m_window->show();
    QTest::mouseClick(control<QWidget>(u"透明标签2"), Qt::LeftButton);
    QTest::mouseClick(control<QWidget>(u"透明标签3"), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].first, QStringLiteral("example"));
    EXPECT_EQ(opened[1].first, QStringLiteral("howto"));
    EXPECT_EQ(opened[0].second, m_window.get());
    EXPECT_EQ(opened[1].second, m_window.get());
}

TEST_F(Window, StartRefusesWhileTheLineHoldsAProblemOrTheNameIsEmpty) {
    // The run folder plus a slash is the save folder, so the folder itself is not the reason for
    // any refusal.
    openQuiet(qtPath(m_runDir) + u'/');
    m_window->show();
    m_window->activateWindow();
    edit(u"编辑框_下载地址")->setText(QStringLiteral("http://v.lumenreel.test/v"));
    edit(u"编辑框_文件名称")->setText(QStringLiteral("a|"));
    button(u"按钮1")->click();
    // An illegal name is shown on the message line and leaves 按钮1 enabled.
    EXPECT_EQ(message(), QStringLiteral("非法文件名称！"));
    EXPECT_TRUE(button(u"按钮1")->isEnabled());

    // A name of spaces passes nothing; after clearing, the line still holds its message.
    edit(u"编辑框_文件名称")->setText(QString());
    // Clearing the name swaps the message line to the empty-name text without any click.
    EXPECT_EQ(message(), QStringLiteral("请输入文件名称！"));
    button(u"按钮1")->click();
    EXPECT_TRUE(button(u"按钮1")->isEnabled());
    // The timer staying idle shows that this click started nothing.
    EXPECT_FALSE(control<QTimer>(u"时钟3")->isActive());
}

TEST_F(Window, AnEmptyNameWithAClearLineGetsTheFocus) {
    openQuiet(qtPath(m_runDir) + u'/');
    m_window->show();
    button(u"按钮1")->setFocus();
    // With an empty name and a clear message line, the click moves focus to the name box instead
    // of showing a box.
    button(u"按钮1")->click();
    // The window's focus child, whether or not the offscreen window is active.
    EXPECT_EQ(m_window->focusWidget(), edit(u"编辑框_文件名称"));
    EXPECT_TRUE(button(u"按钮1")->isEnabled());
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(Window, AnythingNamedLikeTheTargetBlocksStart) {
    struct Case {
        const char* what;
        QString make;  // relative to the folder
        bool folder;
    };
    // The name clip yields the target clip.mp4. A file or a folder named either clip.mp4 or
    // clip.mp4.tmp must block the start.
    const Case cases[] = {
        {.what = "the file", .make = QStringLiteral("clip.mp4"), .folder = false},
        {.what = "a folder of that name", .make = QStringLiteral("clip.mp4"), .folder = true},
        {.what = "a leftover partial file",
         .make = QStringLiteral("clip.mp4.tmp"),
         .folder = false},
        {.what = "a folder named like the partial file",
         .make = QStringLiteral("clip.mp4.tmp"),
         .folder = true},
    };
    for (const Case& c : cases) {
        // Each case gets its own temporary folder, so the entry from an earlier case cannot
        // trigger this one.
        TempFolder folder;
        if (c.folder) {
            ASSERT_TRUE(QDir(qtPath(folder)).mkdir(c.make));
        } else {
            QFile file(qtFilePath(folder, c.make));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Boxes are cleared per case so the count of one belongs to this case alone.
        m_boxes.clear();
        openQuiet(qtPath(folder) + u'/');
        edit(u"编辑框_下载地址")->setText(QStringLiteral("http://v.lumenreel.test/v"));
        edit(u"编辑框_文件名称")->setText(QStringLiteral("clip"));
        ASSERT_EQ(message(), QString());
        button(u"按钮1")->click();
        ASSERT_EQ(m_boxes.size(), 1u) << c.what;
        EXPECT_EQ(m_boxes[0].text, QStringLiteral("存在同名文件，请修改文件名称")) << c.what;
        EXPECT_EQ(m_boxes[0].title, QStringLiteral("文件已存在")) << c.what;
        EXPECT_EQ(m_boxes[0].style, 64) << c.what;
        EXPECT_TRUE(button(u"按钮1")->isEnabled()) << c.what;
        // The refusal shows only as a box; the message line stays empty.
        EXPECT_EQ(message(), QString()) << c.what;
    }
}

}  // namespace
}  // namespace fl::test
