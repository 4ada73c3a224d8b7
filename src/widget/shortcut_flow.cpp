#include "widget/session_controller.h"

namespace murmex::widget
{

namespace
{

bool hold_to_talk(const config::Settings &cfg)
{
    return cfg.hotkey_mode == config::HotkeyMode::hold;
}

} // namespace

void SessionController::_apply_shortcut()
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
            core->post([self, pressed] { self->_on_shortcut(pressed); });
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

void SessionController::_stop_shortcut()
{
    if (!_shortcut)
        return;
    _shortcut->stop();
    if (_shortcut_thread.joinable())
        _shortcut_thread.join();
    _shortcut.reset();
}

void SessionController::_on_shortcut(bool pressed)
{
    const bool hold = hold_to_talk(*_core->cfg());
    if (!pressed) {
        _core->keys_held_to_talk = false;
        if (!hold || !_started_by_shortcut)
            return;
        // Let go before recording began: the session ends instead of starting.
        if (_is_recording)
            _stop_recording();
        else if (_api_check_in_flight)
            _cancel_api_check();
        return;
    }
    if (_is_recording) {
        _stop_recording();
        return;
    }
    // While the button offers to give up a Batch stop, the shortcut does what the button shows.
    if (_action_handler == ActionHandler::cancel_batch_stop) {
        _cancel_batch_stop();
        return;
    }
    if (_waiting_click || _api_check_in_flight || _stopping || _live_stop_pending)
        return;
    _view._register_widget_interaction();
    _started_by_shortcut = true;
    _core->keys_held_to_talk = hold;
    _ask_for_target_click();
}

} // namespace murmex::widget
