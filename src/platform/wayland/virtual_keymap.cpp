/*
 * Turns characters into keysyms, and a list of keysyms into XKB keymap text plus a table from
 * keysym to key code. Typing maps the characters first, builds the keymap from the result and then
 * finds each key through the table. Nothing is kept between calls.
 */
#include "platform/wayland/virtual_keymap.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace murmex::platform
{

namespace
{

// XKB key codes lie 8 above the evdev ones, so the first key, XKB 9, is evdev 1; the 247th is XKB
// 255, evdev 247, the last that fits.
constexpr std::uint32_t FIRST_KEYCODE = 9;
constexpr std::uint32_t XKB_TO_EVDEV = 8;

constexpr std::uint32_t KEYSYM_RETURN = 0xff0d;
constexpr std::uint32_t KEYSYM_TAB = 0xff09;

std::string hex(std::uint32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", value);
    return buffer;
}

} // namespace

std::uint32_t keysym_for_character(char32_t c)
{
    if (c == U'\n' || c == U'\r')
        return KEYSYM_RETURN;
    if (c == U'\t')
        return KEYSYM_TAB;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return 0;
    // Latin-1 keysyms equal their code points; everything else uses the Unicode keysym range.
    if (c < 0x100)
        return static_cast<std::uint32_t>(c);
    // The euro sign U+20AC becomes 0x10020ac, while U+00E9 has already returned as 0xe9.
    return 0x1000000 + static_cast<std::uint32_t>(c);
}

// Left and right variants share a bit. Alt counts as Mod1 (bit 3) and Super as Mod4 (bit 6), in
// the usual XKB order.
std::uint32_t modifier_mask_of(std::uint32_t keysym)
{
    switch (keysym) {
    case 0xffe1: // Shift_L
    case 0xffe2:
        return 1u << 0;
    case 0xffe3: // Control_L
    case 0xffe4:
        return 1u << 2;
    case 0xffe9: // Alt_L
    case 0xffea:
        return 1u << 3;
    case 0xffeb: // Super_L
    case 0xffec:
        return 1u << 6;
    default:
        return 0;
    }
}

VirtualKeymap build_virtual_keymap(const std::vector<std::uint32_t> &keysyms)
{
    VirtualKeymap keymap;
    std::string codes;
    std::string symbols;
    std::uint32_t keycode = FIRST_KEYCODE;
    for (const std::uint32_t keysym : keysyms) {
        // The key code advances only when a key is added, so the keysyms of a, b, a put a on evdev
        // key 1 and b on 2, with no gap.
        if (keymap.keys.size() >= VIRTUAL_KEYMAP_CAPACITY || keymap.keys.count(keysym))
            continue;
        const std::string name = "<K" + std::to_string(keycode) + ">";
        codes += "    " + name + " = " + std::to_string(keycode) + ";\n";
        symbols += "    key " + name + " { [ " + hex(keysym) + " ] };\n";
        keymap.keys[keysym] = keycode - XKB_TO_EVDEV;
        ++keycode;
    }
    // The standard types and compatibility rules give the real modifiers their usual bits, which the modifier
    // masks of a chord rely on.
    keymap.text = "xkb_keymap {\n"
                  "xkb_keycodes \"murmex\" {\n"
                  "    minimum = 8;\n"
                  "    maximum = 255;\n"
        + codes
        + "};\n"
          "xkb_types \"murmex\" { include \"complete\" };\n"
          "xkb_compatibility \"murmex\" { include \"complete\" };\n"
          "xkb_symbols \"murmex\" {\n"
        + symbols + "};\n};\n";
    return keymap;
}

} // namespace murmex::platform
