#include "platform/linux/x11_typing_backend.h"

#include "platform/display_session.h"
#include "platform/linux/x11_held_keys.h"
#include "platform/linux/x11_keyboard.h"

namespace murmex::platform
{

bool X11TypingBackend::available()
{
    // Probed once: the answer decides the session's typing for the whole process.
    static const bool connected = desktop_session().x_display && X11Keyboard().connected();
    return connected;
}

bool X11TypingBackend::type(const std::u32string &text, double interval)
{
    if (!available())
        return false;
    X11Keyboard keyboard;
    return keyboard.type(text, interval);
}

bool X11TypingBackend::type_until(const std::u32string &text, double interval, const std::function<bool()> &stop)
{
    if (!available())
        return false;
    X11Keyboard keyboard;
    return keyboard.type(text, interval, stop);
}

bool X11TypingBackend::chord(const std::vector<std::string> &keys)
{
    if (keys.empty() || !available())
        return false;
    X11Keyboard keyboard;
    return keyboard.chord(keys);
}

bool X11TypingBackend::user_holds_modifiers()
{
    if (!available())
        return false;
    X11HeldKeys *watch = X11HeldKeys::instance();
    return watch && !watch->held_modifiers().empty();
}

} // namespace murmex::platform
