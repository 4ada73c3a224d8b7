#pragma once

#include "platform/typing_backend.h"

#include <cstdint>
#include <optional>

// Typing through a keyboard of the compositor's own: the virtual keyboard of wlroots compositors, or the desktop
// portal's remote desktop keyboard (GNOME, KDE). Either serves every window, XWayland ones included.
namespace murmex::platform
{

// The keysyms of chord key names; nothing when a name is unknown.
std::optional<std::vector<std::uint32_t>> keysyms_for_names(const std::vector<std::string> &keys);

// `Keyboard` is VirtualKeyboard or PortalKeyboard: one instance for the process, typing code points and pressing
// keysym chords.
template<typename Keyboard> class WaylandTypingBackend : public TypingBackend
{
public:
    // Each keyboard reports its own failures when it types; the session chose it because it is offered.
    bool available() override { return true; }
    bool type(const std::u32string &text, double interval) override
    {
        return Keyboard::instance().type(text, interval);
    }
    bool chord(const std::vector<std::string> &keys) override
    {
        const auto keysyms = keysyms_for_names(keys);
        return keysyms && !keysyms->empty() && Keyboard::instance().chord(*keysyms);
    }
    // These keyboards carry modifier states of their own, and Wayland shows no client the user's keyboard.
    bool user_holds_modifiers() override { return false; }
};

} // namespace murmex::platform
