/*
 * Drives the about dialog under a live Qt application. Child widgets are found by object name,
 * clicked with pressMouse, and the addresses they hand over are read back from a SeamRecorder.
 * makeMainWindow gives a parent window at a chosen top-left, and the dialog's placement, texts,
 * geometry, modality and closing are checked against it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "WindowProbe.h"
#include "ui/about/AboutActions.h"
#include "ui/about/AboutWindow.h"

namespace fl {
namespace {

using test::makeMainWindow;
using test::pressMouse;
using test::SeamRecorder;

TEST(AboutWindowTest, EachLinkOpensExactlyItsAddressAndLeavesTheWindowOpen) {
    struct Case {
        const char16_t* link;
        const char* address;
    };
    const Case cases[] = {
        {.link = u"标签3", .address = "http://www.quillmoor-soft.test/?pellow"},
        {.link = u"标签4", .address = "http://www.quillmoor-soft.test/quillmoor"},
        {.link = u"标签5", .address = "http://www.quillmoor-soft.test/quillmoor#comment"},
    };
    auto mainWindow = makeMainWindow(50, 50);
    AboutWindow about(mainWindow.get());
    about.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.link).toStdString());
        // A fresh recorder for each link means opened holds only this link's address, so comparing
        // the whole list proves exactly one was opened.
        SeamRecorder seams;
        auto* link = about.findChild<QLabel*>(QString::fromUtf16(c.link));
        ASSERT_NE(link, nullptr);

        // A right click must open nothing; only the left button acts.
        pressMouse(link, Qt::RightButton);
        EXPECT_TRUE(seams.opened.isEmpty());

        pressMouse(link, Qt::LeftButton);
        EXPECT_EQ(seams.opened, QStringList{QString::fromUtf8(c.address)});
        // Lets queued events run, so a close triggered by the click would take effect before
        // visibility is checked.
        QApplication::processEvents();
        EXPECT_TRUE(about.isVisible());
    }
}

// Called directly with no window shown; it must open the same address as the first link.
TEST(AboutWindowTest, BannerOfMainWindowOpensTheAuthorsHomePage) {
    SeamRecorder seams;
    openAuthorHomePage();
    EXPECT_EQ(seams.opened, QStringList{QStringLiteral("http://www.quillmoor-soft.test/?pellow")});
}

TEST(AboutWindowTest, IsCentredOverMainWindowTruncatingTowardZero) {
    struct Case {
        int mainLeft, mainTop, left, top;
    };
    // The dialog sits 70.5 right of and 14.5 above the main window's top-left, and the sum is
    // truncated toward zero. So 0 - 14.5 gives -14, and -300 + 70.5 gives -229, one pixel right of
    // flooring.
    const Case cases[] = {
        {.mainLeft = 50, .mainTop = 50, .left = 120, .top = 35},  // 50 + 70.5 and 50 - 14.5
        {.mainLeft = 0,
         .mainTop = 0,
         .left = 70,
         .top = -14},  // -14.5 truncates toward zero, not down
        {.mainLeft = -300, .mainTop = 10, .left = -229, .top = -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mainLeft << "," << c.mainTop);
        auto mainWindow = makeMainWindow(c.mainLeft, c.mainTop);
        // The expected positions are derived from this top-left, so the premise is checked first.
        ASSERT_EQ(mainWindow->frameGeometry().topLeft(), QPoint(c.mainLeft, c.mainTop));
        AboutWindow about(mainWindow.get());
        about.show();
        EXPECT_EQ(about.frameGeometry().topLeft(), QPoint(c.left, c.top));
    }
}

// The box text is split on newlines and must give exactly 14 lines.
TEST(AboutWindowTest, ShowsTheFourteenLinesOfTheAboutTextReadOnly) {
    AboutWindow about(nullptr);
    auto* box = about.findChild<QPlainTextEdit*>(QStringLiteral("编辑框1"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    const QStringList lines = box->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 14);
    const QString fixed[14] = {
        QStringLiteral("Fernlatch(Quillmoor)"),
        {},
        QString(),
        QStringLiteral("声明:"),
        {},
        QStringLiteral("本程序部分行为涉及网页封包检测，可能会被部分杀毒软件误报，请将本程序添加到"
                       "杀毒软件白名单。"),
        QString(),
        QStringLiteral("如有任何疑问或建议，请访问本项目地址："),
        QStringLiteral("http://www.quillmoor-soft.test/quillmoor"),
        QStringLiteral("在项目网站的评论栏里提交您的疑问或意见。"),
        QString(),
        {},
        QString(),
        QStringLiteral("再次感谢您的使用。"),
    };
    // Lines 2, 5 and 12 are the program's own credit, disclaimer and publication lines.
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i + 1);
        // These three lines are only required to be non-blank; their wording is not pinned.
        if (i == 1 || i == 4 || i == 11) {
            EXPECT_FALSE(lines[i].trimmed().isEmpty());
        } else {
            EXPECT_EQ(lines[i], fixed[i]);
        }
    }
    EXPECT_TRUE(lines[11].contains(QStringLiteral("www.quillmoor-soft.test")));
    // The static line list must match what the dialog shows, line for line.
    EXPECT_EQ(lines, AboutWindow::aboutTextLines());
}

// A null text means the label's text is not compared here. The link label is checked below only
// for being non-empty, and the image label for its pixmap size.
TEST(AboutWindowTest, ControlsCarryTheirTextsAndPlaces) {
    struct Case {
        const char16_t* name;
        const char16_t* text;
        QRect place;
    };
    const Case cases[] = {
        {.name = u"标签1", .text = u"版本：2.0.1029", .place = {9, 45, 96, 24}},
        {.name = u"标签2", .text = u"作者主页：", .place = {9, 66, 55, 24}},
        {.name = u"标签3", .text = nullptr, .place = {73, 66, 69, 24}},
        {.name = u"标签4", .text = u"项目主页", .place = {255, 46, 48, 24}},
        {.name = u"标签5", .text = u"程序报错", .place = {255, 67, 48, 24}},
        {.name = u"图形按钮1", .text = nullptr, .place = {3, -3, 312, 56}},
    };
    AboutWindow about(nullptr);
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于本程序/作者"));
    EXPECT_EQ(about.size(), QSize(318, 293));
    EXPECT_TRUE(about.isModal());
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        auto* label = about.findChild<QLabel*>(QString::fromUtf16(c.name));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->geometry(), c.place);
        if (c.text) {
            EXPECT_EQ(label->text(), QString::fromUtf16(c.text));
        }
    }
    EXPECT_FALSE(about.findChild<QLabel*>(QStringLiteral("标签3"))->text().isEmpty());
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("图形按钮1"))->pixmap().size(),
              QSize(312, 56));
    auto* close = about.findChild<QPushButton*>(QStringLiteral("按钮1"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("知道了"));
    EXPECT_EQ(close->geometry(), QRect(215, 228, 86, 32));
}

// openAboutWindow runs the dialog modally and returns only once it closes. A zero-delay timer
// therefore fires inside that modal loop, records the dialog's name, owner and position, and
// clicks close to end the loop.
TEST(AboutWindowTest, OpensModalOverMainWindowAndCloses) {
    auto mainWindow = makeMainWindow(50, 50);
    QString seenName;
    QWidget* seenOwner = nullptr;
    QPoint seenAt;
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // If no modal widget is active, nothing is recorded and the expectations below fail.
        if (!modal) return;
        seenName = modal->objectName();
        seenOwner = modal->parentWidget();
        seenAt = modal->frameGeometry().topLeft();
        if (auto* close = modal->findChild<QPushButton*>(QStringLiteral("按钮1"))) close->click();
    });
    openAboutWindow(mainWindow.get());
    EXPECT_EQ(seenName, QStringLiteral("AboutWindow"));
    EXPECT_EQ(seenOwner, mainWindow.get());
    // This is the same centred position as the first centring case, with the main window at 50,
    // 50.
    EXPECT_EQ(seenAt, QPoint(120, 35));
    // No modal widget may remain after the call returns, which shows the close click ended the
    // dialog.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace fl
