/*
 * Holds the state that workers and the UI thread share, and carries calls from one to the other.
 * Settings are immutable records behind a shared pointer: set_cfg swaps the pointer, and whoever
 * holds the old record goes on reading it unchanged. Separate mutexes guard the session data, the
 * file stamp and the UI context. None is recursive, so methods that lock must not be called with
 * the same lock held.
 */
#include "widget/session_core.h"

#include "widget/runtime_tuning.h"

#include <QMetaObject>

namespace murmex::widget
{

// tuning, delivery and live_typing receive a core whose mutexes and settings are constructed after
// them, so their constructors may keep the reference but not call back through it.
SessionCore::SessionCore(SessionPorts ports_)
    : ports(std::move(ports_))
    , tuning(*this)
    , speech_key(ports.speech_key, ports.wall_clock)
    , delivery(*this)
    , live_typing(*this)
{
}

// Null until the first set_cfg. Two calls may return different records, so keep one pointer where
// values must agree.
std::shared_ptr<const config::Settings> SessionCore::cfg()
{
    std::lock_guard lock(_lock);
    return _cfg;
}

std::shared_ptr<const config::Settings> SessionCore::settings_or_cfg(std::shared_ptr<const config::Settings> chosen)
{
    return chosen ? chosen : cfg();
}

void SessionCore::set_cfg(std::shared_ptr<const config::Settings> settings)
{
    std::lock_guard lock(_lock);
    _cfg = std::move(settings);
}

bool SessionCore::reload_cfg()
{
    config::SettingsSnapshot snapshot = config::read_settings_snapshot();
    // Only settings already held can be kept; on the first load cfg() is null and the snapshot is
    // taken whatever its state.
    const bool keep = snapshot.state == config::FileState::unreadable && cfg();
    {
        // The stamp is renewed even when the file is refused, so the same broken file does not
        // count as changed again.
        std::lock_guard lock(_stamp_lock);
        _config_stamp = snapshot.stamp;
    }
    {
        std::lock_guard lock(_lock);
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
    std::lock_guard lock(_lock);
    return _config_report;
}

QString SessionCore::config_notice()
{
    std::lock_guard lock(_lock);
    return _config_notice;
}

bool SessionCore::config_changed_on_disk(const QString &path)
{
    std::lock_guard lock(_stamp_lock);
    return _config_stamp.changed_on_disk(path);
}

void SessionCore::set_session(const QString &session_id)
{
    std::lock_guard lock(_lock);
    _session_id = session_id;
}

void SessionCore::set_active_source(const QString &source)
{
    std::lock_guard lock(_lock);
    _active_source = source;
}

QString SessionCore::session_id()
{
    std::lock_guard lock(_lock);
    return _session_id;
}

QString SessionCore::active_source()
{
    std::lock_guard lock(_lock);
    return _active_source;
}

void SessionCore::_log_reliability_event(const QString &event_type, std::optional<long long> latency_ms,
                                         const QString &error_code, const QString &detail)
{
    EventFields event;
    {
        // Id and source are copied under one lock so that they belong together. Without a session
        // the event is dropped. The block ends before cfg(), which takes the same lock.
        std::lock_guard lock(_lock);
        if (_session_id.isEmpty())
            return;
        event.session_id = _session_id;
        event.source = _active_source;
    }
    const auto record = cfg();
    event.mode = config::name_of(config::dictation_mode(*record));
    event.event_type = event_type;
    event.latency_ms = latency_ms;
    event.error_code = error_code;
    event.detail = detail;
    const bool send = send_events_remotely(*record, tuning.held_runtime_config().get());
    if (ports.log_event)
        ports.log_event(event, send);
}

Processed SessionCore::_process_transcript(const QString &raw, const config::Settings &settings)
{
    return ports.process_transcript(raw, settings,
                                    voice_commands_allowed(settings, tuning.held_runtime_config().get()));
}

bool SessionCore::post(std::function<void()> call)
{
    // Held across the test and the call, so detach() cannot clear the context in between. The call
    // is queued, not run here, so it may itself use post() without a deadlock.
    std::lock_guard lock(_post_lock);
    if (!_context)
        return false;
    return QMetaObject::invokeMethod(_context, std::move(call), Qt::QueuedConnection);
}

void SessionCore::attach(QObject *context)
{
    std::lock_guard lock(_post_lock);
    _context = context;
}

// Waits for a post() in progress. Calls already queued are not withdrawn; they go when the context
// object is destroyed.
void SessionCore::detach()
{
    std::lock_guard lock(_post_lock);
    _context = nullptr;
}

} // namespace murmex::widget
