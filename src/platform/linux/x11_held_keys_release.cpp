/*
 * Lets go of the keys the user holds while other keys are sent, and afterwards presses again the
 * modifiers still held. The constructor asks the held-keys watch what to release and the
 * destructor asks it again, so keys the user lets go of in between stay up. Without a watch, or
 * with nothing held, both do nothing.
 */
#include "platform/linux/x11_held_keys_release.h"

#include "platform/linux/x11_held_keys.h"
#include "platform/linux/x11_injected_keys.h"

#include <algorithm>

namespace murmex::platform
{

HeldKeysRelease::HeldKeysRelease(Display *display)
    : _display(display)
    , _watch(X11HeldKeys::instance())
{
    if (!_watch)
        return;
    _released = _watch->held_keys();
    if (_released.empty())
        return;
    XKeyboardState keyboard = {};
    XGetKeyboardControl(_display, &keyboard);
    for (const unsigned int code : _released) {
        // Repeat is turned off just where it was on, so the destructor does not enable it for a
        // key the user had set not to repeat.
        if (!_watch->is_modifier(code) && (keyboard.auto_repeats[code / 8] & (1 << (code % 8))))
            _set_repeat(code, false);
        send_key_event(_display, code, false);
    }
    XSync(_display, False);
}

HeldKeysRelease::~HeldKeysRelease()
{
    if (_released.empty())
        return;
    // The watch reads on another connection, so the server must have handled the keys sent here
    // before it is asked.
    XSync(_display, False);
    const std::vector<unsigned int> held = _watch->held_modifiers();
    for (const unsigned int code : _released) {
        if (std::find(held.begin(), held.end(), code) != held.end())
            send_key_event(_display, code, true);
    }
    for (const unsigned int code : _repeat_stopped)
        _set_repeat(code, true);
    XSync(_display, False);
}

void HeldKeysRelease::_set_repeat(unsigned int code, bool on)
{
    XKeyboardControl control = {};
    control.key = static_cast<int>(code);
    control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl(_display, KBKey | KBAutoRepeatMode, &control);
    if (!on)
        _repeat_stopped.push_back(code);
}

} // namespace murmex::platform
