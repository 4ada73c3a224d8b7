#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace murmex::platform
{

// The names of the application that owns a window, as rules per application name it (UTF-8): on X11 the WM_CLASS
// instance and class of the window's client, found from the window itself, a window inside it or the window
// manager's frame around it; on Windows the file name of the owning process's executable, with and without
// ".exe"; in a Wayland session, where windows cannot be told apart, the app_id of the window that has the focus,
// whatever window_id says, on compositors that list their windows (wlroots: sway, Hyprland...). Empty when the
// window is gone or nothing names its application (GNOME and KDE on Wayland, and macOS so far).
std::vector<std::string> window_application_names(std::uint64_t window_id);

// The applications that have a window on screen now, each by the first of its names above, in the order the
// desktop lists the windows and each once; for picking one to give a rule. Empty where windows cannot be listed.
std::vector<std::string> running_application_names();

} // namespace murmex::platform
