/*
 * Turns session facts into a Qt platform name and a typing method into settings text, working from
 * the arguments alone.
 */
#include "platform/display_session.h"

namespace murmex::platform
{

std::string qt_platform_for_session(const DesktopSession &session)
{
    return session.wayland && session.x_display ? "xcb" : "";
}

std::string typing_method_text(TypingMethod method)
{
    switch (method) {
    case TypingMethod::X11Keys:
        return "X11 keyboard (XTest)";
    case TypingMethod::WaylandVirtualKeyboard:
        return "Wayland virtual keyboard";
    case TypingMethod::RemoteDesktopPortal:
        return "Remote desktop portal";
    case TypingMethod::XWaylandOnly:
        return "X11 windows only; text for Wayland windows goes to the clipboard";
    // Leaves the switch for the final return, which also serves any value outside the enum.
    case TypingMethod::SystemInput:
        break;
    }
    return "System keyboard input";
}

} // namespace murmex::platform
