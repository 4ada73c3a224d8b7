#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A keymap written for one batch of typing: every keysym the batch needs sits alone on a key of its own, so the
// text arrives exactly whatever layout the user's own keyboard has.
namespace murmex::platform
{

struct VirtualKeymap {
    // XKB text, as a wl_keyboard keymap of format xkb_v1 carries it.
    std::string text;
    // Keysym to the evdev key code that carries it.
    std::map<std::uint32_t, std::uint32_t> keys;
};

// Key codes stay within X's 8..255 so that X11 programs under XWayland can read them too.
inline constexpr std::size_t VIRTUAL_KEYMAP_CAPACITY = 247;

// Builds the keymap for at most VIRTUAL_KEYMAP_CAPACITY distinct keysyms (extra ones are left out).
VirtualKeymap build_virtual_keymap(const std::vector<std::uint32_t> &keysyms);

// The keysym that types one character: Return and Tab for line breaks and tabs, the Unicode keysym otherwise;
// 0 for control characters that no key types.
std::uint32_t keysym_for_character(char32_t c);

// wl_keyboard modifier mask of a modifier keysym (Shift, Control, Alt, Super), 0 for other keysyms.
std::uint32_t modifier_mask_of(std::uint32_t keysym);

} // namespace murmex::platform
