#pragma once

#include <string>

// The ways the systems differ that the rest of the program needs to know of, each answered by the system's own
// file, so that no other part asks which system it runs on.
namespace murmex::platform
{

// The modifier of the edit shortcuts (paste, undo): "command" on macOS, "ctrl" elsewhere.
std::string shortcut_modifier();

// True where the system composes windows with a see-through background (Windows, macOS): the pill's shape is
// drawn on a window with an alpha channel. The X11 window paints its own background instead.
bool see_through_windows();

// True where window icons are .ico files (Windows).
bool icons_are_ico_files();

// True where the capture devices of system audio include input devices that carry other programs' sound, such
// as PulseAudio monitors; Windows captures an output device itself.
bool system_audio_among_inputs();

// Opens an address with the desktop's own opener as the user would, without the sound settings this process gave
// itself; false where the system has none, and Qt opens it.
bool open_with_desktop(const std::string &address);

// What the windows cannot start without on this system, in the words a start failure names it ("an X display
// ..."); empty when nothing is missing.
std::string missing_display();

// Why the system's secret store cannot be reached now, in the words an error message shows; empty when nothing
// stands in the way that can be told without trying.
std::string secret_store_obstacle();

} // namespace murmex::platform
