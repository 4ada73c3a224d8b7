#include "platform/display_session.h"
#include "platform/linux/x11_typing_backend.h"
#include "platform/typing_backend.h"
#include "platform/wayland/portal_keyboard.h"
#include "platform/wayland/virtual_keyboard.h"
#include "platform/wayland/wayland_typing_backend.h"

#include <memory>

namespace murmex::platform
{

namespace
{

// Where the compositor offers a virtual keyboard it serves every window, XWayland ones included: XWayland takes
// its keymap from the compositor, so after the virtual keyboard has typed, XTest would find a keymap that is no
// longer the user's.
std::unique_ptr<TypingBackend> backend_for(TypingMethod method)
{
    switch (method) {
    case TypingMethod::WaylandVirtualKeyboard:
        return std::make_unique<WaylandTypingBackend<VirtualKeyboard>>();
    case TypingMethod::RemoteDesktopPortal:
        return std::make_unique<WaylandTypingBackend<PortalKeyboard>>();
    case TypingMethod::X11Keys:
    case TypingMethod::XWaylandOnly:
    case TypingMethod::SystemInput:
        break;
    }
    return std::make_unique<X11TypingBackend>();
}

} // namespace

TypingBackend &session_typing_backend()
{
    static const std::unique_ptr<TypingBackend> backend = backend_for(desktop_session().typing);
    return *backend;
}

} // namespace murmex::platform
