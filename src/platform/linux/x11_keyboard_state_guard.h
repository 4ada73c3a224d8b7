#pragma once

#include <X11/XKBlib.h>

namespace murmex::platform
{

// Keys typed from a table must mean what that table says. Caps Lock would turn letters upside down and another
// layout group would swap whole alphabets, so both are set for the keys and the user's own put back afterwards; the
// server stamps each key event with the state in force when it is generated, so the target sees the right one.
class KeyboardStateGuard
{
public:
    explicit KeyboardStateGuard(Display *display);
    ~KeyboardStateGuard();
    KeyboardStateGuard(const KeyboardStateGuard &) = delete;
    KeyboardStateGuard &operator=(const KeyboardStateGuard &) = delete;

    int active_group() const { return _known ? _user.group : 0; }
    void release_caps_lock();
    void use_group(int group);

private:
    Display *_display;
    XkbStateRec _user = {};
    bool _known = false;
    bool _caps_released = false;
    bool _group_changed = false;
};

} // namespace murmex::platform
