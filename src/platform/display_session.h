#pragma once

// Which desktop session the process runs in. Typing (XTest) and the global mouse listener (XInput2) need an X
// server; in a Wayland session they only work through XWayland, and only with X11 windows.
namespace murmex::platform
{

#if defined(__linux__)
// True in a Wayland session that offers no usable X display (WAYLAND_DISPLAY set, DISPLAY unset or refusing
// connections). Worked out on the first call and kept.
bool wayland_without_x();
// The same, worked out afresh on every call.
bool _detect_wayland_without_x();
#else
inline bool wayland_without_x()
{
    return false;
}
#endif

} // namespace murmex::platform
