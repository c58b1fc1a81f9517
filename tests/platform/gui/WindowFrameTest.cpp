/*
 * Checks the frame arithmetic and the fixed-size setter. innerSizeWithin takes the frame's extra
 * away from an outer size, per axis. setFixedOuterSize, run on a real widget under the offscreen
 * platform, must leave the widget's own area at the requested size even though that platform
 * reports a frame nobody drew.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "platform/gui/WindowFrame.h"

namespace fl {
namespace {

struct InnerSizeCase {
    const char* what;
    QSize outer;
    QSize frameExtra;
    QSize inner;
};

TEST(WindowFrameTest, TheFrameComesOutOfTheOwnArea) {
    // Each axis is the outer size less the frame, floored at 1. For example 208 − 300 gives 1
    // while 90 − 20 gives 70, so the floor applies to one axis without touching the other.
    const InnerSizeCase cases[] = {
        {.what = "no frame", .outer = {459, 264}, .frameExtra = {0, 0}, .inner = {459, 264}},
        {.what = "borders and a title bar",
         .outer = {459, 264},
         .frameExtra = {2, 21},
         .inner = {457, 243}},
        {.what = "a frame as large as the window",
         .outer = {208, 90},
         .frameExtra = {208, 90},
         .inner = {1, 1}},
        {.what = "a frame larger than the window",
         .outer = {208, 90},
         .frameExtra = {300, 20},
         .inner = {1, 70}},
    };
    for (const InnerSizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // SCOPED_TRACE puts the case's text on any failure, so a mismatch names which frame shape
        // broke.
        EXPECT_EQ(innerSizeWithin(c.outer, c.frameExtra), c.inner);
    }
}

// The offscreen platform reports a frame around every window that no window manager drew.
TEST(WindowFrameTest, APretendFrameLeavesTheOwnAreaAtTheOuterSize) {
    QWidget window;
    setFixedOuterSize(&window, {383, 175});
    window.show();
    QApplication::processEvents();
    // Without a reported frame this test would prove nothing, so it stops here rather than passing
    // vacuously.
    ASSERT_NE(window.frameGeometry().size(), window.size()) << "offscreen reports no frame";
    EXPECT_EQ(window.size(), QSize(383, 175));
    // Equal minimum and maximum is what makes the size fixed.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());

    // A second call on an already fixed widget must move it to the new size, not keep the first
    // one.
    setFixedOuterSize(&window, {318, 293});
    EXPECT_EQ(window.size(), QSize(318, 293));
}

}  // namespace
}  // namespace fl
