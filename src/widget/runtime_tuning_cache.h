#pragma once

#include "widget/session_ports.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace murmex::widget
{

class SessionCore;

// The web service's runtime configuration as the session holds it: fetched on a worker, reused for a while, and
// after a failed fetch not asked for again before a back-off has passed.
class RuntimeTuningCache
{
public:
    explicit RuntimeTuningCache(SessionCore &core);

    // Blocks while it fetches: worker threads only.
    RuntimeTuningPtr _load_runtime_config(bool force = false);
    // Starts a fetch on a worker thread when the held record is due for one and none is running; never blocks.
    void begin_runtime_refresh();
    // Waits until no fetch runs or the time is up; returns the record held then.
    RuntimeTuningPtr await_runtime_refresh(std::chrono::steady_clock::time_point until);
    RuntimeTuningPtr held_runtime_config();
    void drop_runtime_config();

    // The held record together with the settings in force.
    bool _current_feature_flag(const std::string &name, bool fallback);
    int _effective_live_retry_limit();
    bool _silence_trim_enabled();

private:
    bool claim_runtime_fetch(bool force);
    void fetch_runtime_config();

    SessionCore &_core;
    std::mutex _lock;
    RuntimeTuningPtr _runtime_config;
    double _runtime_config_last_fetch = 0.0;
    const double _runtime_config_ttl_sec = 300.0;
    // After a failed fetch no other is tried before this time, so an unreachable service costs nothing per Start.
    double _runtime_config_retry_at = 0.0;
    const double _runtime_config_backoff_sec = 60.0;
    bool _runtime_fetch_running = false;
    std::condition_variable _runtime_fetch_done;
};

} // namespace murmex::widget
