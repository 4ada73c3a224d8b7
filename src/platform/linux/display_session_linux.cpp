#include "platform/display_session.h"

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

} // namespace

bool _detect_wayland_without_x()
{
    if (!set("WAYLAND_DISPLAY"))
        return false;
    if (!set("DISPLAY"))
        return true;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return true;
    XCloseDisplay(display);
    return false;
}

bool wayland_without_x()
{
    static const bool answer = _detect_wayland_without_x();
    return answer;
}

} // namespace murmex::platform
