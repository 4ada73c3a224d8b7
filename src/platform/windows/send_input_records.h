#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The keyboard records native Windows typing hands to SendInput, and the virtual keys of chord names, worked out
// without <windows.h> so they can be checked on any system. The Windows layer copies each record field by field
// into the system's own INPUT record.
namespace murmex::platform
{

// Values of INPUT_KEYBOARD, KEYEVENTF_KEYUP and KEYEVENTF_UNICODE.
inline constexpr std::uint32_t KEYBOARD_INPUT_TYPE = 1;
inline constexpr std::uint32_t KEY_UP_FLAG = 2;
inline constexpr std::uint32_t UNICODE_FLAG = 4;

// The keyboard member of one INPUT record; its `time` and `dwExtraInfo` are always 0 and left out.
struct KeyRecord {
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    std::uint32_t flags = 0;
    bool operator==(const KeyRecord &) const = default;
};

// Key-down then key-up, inserted by one SendInput call so nothing comes between them.
using KeyPair = std::array<KeyRecord, 2>;

// A virtual key: down without flags, up with KEY_UP_FLAG.
KeyPair key_pair(std::uint16_t vk_code);
// One UTF-16 code unit carried in the scan field.
KeyPair unicode_unit_pair(std::uint16_t unit);

// One keystroke pair of the native layer: a virtual key (Enter, Tab) or one UTF-16 unit.
struct NativeKeystroke {
    bool unicode = false;
    std::uint16_t code = 0;
    bool operator==(const NativeKeystroke &) const = default;
};

inline constexpr std::uint16_t RETURN_KEY = 13;
inline constexpr std::uint16_t TAB_KEY = 9;

// The native keystrokes of a text, one group per character; the typing pause follows each group. A carriage
// return and line feed pair is one Enter; a character beyond the Basic Multilingual Plane is two units.
std::vector<std::vector<NativeKeystroke>> native_keystrokes(const std::u32string &text);

struct ChordKey {
    std::uint16_t vk = 0;
    // Keys of the extended block (arrows, Delete, Home, the Windows key) need the extended flag to be told
    // apart from their number-pad twins.
    bool extended = false;
    bool operator==(const ChordKey &) const = default;
};

// The virtual key of a chord key name, case ignored: modifiers, named keys, f1..f12, a letter or a digit.
// Empty for other names; a single punctuation character depends on the keyboard layout and is looked up there.
std::optional<ChordKey> chord_virtual_key(const std::string &name);

} // namespace murmex::platform
