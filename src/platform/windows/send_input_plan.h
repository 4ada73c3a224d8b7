#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The keyboard records that native Windows typing hands to SendInput, worked out without <windows.h> so that
// the exact keystrokes of a text can be checked on any system. The Windows layer copies each record into the
// system's own INPUT record field by field.
namespace murmex::platform
{

// Values of the Windows constants of the same meaning (INPUT_KEYBOARD, KEYEVENTF_*, VK_RETURN, VK_TAB).
inline constexpr std::uint32_t KEYBOARD_INPUT_TYPE = 1;
inline constexpr std::uint32_t KEY_UP_FLAG = 2;
inline constexpr std::uint32_t UNICODE_FLAG = 4;
inline constexpr std::uint16_t ENTER_VK = 13;
inline constexpr std::uint16_t TAB_VK = 9;

// The keyboard member of one INPUT record; `time` and `dwExtraInfo` are always 0 and left out.
struct KeyRecord {
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    bool operator==(const KeyRecord &) const = default;
};

// Key-down then key-up: what one SendInput call inserts.
using KeyPair = std::array<KeyRecord, 2>;

// One typed character: its keystroke pairs in order, after which the typing interval follows.
struct PlannedCharacter {
    std::vector<KeyPair> pairs;
    bool operator==(const PlannedCharacter &) const = default;
};

// The UTF-16 code units of a UTF-8 text, high surrogate first for characters beyond the Basic Multilingual Plane.
std::vector<std::uint16_t> _iter_utf16_units(std::string_view text);
// Every carriage return + line feed pair becomes one line feed.
std::string fold_crlf(std::string_view text);
// The pair of a virtual key: down without flags, up with KEY_UP_FLAG.
KeyPair key_pair(std::uint16_t vk_code);
// The pair of one UTF-16 code unit carried in the scan field.
KeyPair unicode_unit_pair(std::uint16_t unit);
// The whole text as native typing sends it: CRLF folded, line feed and carriage return as Enter, tab as Tab,
// every other character as its code units.
std::vector<PlannedCharacter> plan_native_typing(std::string_view text);

} // namespace murmex::platform
