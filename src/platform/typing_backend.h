#pragma once

#include <string>
#include <vector>

// Synthetic keyboard input into whichever window has the keyboard focus. Each way of typing a system or session
// offers is one backend; the session's kind (display_session.h) decides which one the session uses. All calls
// block the calling thread; callers type one text at a time.
namespace murmex::platform
{

class TypingBackend
{
public:
    virtual ~TypingBackend() = default;

    // False when keys sent now would reach no window (no X display, no permission to post events).
    virtual bool available() = 0;
    // Types the code points in order, pausing `interval` seconds after each character. "\n", "\r" and "\r\n" press
    // Enter once, "\t" presses Tab; every other character arrives whatever the keyboard layout. False on failure.
    virtual bool type(const std::u32string &text, double interval) = 0;
    // One chord: each key pressed in order, then released in reverse. Names: "ctrl", "shift", "alt", "command"
    // (also "cmd", "super", "win"), "enter", "tab", "esc", "backspace", "delete", "space", arrows, "f1".."f12",
    // or a single character. False for no keys or an unknown name.
    virtual bool chord(const std::vector<std::string> &keys) = 0;
    // True while the user holds a modifier key (Ctrl, Shift, Alt, Super, AltGr) that keys sent now could combine
    // with; false where the session cannot tell. Text that can wait waits for it; the X11 and Windows backends also
    // let such keys go for the keys they send and press them again afterwards, so even text that cannot wait never
    // becomes shortcuts.
    virtual bool user_holds_modifiers() = 0;
};

// The backend of this session's typing method, made on first use and kept for the process.
TypingBackend &session_typing_backend();

} // namespace murmex::platform
