#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Synthetic keyboard input into whichever window has the keyboard focus. Each way of typing a system or session
// offers is one backend; the session's kind (display_session.h) decides which one the session uses. All calls
// block the calling thread; callers type one text at a time.
namespace murmex::platform
{

// Long texts are typed in pieces of this many characters: a cancel stops once the piece under way is typed.
inline constexpr std::size_t TYPING_PIECE_CHARS = 32;

class TypingBackend
{
public:
    virtual ~TypingBackend() = default;

    // False when keys sent now would reach no window (no X display, no permission to post events).
    virtual bool available() = 0;
    // Types the code points in order, pausing `interval` seconds after each character. "\n", "\r" and "\r\n" press
    // Enter once, "\t" presses Tab; every other character arrives whatever the keyboard layout. False on failure.
    virtual bool type(const std::u32string &text, double interval) = 0;
    // Types as type() does, asking `stop` before each piece of TYPING_PIECE_CHARS characters after the first, and
    // ends (true) once it says so. The whole text is one delivery: a backend that puts missing characters on
    // spare keys maps them once for it and gives the keys back once, at its end. "\r\n" stays in one piece.
    virtual bool type_until(const std::u32string &text, double interval, const std::function<bool()> &stop);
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

inline bool TypingBackend::type_until(const std::u32string &text, double interval, const std::function<bool()> &stop)
{
    for (std::size_t start = 0; start < text.size();) {
        if (start > 0 && stop && stop())
            return true;
        std::size_t end = std::min(start + TYPING_PIECE_CHARS, text.size());
        if (end < text.size() && text[end - 1] == U'\r' && text[end] == U'\n')
            ++end;
        if (!type(text.substr(start, end - start), interval))
            return false;
        start = end;
    }
    return true;
}

// The backend of this session's typing method, made on first use and kept for the process.
TypingBackend &session_typing_backend();

} // namespace murmex::platform
