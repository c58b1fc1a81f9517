/*
 * Tests two help windows: the URL example window and the how-to window. runModal queues a
 * zero-delay timer before calling the opener, so the callback runs inside the modal window's own
 * event loop. That callback records the window's name, title, parent and size, then hands the
 * window to a test action that closes it. exampleBoxGrowth measures how far the example text box
 * grew beyond its designed 42-pixel height. The geometry checks add that growth, so they hold
 * however the address wraps. The remaining checks cover the example text, scroll bars, closing by
 * button or left press, and how the picture is scaled.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include "WindowProbe.h"
#include "net/VideoService.h"
#include "ui/about/AboutActions.h"
#include "ui/about/HowToWindow.h"
#include "ui/about/UrlExampleWindow.h"

namespace fl {
namespace {

using test::makeMainWindow;
using test::pressMouse;

// What a modal help window looked like while it was open.
struct ModalSeen {
    QString name;
    QString title;
    // The modal window's parentWidget, which the tests compare with the window passed to open.
    QWidget* owner = nullptr;
    QSize size;
};

// Runs open(owner); once the modal window is up, records it and lets act close it.
ModalSeen runModal(const std::function<void(QWidget*)>& open, QWidget* owner,
                   const std::function<void(QWidget*)>& act) {
    ModalSeen seen;
    // Queued before open is called, so it fires only once the modal window's event loop is
    // running.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // With no modal window up, seen keeps its defaults: empty name and title, null owner. The
        // tests' expectations then fail on those.
        if (!modal) return;
        // Recorded before act runs, because act closes the window.
        seen = {modal->objectName(), modal->windowTitle(), modal->parentWidget(), modal->size()};
        act(modal);
    });
    // open blocks in the modal loop until act closes the window, so seen is filled by the time it
    // returns.
    open(owner);
    return seen;
}

// How much taller than designed (42) the example box grew to show its wrapped text whole.
int exampleBoxGrowth(const QWidget& window) {
    const auto* box = window.findChild<QTextEdit*>(QStringLiteral("编辑框1"));
    // Gives -1 when the box is not found. A box that grew to 60 pixels gives 18.
    return box ? box->height() - 42 : -1;
}

// The box keeps its designed x, y and width, and only its height follows the text. Its text is two
// lines: the instruction, then an address whose host ends in the service domain.
TEST(HelpWindowsTest, UrlExampleShowsTheInstructionAndAServiceAddress) {
    UrlExampleWindow window(nullptr);
    auto* box = window.findChild<QTextEdit*>(QStringLiteral("编辑框1"));
    ASSERT_NE(box, nullptr);
    // For example, with a growth of 18 the expected rectangle is 1, 6, 487 by 60.
    EXPECT_EQ(box->geometry(), QRect(1, 6, 487, 42 + exampleBoxGrowth(window)));
    const QStringList lines = box->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("请在视频地址框中填入类似以下网址："));
    const QRegularExpression form(
        QStringLiteral("^http://([a-z0-9.]+)/v/hero/index\\.html\\?file_uuid=[0-9a-f]{32}$"));
    const QRegularExpressionMatch match = form.match(lines[1]);
    ASSERT_TRUE(match.hasMatch()) << lines[1].toStdString();
    // Group 1 is the host, so a subdomain in front of the service domain still passes.
    EXPECT_TRUE(match.captured(1).endsWith(QString::fromUtf8(kVideoServiceDomain)));
}

// The address is wider than the box: it wraps, and the box is as tall as its text, so the
// whole address reads without a scroll bar. The button stays below the box.
TEST(HelpWindowsTest, UrlExampleShowsTheWholeAddressWithoutScrolling) {
    UrlExampleWindow window(nullptr);
    window.show();
    // The window is shown and events processed so the viewport and layout have their real sizes
    // before they are measured.
    QApplication::processEvents();
    auto* box = window.findChild<QTextEdit*>(QStringLiteral("编辑框1"));
    ASSERT_NE(box, nullptr);
    // If the address fitted on one line, nothing would wrap and the checks below would prove
    // nothing.
    ASSERT_GT(box->fontMetrics().horizontalAdvance(UrlExampleWindow::exampleAddress()),
              box->viewport()->width())
        << "the case needs an address wider than the box";
    EXPECT_GE(exampleBoxGrowth(window), 0);
    EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
    // A maximum of 0 means there is nothing to scroll, not merely that the bar is hidden.
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(box->verticalScrollBar()->isVisible());
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(box->document()->size().height(), box->viewport()->height());
    const auto* close = window.findChild<QPushButton*>(QStringLiteral("按钮1"));
    ASSERT_NE(close, nullptr);
    // QRect::bottom() is top + height - 1, so a button that starts on the row just below the box
    // passes.
    EXPECT_GE(close->geometry().top(), box->geometry().bottom());
    EXPECT_TRUE(window.rect().contains(close->geometry()));
}

TEST(HelpWindowsTest, UrlExampleOpensModalOverItsOwnerAndClosesWithItsButton) {
    auto owner = makeMainWindow(100, 100, 400, 300);
    int growth = -1;
    // The window is created inside openUrlExampleWindow, so its growth can only be read from the
    // modal window while it is open.
    const ModalSeen seen = runModal(openUrlExampleWindow, owner.get(), [&](QWidget* modal) {
        growth = exampleBoxGrowth(*modal);
        auto* close = modal->findChild<QPushButton*>(QStringLiteral("按钮1"));
        if (!close) return;
        EXPECT_EQ(close->text(), QStringLiteral("知道了"));
        // The button moves down by exactly the box's growth. With a growth of 18 its top is at 74.
        EXPECT_EQ(close->geometry(), QRect(384, 56 + exampleBoxGrowth(*modal), 96, 32));
        close->click();
    });
    EXPECT_EQ(seen.name, QStringLiteral("UrlExampleWindow"));
    EXPECT_EQ(seen.title, QStringLiteral("视频网址示范"));
    EXPECT_EQ(seen.owner, owner.get());
    ASSERT_GE(growth, 0);
    // The window height grows by the same amount, so a growth of 18 gives 497 by 140.
    EXPECT_EQ(seen.size, QSize(497, 122 + growth));
    // After the button closes it, no modal window is left.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(HelpWindowsTest, HowToClosesOnALeftPressOnThePictureOnly) {
    auto owner = makeMainWindow(100, 100, 400, 300);
    bool survivedRightPress = false;
    const ModalSeen seen = runModal(openHowToWindow, owner.get(), [&](QWidget* modal) {
        auto* picture = modal->findChild<QLabel*>(QStringLiteral("图片框1"));
        if (!picture) return;
        // pressMouse sends a press and a release at the picture's centre.
        pressMouse(picture, Qt::RightButton);
        // Lets any close that the right press might have queued take effect before visibility is
        // read.
        QApplication::processEvents();
        survivedRightPress = modal->isVisible();
        // The left press closes the window, which ends open's modal loop.
        pressMouse(picture, Qt::LeftButton);
    });
    EXPECT_EQ(seen.name, QStringLiteral("HowToWindow"));
    EXPECT_EQ(seen.title, QStringLiteral("如何获取视频链接?"));
    EXPECT_EQ(seen.owner, owner.get());
    EXPECT_EQ(seen.size, QSize(498, 349));
    EXPECT_TRUE(survivedRightPress);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(HelpWindowsTest, HowToPictureIsFittedIntoItsBoxKeepingItsShape) {
    HowToWindow window(nullptr);
    auto* picture = window.findChild<QLabel*>(QStringLiteral("图片框1"));
    ASSERT_NE(picture, nullptr);
    // Width-limited, 710 x 515 would become 496 wide and 515 * 496 / 710 = 359.8 high, taller than
    // 328. That is why the height sets the scale.
    EXPECT_EQ(picture->geometry(), QRect(0, 0, 496, 328));
    ASSERT_EQ(QPixmap(QStringLiteral(":/howto/howto.jpg")).size(), QSize(710, 515));
    // 710 x 515 limited by the box's height: 328 high, 710 * 328 / 515 = 452.2 wide.
    EXPECT_EQ(picture->pixmap().size(), QSize(452, 328));
}

}  // namespace
}  // namespace fl
