#pragma once

#include <QString>
#include <functional>
#include <mutex>

namespace murmex::widget
{

// The speech key, reused for 120 s; the provider runs outside the lock.
class SpeechKeyCache
{
public:
    SpeechKeyCache(std::function<QString()> provider, std::function<double()> wall_clock);

    // Asks the provider when the held key is missing or stale; throws what the provider throws.
    QString _get_runtime_api_key();
    QString runtime_api_key();
    void forget_runtime_api_key();
    // The next pre-flight obtains the key afresh; the running session keeps the one it has.
    void expire_runtime_api_key();

private:
    const std::function<QString()> _provider;
    const std::function<double()> _wall_clock;
    std::mutex _api_lock;
    QString _runtime_api_key;
    double _api_last_check_at = 0.0;
    const double _api_cache_ttl_sec = 120.0;
};

} // namespace murmex::widget
