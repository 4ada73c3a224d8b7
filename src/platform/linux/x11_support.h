#pragma once

#include <X11/Xlib.h>
#include <string>

// What the X11 layers share: counting errors on their own connections instead of ending the process, and key names.
namespace murmex::platform
{

// Xlib's default error handler ends the process. Errors on a tracked connection are only counted; others go on to
// the handler that was installed before ours.
void track_x_errors(Display *display);
void untrack_x_errors(Display *display);
// Errors seen on a tracked connection since it was tracked; 0 for one that is not tracked.
int x_error_count(Display *display);

// The keysym of a key name as the settings write them ("ctrl", "space", "f5", "z"); NoSymbol when unknown.
KeySym keysym_for_name(const std::string &name);

} // namespace murmex::platform
