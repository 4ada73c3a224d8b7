/*
 * Holds one speech key with the time it was obtained, both guarded by a mutex, and asks the
 * provider again once the key is missing or too old.
 */
#include "widget/speech_key_cache.h"

namespace murmex::widget
{

SpeechKeyCache::SpeechKeyCache(std::function<QString()> provider, std::function<double()> wall_clock)
    : _provider(std::move(provider))
    , _wall_clock(std::move(wall_clock))
{
}

QString SpeechKeyCache::_get_runtime_api_key()
{
    {
        std::lock_guard lock(_api_lock);
        // A key obtained at second 1000 is reused at 1119 and asked for again at 1120.
        if (!_runtime_api_key.isEmpty() && _wall_clock() - _api_last_check_at < _api_cache_ttl_sec)
            return _runtime_api_key;
    }
    const QString key = _provider().trimmed();
    std::lock_guard lock(_api_lock);
    _runtime_api_key = key;
    _api_last_check_at = _wall_clock();
    return key;
}

QString SpeechKeyCache::runtime_api_key()
{
    std::lock_guard lock(_api_lock);
    return _runtime_api_key;
}

void SpeechKeyCache::forget_runtime_api_key()
{
    std::lock_guard lock(_api_lock);
    _runtime_api_key.clear();
}

void SpeechKeyCache::expire_runtime_api_key()
{
    std::lock_guard lock(_api_lock);
    // Zero makes the age far exceed the limit, while runtime_api_key() still returns the held key.
    _api_last_check_at = 0.0;
}

} // namespace murmex::widget
