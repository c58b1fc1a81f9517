// The toolbar's picture buttons: which picture shows when.

#include <QEnterEvent>
#include <QPainter>

#include "MainWindowFixture.h"

namespace fl::test {
namespace {

// A 43x49 pixmap of one colour. Each call makes a separate pixmap, so its cacheKey tells it apart
// from the others.
QPixmap filled(QColor colour) {
    QPixmap p(43, 49);
    p.fill(colour);
    return p;
}

TEST(PictureButton, ShowsNormalHighlightedAndDisabledPictures) {
    const QPixmap normal = filled(Qt::white), hover = filled(Qt::blue), off = filled(Qt::gray);
    PictureButton withAll;
    withAll.setPictures(normal, hover, off);
    PictureButton withoutDisabled;
    // This button gets only normal and hover pictures. When disabled it shows the normal one, as
    // the fifth case expects.
    withoutDisabled.setPictures(normal, hover);
    struct Case {
        PictureButton* button;
        bool enabled, mouseOver;
        const QPixmap* want;
    };
    const Case cases[] = {
        {&withAll, true, false, &normal},
        {&withAll, true, true, &hover},
        {&withAll, false, false, &off},
        {&withAll, false, true, &off},
        {&withoutDisabled, false, false, &normal},
        {&withoutDisabled, true, true, &hover},
    };
    // Each case resets the button to enabled and not hovered, optionally sends Enter, then applies
    // the wanted enabled state. So a button entered and then disabled must still show its disabled
    // picture.
    for (const Case& c : cases) {
        c.button->setEnabled(true);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(c.button, &leave);
        if (c.mouseOver) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(c.button, &enter);
        }
        c.button->setEnabled(c.enabled);
        // Comparing cacheKey checks that the shown picture is the pixmap passed in, not just one
        // with equal pixels.
        EXPECT_EQ(c.button->currentPicture().cacheKey(), c.want->cacheKey());
    }
}

TEST_F(MainWindowTest, ToolbarButtonsCarryTheirPictures) {
    for (const char16_t* name : {u"图形按钮_新建", u"图形按钮_开始", u"图形按钮_暂停",
                                 u"图形按钮_删除", u"图形按钮_目录"}) {
        const QPixmap& picture = button(name).currentPicture();
        EXPECT_EQ(picture.size(), QSize(43, 49)) << QString::fromUtf16(name).toStdString();
    }
    EXPECT_EQ(button(u"图形按钮1").currentPicture().size(), QSize(213, 40));
    // The picture for state 4 is among the test binary's resources.
    EXPECT_FALSE(QPixmap(QStringLiteral(":/state/4.png")).isNull());
}

}  // namespace
}  // namespace fl::test
