/*
 * Runs the settings process on a worker thread and brings the widget in line with the settings on
 * disk. When the process ends, the worker posts a sync through the core, and a change found in the
 * config file leads to the same sync. The sync compares the record before and after the reload to
 * decide what to refresh. The two atomic flags shared with the worker keep a second settings
 * process from starting.
 */
#include "widget/settings_link.h"

#include "widget/runtime_tuning.h"
#include "widget/session_core.h"

namespace murmex::widget
{

SettingsLink::SettingsLink(SessionView &view, const SessionState &state, std::shared_ptr<SessionCore> core,
                           ShortcutBinding &shortcut, QString &device_id)
    : _view(view)
    , _state(state)
    , _core(std::move(core))
    , _shortcut(shortcut)
    , _device_id(device_id)
{
}

void SettingsLink::_open_settings(const QStringList &arguments)
{
    _view._register_widget_interaction();
    if (_process->_settings_opening || _process->running)
        return;
    _process->_settings_opening = true;
    _core->ports.start_thread([core = _core, process = _process, self = this, arguments] {
        try {
            core->ports.run_settings_process(arguments, [&] {
                // Set before the opening flag is cleared, so there is no moment with both flags
                // false in which another call could start a second process.
                process->running = true;
                process->_settings_opening = false;
            });
            process->running = false;
            core->post([self] {
                self->_sync_settings_from_disk();
                if (self->on_closed)
                    self->on_closed();
            });
        } catch (const std::exception &error) {
            process->running = false;
            const QString message
                = QStringLiteral("Unable to open settings: %1").arg(QString::fromStdString(error.what()));
            core->post([self, message] { self->_show_settings_error(message); });
        }
        // Covers a failed start, where the callback above never cleared the flag.
        process->_settings_opening = false;
    });
}

void SettingsLink::_show_settings_error(const QString &message)
{
    _view.show_snack_bar(message);
}

void SettingsLink::_sync_settings_from_disk()
{
    const auto before = _core->cfg();
    const config::Mode old_mode = config::dictation_mode(*before);
    const QString old_channel = runtime_channel(*before);

    const bool taken = _core->reload_cfg();
    // Comes before the early return, so problems are told even when the reload was not taken.
    _announce_config_problems();
    if (!taken)
        return;
    const auto created = config::ensure_device_id(*_core->cfg());
    _device_id = created.id;
    if (created.fresh)
        _core->set_cfg(std::make_shared<const config::Settings>(*created.fresh));
    // Read again because the step above may have replaced the record with one that holds a new
    // device id.
    const auto record = _core->cfg();

    _view.apply_settings(*record);
    if (runtime_channel(*record) != old_channel)
        _core->tuning.drop_runtime_config();
    // A save from the settings window may come with a corrected speech key.
    _core->speech_key.expire_runtime_api_key();
    _shortcut._apply_shortcut();
    // A session under way keeps its own status text.
    if (!_state._is_recording && !_state._waiting_click && !_state._api_check_in_flight) {
        if (config::dictation_mode(*record) != old_mode)
            _view._set_status(QStringLiteral("Settings updated"), QStringLiteral("SUCCESS"));
        else
            _view._set_status(QStringLiteral("Ready"), QStringLiteral("MUTED"));
    }
    _view.refresh_page();
}

void SettingsLink::_announce_config_problems()
{
    // The same problem found again, even with other words for what is in force, was told already.
    const config::Report report = _core->config_report();
    if (!report.empty() && report != _announced_config_report)
        _view.show_snack_bar(_core->config_notice());
    // Stored even when empty: a problem that goes away and later returns is told again.
    _announced_config_report = report;
}

void SettingsLink::_check_config_file()
{
    if (_core->config_changed_on_disk(config::CONFIG_FILE()))
        _sync_settings_from_disk();
}

} // namespace murmex::widget
