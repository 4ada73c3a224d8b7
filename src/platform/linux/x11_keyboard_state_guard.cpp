#include "platform/linux/x11_keyboard_state_guard.h"

namespace murmex::platform
{

KeyboardStateGuard::KeyboardStateGuard(Display *display)
    : _display(display)
{
    _known = XkbGetState(_display, XkbUseCoreKbd, &_user) == Success;
}

KeyboardStateGuard::~KeyboardStateGuard()
{
    if (_group_changed)
        XkbLockGroup(_display, XkbUseCoreKbd, _user.locked_group);
    if (_caps_released)
        XkbLockModifiers(_display, XkbUseCoreKbd, LockMask, LockMask);
    XSync(_display, False);
}

void KeyboardStateGuard::release_caps_lock()
{
    if (_known && (_user.locked_mods & LockMask)) {
        XkbLockModifiers(_display, XkbUseCoreKbd, LockMask, 0);
        _caps_released = true;
    }
}

void KeyboardStateGuard::use_group(int group)
{
    if (_known && group != _user.group) {
        XkbLockGroup(_display, XkbUseCoreKbd, group);
        _group_changed = true;
    }
}

} // namespace murmex::platform
