#pragma once

#include <string>

// The kind of desktop session the process runs in, worked out in this one place. It decides which Qt platform the
// windows use, how keys reach the target and how the target is chosen; nothing else asks what the session is.
namespace murmex::platform
{

enum class TypingMethod {
    // XTest keys on the X display (X11 sessions, and X11 windows under XWayland).
    X11Keys,
    // The compositor's virtual keyboard (wlroots), for native and XWayland windows alike.
    WaylandVirtualKeyboard,
    // The desktop portal's RemoteDesktop keyboard (GNOME, KDE): characters of the current layout as keys, the
    // others through the clipboard and a paste.
    RemoteDesktopPortal,
    // A Wayland session that offers no way to type into its native windows: only X11 windows get keys, others
    // get the text on the clipboard.
    XWaylandOnly,
    // Windows and macOS: the system's own input queue.
    SystemInput,
};

struct DesktopSession {
    bool wayland = false;
    // An X display is there: in a Wayland session, XWayland answers; otherwise DISPLAY names the session's server.
    bool x_display = false;
    TypingMethod typing = TypingMethod::SystemInput;
};

// Worked out on the first call and kept. On Windows and macOS: no Wayland, no X display, the system's input.
const DesktopSession &desktop_session();
// The same, worked out afresh from the environment on every call.
DesktopSession _detect_desktop_session();

// True in a Wayland session that offers no usable X display (WAYLAND_DISPLAY set, DISPLAY unset or refusing
// connections).
inline bool wayland_without_x()
{
    return desktop_session().wayland && !desktop_session().x_display;
}

// A Wayland session shows no program where another one's clicks land, so the target is the window that has the
// keyboard focus when recording starts, not a window clicked after Start.
inline bool target_is_focused_window()
{
    return desktop_session().wayland;
}

// Under XWayland a window the window manager handles takes the keyboard focus when clicked, even one that asks
// not to; only a window the manager leaves alone (override-redirect) keeps the focus where the user left it.
inline bool widget_bypasses_window_manager()
{
    return desktop_session().wayland;
}

// The Qt platform plugin the windows run on; empty for Qt's own choice. In a Wayland session the widget runs on
// XWayland, whatever else is installed: there it can float above every window and be clicked without taking the
// keyboard focus from the target, which a native Wayland window cannot.
std::string qt_platform_for_session(const DesktopSession &session);

// How typing reaches the target, in the words the settings window shows.
std::string typing_method_text(TypingMethod method);

// Typing that needs the user's permission first (the remote desktop portal): where that permission stands, in the
// words the settings window shows; empty when the typing method needs none.
std::string typing_permission_text();
// Forgets the permission given or refused, so that the next typing asks the user again. Safe from any process.
void ask_typing_permission_again();

} // namespace murmex::platform
