#pragma once

#include <string>
#include <vector>

// The windows of a Wayland session as wlroots compositors (sway, Hyprland...) list them to taskbars. GNOME and KDE
// list none to other programs, so there the list is empty.
namespace murmex::platform
{

struct WaylandToplevel {
    // The application's own name for itself (UTF-8; "" until it gives one).
    std::string app_id;
    // True for the window that has the keyboard focus.
    bool activated = false;
};

// The session's toplevel windows now, in the order the compositor lists them; empty outside a Wayland session or
// where the compositor does not list them.
std::vector<WaylandToplevel> wayland_toplevels();

} // namespace murmex::platform
