#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A key combination that reaches Murmex from anywhere on the desktop, whichever window has the focus.
namespace murmex::platform
{

// The settings' text form is modifier names and one key joined by "+", as in "ctrl+shift+space".
struct KeyCombination {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    std::string key; // lower case: "space", "f9", "d", "pageup"
    bool operator==(const KeyCombination &) const = default;
};

// Empty when the text names no key, two keys or an unknown modifier. Case and spaces around the parts do not count.
std::optional<KeyCombination> parse_key_combination(std::string_view text);
// The settings' form, modifiers in a fixed order: "ctrl+alt+shift+super+key".
std::string key_combination_text(const KeyCombination &combination);
// The form shown to the user: "Ctrl+Shift+Space".
std::string key_combination_label(const KeyCombination &combination);

// Why a shortcut could not be registered, in words for the user.
class ShortcutError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// True when the combination went down, false when it was let go.
using ShortcutCallback = std::function<void(bool pressed)>;
// Why a registered shortcut did not come into use after all, in words for the user.
using ShortcutNotice = std::function<void(const std::string &text)>;

class GlobalShortcut
{
public:
    virtual ~GlobalShortcut() = default;
    // Delivers presses and releases to the callback on the calling thread until stop(); returns at once after a
    // stop. A key held down reports one press, however long the key repeats.
    virtual void run() = 0;
    // Safe from any thread, before, during or after run(); later calls do nothing.
    virtual void stop() = 0;
    // Set before run(). A shortcut that the desktop approves or refuses only after registration (the Wayland
    // portal asks the user) reports a refusal here, on run()'s thread; the others fail at registration instead.
    virtual void set_notice_callback(ShortcutNotice notice) { static_cast<void>(notice); }
};

// Registers the combination for the whole desktop. Throws ShortcutError when the key does not exist on this
// keyboard, another program holds the combination, or this session offers no global shortcuts.
std::unique_ptr<GlobalShortcut> register_global_shortcut(const KeyCombination &combination, ShortcutCallback callback);

} // namespace murmex::platform
