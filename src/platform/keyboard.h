#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Synthetic keyboard input into whichever window has the keyboard focus. Two layers: the native input queue
// (Windows SendInput, one UTF-16 unit per keystroke) and the GUI automation layer present on every desktop.
// All calls block the calling thread; callers type one text at a time.
namespace murmex::platform
{

// Native layer. Each call inserts one key-down and key-up pair as one unit; false when refused.
bool native_typing_available();
bool send_native_key(std::uint16_t vk_code);
bool send_native_unicode_unit(std::uint16_t unit);

// Automation layer, probed once on first use: false under Wayland without an X display.
bool automation_available();
// Types the code points in order, pausing `interval` seconds after each character. "\n", "\r" and "\r\n" press
// Enter once, "\t" presses Tab; every other character arrives whatever the keyboard layout. False on failure.
bool automation_type(const std::u32string &text, double interval);
// One chord: each key pressed in order, then released in reverse. Names: "ctrl", "shift", "alt", "command"
// (also "cmd", "super", "win"), "enter", "tab", "esc", "backspace", "delete", "space", arrows, "f1".."f12",
// or a single character. False for no keys or an unknown name.
bool automation_chord(const std::vector<std::string> &keys);

// True while the user holds a modifier key (Ctrl, Shift, Alt, Super, AltGr) that keys sent now could combine with;
// false where the session cannot tell. Text that can wait waits for it; the X11 and Windows layers also let such
// keys go for the keys they send and press them again afterwards, so even text that cannot wait never becomes
// shortcuts.
bool user_holds_modifiers();

} // namespace murmex::platform
