#pragma once

#include <X11/Xlib.h>

// Where keys sent on an X display would land, and whether the client there has caught up with them. Both take a
// connection whose errors are tracked (x11_support.h).
namespace murmex::platform
{

// Sends _NET_WM_PING to the client that has the keyboard focus and waits up to `timeout_ms` for its answer: once
// it answers, it has handled every key sent before. False when it does not answer in time or cannot be pinged.
bool ping_focused_client(Display *display, int timeout_ms);
// False when the keys would reach no application window.
bool focus_reaches_a_client(Display *display);

} // namespace murmex::platform
