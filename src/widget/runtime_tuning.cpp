#include "widget/runtime_tuning.h"

#include "core/app_info.h"
#include "widget/session_controller.h"

#include <algorithm>

namespace murmex::widget
{

namespace
{

bool counts(const RuntimeTuning *runtime)
{
    return runtime && runtime->in_rollout;
}

} // namespace

bool feature_flag(const RuntimeTuning *runtime, const std::string &name, bool fallback)
{
    if (!counts(runtime) || !runtime->feature_flags.is_object())
        return fallback;
    const auto found = runtime->feature_flags.find(name);
    if (found == runtime->feature_flags.end() || !found->is_boolean())
        return fallback;
    return found->get<bool>();
}

int effective_live_retry_limit(const config::Settings &cfg, const RuntimeTuning *runtime)
{
    const long long limit = counts(runtime) ? runtime->live_retry_limit : cfg.live_retry_limit;
    return int(std::clamp(limit, 0LL, 10LL));
}

bool silence_trim_enabled(const config::Settings &cfg, const RuntimeTuning *runtime)
{
    if (counts(runtime))
        return runtime->silence_trim_enabled;
    return cfg.silence_trim_enabled;
}

QString endpointing_mode(const config::Settings &cfg, const RuntimeTuning *runtime)
{
    if (counts(runtime) && !runtime->endpointing_mode.isEmpty())
        return runtime->endpointing_mode;
    return config::name_of(cfg.reliability_mode);
}

bool fallback_allowed(const config::Settings &cfg, const RuntimeTuning *runtime)
{
    return cfg.auto_fallback_enabled && feature_flag(runtime, "autoFallback", true);
}

bool voice_commands_allowed(const config::Settings &cfg, const RuntimeTuning *runtime)
{
    return cfg.voice_commands_enabled && feature_flag(runtime, "voiceCommands", true);
}

bool send_events_remotely(const config::Settings &cfg, const RuntimeTuning *runtime)
{
    return cfg.send_reliability_events && feature_flag(runtime, "reliabilityEvents", false);
}

QString runtime_channel(const config::Settings &cfg)
{
    const QString channel = cfg.runtime_channel;
    return (channel.isEmpty() ? QStringLiteral("stable") : channel).trimmed().toLower();
}

QStringList source_candidates(const QString &preferred, bool with_fallback)
{
    QStringList candidates { preferred };
    if (with_fallback)
        candidates << (preferred == QLatin1String("mic") ? QStringLiteral("system") : QStringLiteral("mic"));
    return candidates;
}

// Whether a fetch should run now, and if so marks it running. A record younger than its reuse time is kept;
// after a failed fetch none is tried until the back-off has passed; only one fetch runs at a time.
bool SessionCore::claim_runtime_fetch(bool force)
{
    const double now = ports.wall_clock();
    std::lock_guard lock(mutex);
    if (_runtime_fetch_running)
        return false;
    if (!force) {
        if (_runtime_config && now - _runtime_config_last_fetch < _runtime_config_ttl_sec)
            return false;
        if (now < _runtime_config_retry_at)
            return false;
    }
    _runtime_fetch_running = true;
    return true;
}

// Runs a claimed fetch. A failed one keeps what is held and leaves the fetch time alone.
void SessionCore::fetch_runtime_config()
{
    const double began = ports.wall_clock();
    RuntimeTuningPtr fetched;
    try {
        QString device_id;
        {
            auto current = cfg();
            const auto created = config::ensure_device_id(*current);
            device_id = created.id;
            if (created.fresh)
                set_cfg(std::make_shared<const config::Settings>(*created.fresh));
        }
        fetched = ports.get_runtime_config(runtime_channel(*cfg()), APP_PLATFORM, device_id);
    } catch (...) {
        fetched.reset();
    }
    {
        std::lock_guard lock(mutex);
        _runtime_fetch_running = false;
        if (fetched) {
            _runtime_config = fetched;
            _runtime_config_last_fetch = began;
            _runtime_config_retry_at = 0.0;
        } else {
            _runtime_config_retry_at = ports.wall_clock() + _runtime_config_backoff_sec;
        }
    }
    _runtime_fetch_done.notify_all();
}

RuntimeTuningPtr SessionCore::_load_runtime_config(bool force)
{
    if (claim_runtime_fetch(force))
        fetch_runtime_config();
    return held_runtime_config();
}

void SessionCore::begin_runtime_refresh()
{
    if (claim_runtime_fetch(false))
        ports.start_thread([self = shared_from_this()] { self->fetch_runtime_config(); });
}

RuntimeTuningPtr SessionCore::await_runtime_refresh(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(mutex);
    _runtime_fetch_done.wait_until(lock, until, [this] { return !_runtime_fetch_running; });
    return _runtime_config;
}

RuntimeTuningPtr SessionCore::held_runtime_config()
{
    std::lock_guard lock(mutex);
    return _runtime_config;
}

void SessionCore::drop_runtime_config()
{
    std::lock_guard lock(mutex);
    _runtime_config.reset();
    _runtime_config_last_fetch = 0.0;
    _runtime_config_retry_at = 0.0;
}

bool SessionCore::_current_feature_flag(const std::string &name, bool fallback)
{
    return feature_flag(held_runtime_config().get(), name, fallback);
}

int SessionCore::_effective_live_retry_limit()
{
    return effective_live_retry_limit(*cfg(), held_runtime_config().get());
}

bool SessionCore::_silence_trim_enabled()
{
    return silence_trim_enabled(*cfg(), held_runtime_config().get());
}

void SessionCore::_log_reliability_event(const QString &event_type, std::optional<long long> latency_ms,
                                         const QString &error_code, const QString &detail)
{
    EventFields event;
    {
        std::lock_guard lock(mutex);
        if (_session_id.isEmpty())
            return;
        event.session_id = _session_id;
        event.source = _active_source;
    }
    const auto record = cfg();
    event.mode = config::name_of(record->mode);
    event.event_type = event_type;
    event.latency_ms = latency_ms;
    event.error_code = error_code;
    event.detail = detail;
    const bool send = send_events_remotely(*record, held_runtime_config().get());
    if (ports.log_event)
        ports.log_event(event, send);
}

} // namespace murmex::widget
