#pragma once

#include <X11/Xlib.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace murmex::platform
{

// XTest typing on one private X connection. Characters missing from the keymap are put on spare keycodes for a
// whole batch with one XKB request, typed, and the keycodes emptied again, each remap only once the target has
// caught up: a client that translates a queued key after its keycode changed meaning prints the wrong character.
class X11Keyboard
{
public:
    X11Keyboard();
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard &) = delete;
    X11Keyboard &operator=(const X11Keyboard &) = delete;

    bool connected() const { return _display != nullptr; }
    // Asks `stop`, when given, before each piece of TYPING_PIECE_CHARS characters after the first; the keymap is
    // read and the spare keys given back once for the whole text.
    bool type(const std::u32string &text, double interval, const std::function<bool()> &stop = {});
    bool chord(const std::vector<std::string> &keys);

private:
    struct KeyLevel {
        KeyCode keycode = 0;
        bool shift = false;
    };

    // One table per layout group: character to key and Shift level.
    void _read_keymap();
    int _group_for(const std::u32string &text, int active) const;
    void _set_slots(const std::vector<KeySym> &slots);
    void _wait_for_target();
    void _tap(KeyLevel key, double interval);
    bool _failed() const;

    Display *_display = nullptr;
    std::vector<std::map<char32_t, KeyLevel>> _groups;
    std::vector<int> _spare;
    KeyCode _shift = 0;
    KeyCode _return = 0;
    KeyCode _tab = 0;
};

} // namespace murmex::platform
