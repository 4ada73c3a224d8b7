#pragma once

#include <cstdint>
#include <map>
#include <optional>

// What the compositor's keyboard layout can type, as its Wayland clients are told. A compositor that types keysyms
// for others (mutter's remote desktop) looks them up in the layout in use and drops what it lacks.
namespace murmex::platform
{

// The characters found at the plain or shifted level of every layout in the keymap (the one in use cannot be known
// by a program without the focus), each with the keysym that stands for it there. Nothing when the display or its
// keymap cannot be read.
std::optional<std::map<char32_t, std::uint32_t>> wayland_layout_keysyms();

} // namespace murmex::platform
