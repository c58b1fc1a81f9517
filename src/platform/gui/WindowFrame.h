#pragma once

// Window sizes and places that count the window manager's frame. A window's designed size is
// its outer size, title bar and borders included, and a place the program gives a window is
// that of its frame's corner. A window manager frames a window only after it is mapped: once
// the frame is there (frameGeometry() larger than the own area), the own area shrinks by the
// frame so that frameGeometry() has the designed size, and a window placed before is moved so
// that its frame stands where it was asked to. Without a frame nothing changes: the own area is
// the outer size. A frame that changes later is followed.
// Thread: GUI thread.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace fl {

// Fixes window's size at outer, frame included; may be called again with another size.
void setFixedOuterSize(QWidget* window, QSize outer);

// Puts the corner of window's frame at corner. Before the window is framed, its own area goes
// where a frame like reference's would put it (the same window manager mostly draws the same
// frame), and the window is moved once more when its own frame turns out otherwise.
void moveFrameTo(QWidget* window, QPoint corner, const QWidget* reference);

// The window's frame rectangle (its own area where it has no frame) as the window system knows
// it now, which may be ahead of frameGeometry(). Where the platform pretends a frame (offscreen),
// frameGeometry().
QRect outerGeometry(const QWidget* window);

// The own area that gives the outer size once a frame adds frameExtra (its width and height
// together), at least 1 x 1 pixel.
QSize innerSizeWithin(QSize outer, QSize frameExtra);

}  // namespace fl
