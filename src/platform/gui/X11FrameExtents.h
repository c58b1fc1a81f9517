#pragma once

// The frame an X11 window manager announces on a client window (_NET_FRAME_EXTENTS). Apart
// from the Qt code: Xlib's macros (None, Bool, Status) clash with Qt's names.
// Thread: the thread that owns the display connection (the GUI thread for Qt's).

#include <optional>

struct _XDisplay;

namespace fl {

struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// Nothing when the window carries no announcement (no window manager, or one that does not
// announce frames).
std::optional<FrameExtents> announcedFrameExtents(_XDisplay* display, unsigned long window);

}  // namespace fl
