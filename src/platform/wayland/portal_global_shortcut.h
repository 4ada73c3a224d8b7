#pragma once

#include "platform/global_shortcut.h"

#include <memory>
#include <string>

// The desktop portal's global shortcuts, for Wayland sessions whose desktop offers them (KDE Plasma). The desktop
// binds the combination once the user approves it and reports presses and releases over the session bus.
namespace murmex::platform
{

// The portal's own trigger form of a combination: "CTRL+SHIFT+space", "LOGO+F9".
std::string portal_trigger(const KeyCombination &combination);

// Empty when the session bus's desktop portal does not offer global shortcuts; asking waits a short bounded time.
// Otherwise the binding is asked for in run(), and a desktop that refuses it is reported through the notice
// callback.
std::unique_ptr<GlobalShortcut> portal_global_shortcut(const KeyCombination &combination, ShortcutCallback callback);

} // namespace murmex::platform
