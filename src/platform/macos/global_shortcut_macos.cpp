/*
 * Turns a key combination into a macOS virtual key code plus modifier flags and reports when it
 * goes down and up. register_global_shortcut() resolves the key name and creates the event tap
 * before it returns, so an unknown key or a refused permission surfaces there as ShortcutError.
 * The caller then gives a thread to run(), which feeds each key event to on_event() until stop().
 * That filter keeps one bit of state, _down, to reduce the event stream to alternating press and
 * release callbacks.
 */
#include "platform/global_shortcut.h"

#include "platform/macos/event_tap.h"

#include <Carbon/Carbon.h>

#include <map>

// The combination is seen through a listen-only event tap, so unlike the other systems' grabs it also reaches the
// focused application. It needs the Input Monitoring permission, like the target click.
namespace murmex::platform
{

namespace
{

// Key-up is needed as well as key-down: it reports the release and clears _down, without which a
// second press would be ignored.
constexpr CGEventMask KEY_EVENTS = CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventKeyUp);

// Virtual key codes of the ANSI keyboard (Carbon's kVK_ constants).
std::optional<CGKeyCode> key_code_of(const std::string &name)
{
    // The lookup is exact, so names must arrive in lower case: "Space" finds nothing. Carbon's
    // kVK_Delete is the backspace key, which is why "delete" maps to kVK_ForwardDelete.
    static const std::map<std::string, CGKeyCode> NAMED = {
        { "space", kVK_Space },
        { "enter", kVK_Return },
        { "return", kVK_Return },
        { "tab", kVK_Tab },
        { "esc", kVK_Escape },
        { "escape", kVK_Escape },
        { "delete", kVK_ForwardDelete },
        { "backspace", kVK_Delete },
        { "home", kVK_Home },
        { "end", kVK_End },
        { "pageup", kVK_PageUp },
        { "pagedown", kVK_PageDown },
        { "up", kVK_UpArrow },
        { "down", kVK_DownArrow },
        { "left", kVK_LeftArrow },
        { "right", kVK_RightArrow },
        { "a", kVK_ANSI_A },
        { "b", kVK_ANSI_B },
        { "c", kVK_ANSI_C },
        { "d", kVK_ANSI_D },
        { "e", kVK_ANSI_E },
        { "f", kVK_ANSI_F },
        { "g", kVK_ANSI_G },
        { "h", kVK_ANSI_H },
        { "i", kVK_ANSI_I },
        { "j", kVK_ANSI_J },
        { "k", kVK_ANSI_K },
        { "l", kVK_ANSI_L },
        { "m", kVK_ANSI_M },
        { "n", kVK_ANSI_N },
        { "o", kVK_ANSI_O },
        { "p", kVK_ANSI_P },
        { "q", kVK_ANSI_Q },
        { "r", kVK_ANSI_R },
        { "s", kVK_ANSI_S },
        { "t", kVK_ANSI_T },
        { "u", kVK_ANSI_U },
        { "v", kVK_ANSI_V },
        { "w", kVK_ANSI_W },
        { "x", kVK_ANSI_X },
        { "y", kVK_ANSI_Y },
        { "z", kVK_ANSI_Z },
        { "0", kVK_ANSI_0 },
        { "1", kVK_ANSI_1 },
        { "2", kVK_ANSI_2 },
        { "3", kVK_ANSI_3 },
        { "4", kVK_ANSI_4 },
        { "5", kVK_ANSI_5 },
        { "6", kVK_ANSI_6 },
        { "7", kVK_ANSI_7 },
        { "8", kVK_ANSI_8 },
        { "9", kVK_ANSI_9 },
        { "f1", kVK_F1 },
        { "f2", kVK_F2 },
        { "f3", kVK_F3 },
        { "f4", kVK_F4 },
        { "f5", kVK_F5 },
        { "f6", kVK_F6 },
        { "f7", kVK_F7 },
        { "f8", kVK_F8 },
        { "f9", kVK_F9 },
        { "f10", kVK_F10 },
        { "f11", kVK_F11 },
        { "f12", kVK_F12 },
    };
    if (const auto it = NAMED.find(name); it != NAMED.end())
        return it->second;
    return std::nullopt;
}

class MacosGlobalShortcut : public GlobalShortcut, public EventTap
{
public:
    // An empty callback is accepted; on_event() then tracks the key without reporting it.
    MacosGlobalShortcut(CGKeyCode key, CGEventFlags modifiers, ShortcutCallback callback)
        : _key(key)
        , _modifiers(modifiers)
        , _callback(std::move(callback))
    {
    }

    void run() override { run_tap(); }
    void stop() override { stop_tap(); }

private:
    void on_event(CGEventType type, CGEventRef event) override
    {
        if (CGKeyCode(CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode)) != _key)
            return;
        // Caps Lock, Fn and other flag bits stay out of the comparison, so the shortcut still
        // matches while Caps Lock is on.
        constexpr CGEventFlags WATCHED
            = kCGEventFlagMaskControl | kCGEventFlagMaskAlternate | kCGEventFlagMaskShift | kCGEventFlagMaskCommand;
        const bool pressed = type == kCGEventKeyDown;
        // The press needs exactly the combination's modifiers; the release counts whatever is still held.
        if (pressed && (CGEventGetFlags(event) & WATCHED) != _modifiers)
            return;
        // Drops the key-downs that auto-repeat sends while the key is held, and releases whose
        // press did not count. With ctrl+space registered, ctrl+shift+space fails the modifier
        // test, and its key-up then finds _down already false.
        if (pressed == _down)
            return;
        _down = pressed;
        if (_callback)
            _callback(pressed);
    }

    CGKeyCode _key;
    CGEventFlags _modifiers;
    ShortcutCallback _callback;
    // Used by on_event() alone, on the thread inside run(), so it needs no lock.
    bool _down = false;
};

} // namespace

std::unique_ptr<GlobalShortcut> register_global_shortcut(const KeyCombination &combination, ShortcutCallback callback)
{
    const std::string label = key_combination_label(combination);
    const auto key = key_code_of(combination.key);
    if (!key)
        throw ShortcutError("Shortcut " + label + " names a key this keyboard does not have.");
    // Stays 0 for a bare key, which then matches a press with none of the four watched modifiers
    // held. ctrl+alt gives Control | Alternate, and adding Shift to that press no longer matches.
    CGEventFlags modifiers = 0;
    if (combination.ctrl)
        modifiers |= kCGEventFlagMaskControl;
    if (combination.alt)
        modifiers |= kCGEventFlagMaskAlternate;
    if (combination.shift)
        modifiers |= kCGEventFlagMaskShift;
    if (combination.super)
        modifiers |= kCGEventFlagMaskCommand;
    auto shortcut = std::make_unique<MacosGlobalShortcut>(*key, modifiers, std::move(callback));
    if (!shortcut->create(KEY_EVENTS))
        throw ShortcutError("Shortcut " + label
                            + " needs the Input Monitoring permission: allow Murmex in System Settings, Privacy & "
                              "Security.");
    return shortcut;
}

} // namespace murmex::platform
