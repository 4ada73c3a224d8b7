/*
 * Turns a chord's key names into keysyms in the same order, all or nothing: one unknown name
 * discards the whole chord, while an empty list gives an empty result.
 */
#include "platform/wayland/wayland_typing_backend.h"

#include "platform/linux/x11_support.h"

namespace murmex::platform
{

std::optional<std::vector<std::uint32_t>> keysyms_for_names(const std::vector<std::string> &keys)
{
    std::vector<std::uint32_t> keysyms;
    for (const std::string &name : keys) {
        const KeySym keysym = keysym_for_name(name);
        if (keysym == NoSymbol)
            return std::nullopt;
        keysyms.push_back(static_cast<std::uint32_t>(keysym));
    }
    return keysyms;
}

} // namespace murmex::platform
