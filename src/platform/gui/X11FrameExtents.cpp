/*
 * Reads the _NET_FRAME_EXTENTS property of a client window through Xlib and turns its four
 * cardinals into a FrameExtents, or nothing when the atom or a well-formed value is missing.
 */
#include "platform/gui/X11FrameExtents.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fl {

std::optional<FrameExtents> announcedFrameExtents(_XDisplay* display, unsigned long window) {
    // With only_if_exists True, an atom no client has interned comes back as None and nothing is
    // created on the server.
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
    if (extents == None) return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type,
                                          &format, &count, &remaining, &data);
    std::optional<FrameExtents> frame;
    // Anything but exactly four 32-bit cardinals counts as no announcement.
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 4) {
        // Format 32 arrives as longs, whatever their width; the order is left, right, top,
        // bottom.
        const auto* value = reinterpret_cast<const long*>(data);
        frame = FrameExtents{.left = static_cast<int>(value[0]),
                             .right = static_cast<int>(value[1]),
                             .top = static_cast<int>(value[2]),
                             .bottom = static_cast<int>(value[3])};
    }
    // Freed whether or not the value was accepted.
    if (data) XFree(data);
    return frame;
}

}  // namespace fl
