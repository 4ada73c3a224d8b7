#pragma once

#include <X11/Xlib.h>
#include <vector>

namespace murmex::platform
{

class X11HeldKeys;

// A key Murmex sends while the user holds Ctrl or Shift would reach the target as a shortcut (Ctrl+Shift+D closes
// a terminal). For as long as this object lives, the keys the user holds are let go for the keys Murmex sends; at its
// end the modifiers among them are pressed again where the user still holds them, so the user's hand on the keyboard
// means the same before and after. Other held keys (the shortcut's Space) stay up: pressing one again would type it.
// They must not repeat meanwhile either, or the repeats would reach the target without the modifiers.
class HeldKeysRelease
{
public:
    explicit HeldKeysRelease(Display *display);
    ~HeldKeysRelease();
    HeldKeysRelease(const HeldKeysRelease &) = delete;
    HeldKeysRelease &operator=(const HeldKeysRelease &) = delete;

private:
    void _set_repeat(unsigned int code, bool on);

    Display *_display;
    X11HeldKeys *_watch;
    std::vector<unsigned int> _released;
    std::vector<unsigned int> _repeat_stopped;
};

} // namespace murmex::platform
