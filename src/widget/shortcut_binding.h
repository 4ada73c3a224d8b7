#pragma once

#include "platform/global_shortcut.h"
#include "widget/session_view.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace murmex::widget
{

class SessionCore;

// The global shortcut: registered from the settings, again whenever the combination changes. Its presses and
// releases reach the UI thread through the handler.
class ShortcutBinding
{
public:
    ShortcutBinding(SessionView &view, std::shared_ptr<SessionCore> core, std::function<void(bool pressed)> handler);
    ~ShortcutBinding();
    ShortcutBinding(const ShortcutBinding &) = delete;
    ShortcutBinding &operator=(const ShortcutBinding &) = delete;

    // Registers the combination of the settings in force unless it is the one registered.
    void _apply_shortcut();
    void _stop_shortcut();

private:
    SessionView &_view;
    std::shared_ptr<SessionCore> _core;
    std::function<void(bool pressed)> _handler;
    std::unique_ptr<platform::GlobalShortcut> _shortcut;
    std::thread _shortcut_thread;
    std::optional<QString> _shortcut_text;
};

} // namespace murmex::widget
