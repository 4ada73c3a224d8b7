#include "widget/session_controller.h"

#include "widget/runtime_tuning.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <chrono>
#include <thread>

namespace murmex::widget
{

namespace
{

constexpr auto CONFIG_POLL_INTERVAL = std::chrono::milliseconds(700);

} // namespace

bool SessionCore::reload_cfg()
{
    config::SettingsSnapshot snapshot = config::read_settings_snapshot();
    const bool keep = snapshot.state == config::FileState::unreadable && cfg();
    {
        std::lock_guard lock(_stamp_lock);
        _config_stamp = snapshot.stamp;
    }
    {
        std::lock_guard lock(mutex);
        _config_report = snapshot.report;
        _config_notice = snapshot.report.notice(keep ? QStringLiteral("the settings in force stay")
                                                     : QStringLiteral("using the defaults"));
    }
    // A file caught half-written, or broken by hand, is not the truth: what was in force stays in force.
    if (keep)
        return false;
    set_cfg(std::make_shared<const config::Settings>(std::move(snapshot.settings)));
    return true;
}

config::Report SessionCore::config_report()
{
    std::lock_guard lock(mutex);
    return _config_report;
}

QString SessionCore::config_notice()
{
    std::lock_guard lock(mutex);
    return _config_notice;
}

bool SessionCore::config_changed_on_disk(const QString &path)
{
    std::lock_guard lock(_stamp_lock);
    return _config_stamp.changed_on_disk(path);
}

void SessionController::_open_settings()
{
    _view._register_widget_interaction();
    if (_core->_settings_opening || _core->settings_running)
        return;
    _core->_settings_opening = true;
    _core->ports.start_thread([core = _core, self = this] {
        try {
            core->ports.run_settings_process([&] {
                core->settings_running = true;
                core->_settings_opening = false;
            });
            core->settings_running = false;
            core->post([self] { self->_sync_settings_from_disk(); });
        } catch (const std::exception &error) {
            core->settings_running = false;
            const QString message
                = QStringLiteral("Unable to open settings: %1").arg(QString::fromStdString(error.what()));
            core->post([self, message] { self->_show_settings_error(message); });
        }
        core->_settings_opening = false;
    });
}

void SessionController::_show_settings_error(const QString &message)
{
    _view.show_snack_bar(message);
}

void SessionController::_sync_settings_from_disk()
{
    const auto before = _core->cfg();
    const config::Mode old_mode = before->mode;
    const QString old_channel = runtime_channel(*before);
    const QString old_theme = _view.theme_name();

    const bool taken = _core->reload_cfg();
    _announce_config_problems();
    if (!taken)
        return;
    const auto created = config::ensure_device_id(*_core->cfg());
    _device_id = created.id;
    if (created.fresh)
        _core->set_cfg(std::make_shared<const config::Settings>(*created.fresh));
    const auto record = _core->cfg();

    const bool theme_changed = _view._apply_theme_globals(record->theme);
    _view.set_always_on_top(record->always_on_top);
    if (theme_changed || _view.theme_name() != old_theme)
        _view._apply_theme_to_controls();
    _view._set_mode_badge(record->mode);
    if (_view._auto_minimize_enabled(record->auto_minimize)) {
        _view._schedule_auto_minimize_timer();
    } else {
        _view._cancel_auto_minimize_timer();
        if (_view.is_minimized())
            _view._set_minimized(false);
    }
    if (runtime_channel(*record) != old_channel)
        _core->drop_runtime_config();
    // A save from the settings window may come with a corrected speech key.
    _core->expire_runtime_api_key();
    _apply_shortcut();
    if (!_is_recording && !_waiting_click && !_api_check_in_flight) {
        if (record->mode != old_mode)
            _view._set_status(QStringLiteral("Settings updated"), QStringLiteral("SUCCESS"));
        else
            _view._set_status(QStringLiteral("Ready"), QStringLiteral("MUTED"));
    }
    _view.refresh_page();
}

void SessionController::_announce_config_problems()
{
    // The same problem found again, even with other words for what is in force, was told already.
    const config::Report report = _core->config_report();
    if (!report.empty() && report != _announced_config_report)
        _view.show_snack_bar(_core->config_notice());
    _announced_config_report = report;
}

void SessionController::_check_config_file()
{
    if (_core->config_changed_on_disk(config::CONFIG_FILE()))
        _sync_settings_from_disk();
}

// Change notifications apply a save within moments; the 0.7 s poll stays as the fallback for file systems
// that send none. A save replaces the file, which ends its watch, so every notification re-arms it.
void SessionController::watch_config_file()
{
    const QString file = config::CONFIG_FILE();
    _config_watcher = new QFileSystemWatcher(&_context);
    auto rearm = [this, file] {
        if (QFileInfo::exists(file) && !_config_watcher->files().contains(file))
            _config_watcher->addPath(file);
    };
    _config_watcher->addPath(QFileInfo(file).absolutePath());
    rearm();
    QObject::connect(_config_watcher, &QFileSystemWatcher::fileChanged, &_context, [this, rearm] {
        rearm();
        _check_config_file();
    });
    QObject::connect(_config_watcher, &QFileSystemWatcher::directoryChanged, &_context, [this, rearm] {
        rearm();
        _check_config_file();
    });

    _watch_stop = std::make_shared<std::atomic<bool>>(false);
    // The poll runs all day, so it looks at the file found at the start instead of working the path out each time.
    std::thread([core = _core, stop = _watch_stop, self = this, file] {
        while (!*stop) {
            std::this_thread::sleep_for(CONFIG_POLL_INTERVAL);
            if (*stop)
                return;
            // The UI thread looks again before reloading, so a change seen twice is applied once.
            if (core->config_changed_on_disk(file) && !core->post([self] { self->_check_config_file(); }))
                return;
        }
    }).detach();
}

} // namespace murmex::widget
