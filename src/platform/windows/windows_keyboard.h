#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The two ways Windows types: the native input queue (SendInput, one UTF-16 unit per keystroke) and the layout's
// own keys (keybd_event), which applications that ignore Unicode packets still understand.
namespace murmex::platform
{

// Native layer. Each call inserts one key-down and key-up pair as one unit; false when refused.
bool native_typing_available();
bool send_native_key(std::uint16_t vk_code);
bool send_native_unicode_unit(std::uint16_t unit);

// Layout layer, as TypingBackend::type and TypingBackend::chord describe them.
bool layout_type(const std::u32string &text, double interval);
bool layout_chord(const std::vector<std::string> &keys);

// True while the user holds Shift, Ctrl, Alt or a Windows key.
bool user_holds_modifier_keys();

} // namespace murmex::platform
