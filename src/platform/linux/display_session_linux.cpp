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
    // Outside Wayland the X display is the session itself: the toolkit connects to it straight away, so a second
    // connection only to see that it answers would cost every start a round trip to the server.
    session.x_display = session.wayland ? x_display_answers() : set("DISPLAY");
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

std::string typing_permission_text()
{
    if (desktop_session().typing != TypingMethod::RemoteDesktopPortal)
        return {};
    if (PortalKeyboard::refused_by_user())
        return "Permission to type was refused: dictated text is copied instead, paste it with Ctrl+V.";
    if (!PortalKeyboard::stored_restore_token().empty())
        return "Permission to type was given and is kept for later sessions.";
    return "The desktop asks for permission to type the first time Murmex types in a session.";
}

void ask_typing_permission_again()
{
    // Files only: the widget and the settings window are separate processes, and a paste in progress must not be
    // waited for here.
    PortalKeyboard::forget_permission();
}

} // namespace murmex::platform
