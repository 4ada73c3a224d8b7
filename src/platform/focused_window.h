#pragma once

#include <cstdint>
#include <optional>

namespace murmex::platform
{

// The window that has the keyboard focus now, as an id that stays the same for as long as that window exists;
// none where windows cannot be told apart (Wayland, macOS) or nothing has the focus.
std::optional<std::uint64_t> focused_window_id();

} // namespace murmex::platform
