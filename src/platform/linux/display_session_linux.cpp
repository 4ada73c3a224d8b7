#include "platform/display_session.h"

#include "platform/wayland/virtual_keyboard.h"

#include <X11/Xlib.h>
#include <cstdlib>

namespace murmex::platform
{

namespace
{

bool set(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

bool x_display_answers()
{
    if (!set("DISPLAY"))
        return false;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

} // namespace

DesktopSession _detect_desktop_session()
{
    DesktopSession session;
    session.wayland = set("WAYLAND_DISPLAY");
    session.x_display = x_display_answers();
    if (!session.wayland)
        session.typing = TypingMethod::X11Keys;
    else if (VirtualKeyboard::offered())
        session.typing = TypingMethod::WaylandVirtualKeyboard;
    else
        session.typing = TypingMethod::XWaylandOnly;
    return session;
}

const DesktopSession &desktop_session()
{
    static const DesktopSession session = _detect_desktop_session();
    return session;
}

} // namespace murmex::platform
