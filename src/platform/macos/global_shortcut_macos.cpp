#include "platform/global_shortcut.h"

#include <ApplicationServices/ApplicationServices.h>
#include <Carbon/Carbon.h>

#include <atomic>
#include <map>

// A listen-only event tap sees every key event of the session; it cannot hold them, so the combination also
// reaches the focused application, as the other systems' grabs do not. It needs the Input Monitoring permission,
// like the target click.
namespace murmex::platform
{

namespace
{

constexpr CGEventMask KEY_EVENTS = CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventKeyUp);

// Virtual key codes of the ANSI keyboard (Carbon's kVK_ constants).
std::optional<CGKeyCode> key_code_of(const std::string &name)
{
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

class MacosGlobalShortcut : public GlobalShortcut
{
public:
    MacosGlobalShortcut(CGKeyCode key, CGEventFlags modifiers, ShortcutCallback callback)
        : _key(key)
        , _modifiers(modifiers)
        , _callback(std::move(callback))
    {
    }

    ~MacosGlobalShortcut() override
    {
        if (_tap)
            CFRelease(_tap);
    }

    bool create()
    {
        _tap = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionListenOnly, KEY_EVENTS,
                                &MacosGlobalShortcut::_on_event, this);
        return _tap != nullptr;
    }

    void run() override
    {
        CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, _tap, 0);
        if (!source)
            return;
        CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
        CGEventTapEnable(_tap, true);
        while (!_stopped)
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false);
        CGEventTapEnable(_tap, false);
        CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
        CFRelease(source);
    }

    void stop() override { _stopped = true; }

private:
    static CGEventRef _on_event(CGEventTapProxy, CGEventType type, CGEventRef event, void *context)
    {
        auto *self = static_cast<MacosGlobalShortcut *>(context);
        if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
            CGEventTapEnable(self->_tap, true);
            return event;
        }
        if (CGKeyCode(CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode)) != self->_key)
            return event;
        constexpr CGEventFlags WATCHED
            = kCGEventFlagMaskControl | kCGEventFlagMaskAlternate | kCGEventFlagMaskShift | kCGEventFlagMaskCommand;
        const bool pressed = type == kCGEventKeyDown;
        // The press needs exactly the combination's modifiers; the release counts whatever is still held.
        if (pressed && (CGEventGetFlags(event) & WATCHED) != self->_modifiers)
            return event;
        if (pressed == self->_down)
            return event;
        self->_down = pressed;
        try {
            if (self->_callback)
                self->_callback(pressed);
        } catch (...) {
        }
        return event;
    }

    CGKeyCode _key;
    CGEventFlags _modifiers;
    ShortcutCallback _callback;
    CFMachPortRef _tap = nullptr;
    std::atomic<bool> _stopped { false };
    bool _down = false;
};

} // namespace

std::unique_ptr<GlobalShortcut> register_global_shortcut(const KeyCombination &combination, ShortcutCallback callback)
{
    const std::string label = key_combination_label(combination);
    const auto key = key_code_of(combination.key);
    if (!key)
        throw ShortcutError("Shortcut " + label + " names a key this keyboard does not have.");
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
    if (!shortcut->create())
        throw ShortcutError("Shortcut " + label
                            + " needs the Input Monitoring permission: allow Murmex in System Settings, Privacy & "
                              "Security.");
    return shortcut;
}

} // namespace murmex::platform
