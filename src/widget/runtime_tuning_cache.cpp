#include "widget/runtime_tuning_cache.h"

#include "core/app_info.h"
#include "widget/runtime_tuning.h"
#include "widget/session_core.h"

namespace murmex::widget
{

RuntimeTuningCache::RuntimeTuningCache(SessionCore &core)
    : _core(core)
{
}

// Whether a fetch should run now, and if so marks it running. A record younger than its reuse time is kept;
// after a failed fetch none is tried until the back-off has passed; only one fetch runs at a time.
bool RuntimeTuningCache::claim_runtime_fetch(bool force)
{
    const double now = _core.ports.wall_clock();
    std::lock_guard lock(_lock);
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
void RuntimeTuningCache::fetch_runtime_config()
{
    const SessionPorts &ports = _core.ports;
    const double began = ports.wall_clock();
    RuntimeTuningPtr fetched;
    try {
        QString device_id;
        {
            auto current = _core.cfg();
            const auto created = config::ensure_device_id(*current);
            device_id = created.id;
            if (created.fresh)
                _core.set_cfg(std::make_shared<const config::Settings>(*created.fresh));
        }
        fetched = ports.get_runtime_config(runtime_channel(*_core.cfg()), APP_PLATFORM, device_id);
    } catch (...) {
        fetched.reset();
    }
    {
        std::lock_guard lock(_lock);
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

RuntimeTuningPtr RuntimeTuningCache::_load_runtime_config(bool force)
{
    if (claim_runtime_fetch(force))
        fetch_runtime_config();
    return held_runtime_config();
}

void RuntimeTuningCache::begin_runtime_refresh()
{
    // The worker keeps the session's shared state, this cache with it, alive beyond the window.
    if (claim_runtime_fetch(false))
        _core.ports.start_thread([keep = _core.shared_from_this(), this] { fetch_runtime_config(); });
}

RuntimeTuningPtr RuntimeTuningCache::await_runtime_refresh(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(_lock);
    _runtime_fetch_done.wait_until(lock, until, [this] { return !_runtime_fetch_running; });
    return _runtime_config;
}

RuntimeTuningPtr RuntimeTuningCache::held_runtime_config()
{
    std::lock_guard lock(_lock);
    return _runtime_config;
}

void RuntimeTuningCache::drop_runtime_config()
{
    std::lock_guard lock(_lock);
    _runtime_config.reset();
    _runtime_config_last_fetch = 0.0;
    _runtime_config_retry_at = 0.0;
}

bool RuntimeTuningCache::_current_feature_flag(const std::string &name, bool fallback)
{
    return feature_flag(held_runtime_config().get(), name, fallback);
}

int RuntimeTuningCache::_effective_live_retry_limit()
{
    return effective_live_retry_limit(*_core.cfg(), held_runtime_config().get());
}

bool RuntimeTuningCache::_silence_trim_enabled()
{
    return silence_trim_enabled(*_core.cfg(), held_runtime_config().get());
}

} // namespace murmex::widget
