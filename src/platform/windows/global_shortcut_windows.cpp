#include "platform/global_shortcut.h"
#include "platform/windows/send_input_records.h"

#include <windows.h>

#include <atomic>

// RegisterHotKey delivers WM_HOTKEY to the thread that registered it, so run() registers on its own thread; the
// first registration only asks whether the combination is free.
namespace murmex::platform
{

namespace
{

constexpr int HOT_KEY_ID = 0x4D58;

class WindowsGlobalShortcut : public GlobalShortcut
{
public:
    WindowsGlobalShortcut(UINT modifiers, UINT vk, ShortcutCallback callback)
        : _modifiers(modifiers)
        , _vk(vk)
        , _callback(std::move(callback))
    {
    }

    void run() override
    {
        MSG message;
        // Makes sure this thread has a message queue before stop() may post to it.
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        _thread = GetCurrentThreadId();
        if (_stopped || !RegisterHotKey(nullptr, HOT_KEY_ID, _modifiers | MOD_NOREPEAT, _vk))
            return;
        while (!_stopped && GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message != WM_HOTKEY || message.wParam != HOT_KEY_ID)
                continue;
            if (_callback)
                _callback(true);
            // A hot key reports no release, so the key itself is watched until it comes up.
            while (!_stopped && (GetAsyncKeyState(int(_vk)) & 0x8000))
                Sleep(15);
            // Hot keys that came while the key was held are its repeats, where the system ignores MOD_NOREPEAT
            // (Wine does): each would report another press and release.
            while (PeekMessageW(&message, nullptr, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) { }
            if (_callback)
                _callback(false);
        }
        UnregisterHotKey(nullptr, HOT_KEY_ID);
    }

    void stop() override
    {
        if (_stopped.exchange(true))
            return;
        if (const DWORD thread = _thread.load())
            PostThreadMessageW(thread, WM_QUIT, 0, 0);
    }

private:
    UINT _modifiers;
    UINT _vk;
    ShortcutCallback _callback;
    std::atomic<bool> _stopped { false };
    std::atomic<DWORD> _thread { 0 };
};

} // namespace

std::unique_ptr<GlobalShortcut> register_global_shortcut(const KeyCombination &combination, ShortcutCallback callback)
{
    const std::string label = key_combination_label(combination);
    const auto key = chord_virtual_key(combination.key);
    if (!key)
        throw ShortcutError("Shortcut " + label + " names a key this keyboard does not have.");
    UINT modifiers = 0;
    if (combination.ctrl)
        modifiers |= MOD_CONTROL;
    if (combination.alt)
        modifiers |= MOD_ALT;
    if (combination.shift)
        modifiers |= MOD_SHIFT;
    if (combination.super)
        modifiers |= MOD_WIN;
    if (!RegisterHotKey(nullptr, HOT_KEY_ID, modifiers | MOD_NOREPEAT, key->vk))
        throw ShortcutError(GetLastError() == ERROR_HOTKEY_ALREADY_REGISTERED
                                ? "Shortcut " + label + " is in use by another program."
                                : "Shortcut " + label + " could not be set up.");
    UnregisterHotKey(nullptr, HOT_KEY_ID);
    return std::make_unique<WindowsGlobalShortcut>(modifiers, key->vk, std::move(callback));
}

} // namespace murmex::platform
