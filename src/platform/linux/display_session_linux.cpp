#include "platform/display_session.h"

#include "platform/wayland/portal_keyboard.h"
#include "platform/wayland/virtual_keyboard.h"

#include <QCoreApplication>
#include <X11/Xlib.h>
#include <cstdlib>
#include <mutex>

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
    else if (PortalKeyboard::offered())
        session.typing = TypingMethod::RemoteDesktopPortal;
    else
        session.typing = TypingMethod::XWaylandOnly;
    return session;
}

const DesktopSession &desktop_session()
{
    // The portal is asked over D-Bus, which needs the application object; the session is first worked out before
    // it exists (to choose the Qt platform), so the portal is looked for again once it does.
    static std::mutex mutex;
    static DesktopSession session = _detect_desktop_session();
    static bool portal_checked = QCoreApplication::instance() != nullptr;
    std::lock_guard lock(mutex);
    if (!portal_checked && QCoreApplication::instance()) {
        portal_checked = true;
        if (session.typing == TypingMethod::XWaylandOnly && PortalKeyboard::offered())
            session.typing = TypingMethod::RemoteDesktopPortal;
    }
    return session;
}

} // namespace murmex::platform
