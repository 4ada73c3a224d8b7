#include "widget/shortcut_binding.h"

#include "widget/session_core.h"

namespace murmex::widget
{

ShortcutBinding::ShortcutBinding(SessionView &view, std::shared_ptr<SessionCore> core,
                                 std::function<void(bool pressed)> handler)
    : _view(view)
    , _core(std::move(core))
    , _handler(std::move(handler))
{
}

ShortcutBinding::~ShortcutBinding()
{
    _stop_shortcut();
}

void ShortcutBinding::_apply_shortcut()
{
    if (!_core->ports.register_shortcut)
        return;
    const QString text = _core->cfg()->hotkey.trimmed();
    if (_shortcut_text == text)
        return;
    _shortcut_text = text;
    // The old grab is let go before the new one is asked for, or the two would collide.
    _stop_shortcut();
    if (text.isEmpty())
        return;
    const auto combination = platform::parse_key_combination(text.toStdString());
    if (!combination) {
        _view.show_snack_bar(
            QStringLiteral("Shortcut \"%1\" is not a key combination; change it in Settings.").arg(text));
        return;
    }
    auto core = _core;
    try {
        _shortcut = core->ports.register_shortcut(*combination, [core, self = this](bool pressed) {
            core->post([self, pressed] { self->_handler(pressed); });
        });
    } catch (const platform::ShortcutError &error) {
        // The widget still works by clicks.
        _view.show_snack_bar(QString::fromStdString(error.what()));
        return;
    }
    if (!_shortcut)
        return;
    // The desktop may still refuse the combination after asking the user.
    _shortcut->set_notice_callback([core, self = this](const std::string &text) {
        core->post([self, text] { self->_view.show_snack_bar(QString::fromStdString(text)); });
    });
    _shortcut_thread = std::thread([shortcut = _shortcut.get()] { shortcut->run(); });
}

void ShortcutBinding::_stop_shortcut()
{
    if (!_shortcut)
        return;
    _shortcut->stop();
    if (_shortcut_thread.joinable())
        _shortcut_thread.join();
    _shortcut.reset();
}

} // namespace murmex::widget
