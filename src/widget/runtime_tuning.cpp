#include "widget/runtime_tuning.h"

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

int effective_live_retry_limit(const config::Record &cfg, const RuntimeTuning *runtime)
{
    const long long limit
        = counts(runtime) ? runtime->live_retry_limit : config::whole_number_of(cfg, "live_retry_limit", 2);
    return int(std::clamp(limit, 0LL, 10LL));
}

bool silence_trim_enabled(const config::Record &cfg, const RuntimeTuning *runtime)
{
    if (counts(runtime))
        return runtime->silence_trim_enabled;
    return config::flag_of(cfg, "silence_trim_enabled", true);
}

QString endpointing_mode(const config::Record &cfg, const RuntimeTuning *runtime)
{
    if (counts(runtime) && !runtime->endpointing_mode.isEmpty())
        return runtime->endpointing_mode;
    return config::text_of(cfg, "reliability_mode", QStringLiteral("balanced"));
}

bool fallback_allowed(const config::Record &cfg, const RuntimeTuning *runtime)
{
    return config::flag_of(cfg, "auto_fallback_enabled", true) && feature_flag(runtime, "autoFallback", true);
}

bool voice_commands_allowed(const config::Record &cfg, const RuntimeTuning *runtime)
{
    return config::flag_of(cfg, "voice_commands_enabled", true) && feature_flag(runtime, "voiceCommands", true);
}

bool send_events_remotely(const config::Record &cfg, const RuntimeTuning *runtime)
{
    return config::flag_of(cfg, "send_reliability_events", false) && feature_flag(runtime, "reliabilityEvents", false);
}

QString runtime_channel(const config::Record &cfg)
{
    const QString channel = config::text_of(cfg, "runtime_channel", QStringLiteral("stable"));
    return (channel.isEmpty() ? QStringLiteral("stable") : channel).trimmed().toLower();
}

QStringList source_candidates(const QString &preferred, bool with_fallback)
{
    QStringList candidates { preferred };
    if (with_fallback)
        candidates << (preferred == QLatin1String("mic") ? QStringLiteral("system") : QStringLiteral("mic"));
    return candidates;
}

} // namespace murmex::widget
