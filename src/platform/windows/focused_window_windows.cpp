/*
 * Gives the foreground window's handle as an integer, or nothing when Windows reports none, as can
 * happen while activation changes.
 */
#include "platform/focused_window.h"

#include <windows.h>

namespace murmex::platform
{

std::optional<std::uint64_t> focused_window_id()
{
    HWND window = GetForegroundWindow();
    if (!window)
        return std::nullopt;
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
}

} // namespace murmex::platform
