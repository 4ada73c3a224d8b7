#include "platform/focused_window.h"

namespace murmex::platform
{

// Telling one window from another needs the accessibility permission; without an id no dictation is taken to
// follow another in the same window.
std::optional<std::uint64_t> focused_window_id()
{
    return std::nullopt;
}

} // namespace murmex::platform
