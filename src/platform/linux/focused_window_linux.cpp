/*
 * Asks the X server which window has the focus, over a connection opened and closed within each
 * call.
 */
#include "platform/focused_window.h"

#include "platform/display_session.h"
#include "platform/linux/x11_support.h"

#include <X11/Xlib.h>

namespace murmex::platform
{

std::optional<std::uint64_t> focused_window_id()
{
    // Under XWayland the X focus says nothing about native Wayland windows.
    if (desktop_session().wayland)
        return std::nullopt;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    track_x_errors(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    XSync(display, False);
    const bool failed = x_error_count(display) > 0;
    untrack_x_errors(display);
    XCloseDisplay(display);
    // None (0) and PointerRoot (1) are focus states rather than windows, so returning either would
    // make unrelated moments look like the same window.
    if (failed || focus == None || focus == PointerRoot)
        return std::nullopt;
    return static_cast<std::uint64_t>(focus);
}

} // namespace murmex::platform
