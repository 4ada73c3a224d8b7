/*
 * Settles each tunable value of a dictation from the local settings and an optional runtime
 * record. The functions keep no state and accept a null record, so the caller decides which
 * snapshot of each applies. Some values are replaced by a counting record, while permissions need
 * both the local setting and the remote flag.
 */
#include "widget/runtime_tuning.h"

#include <algorithm>

namespace murmex::widget
{

namespace
{

// Every reader of the record goes through this test first, which is also what makes a null pointer
// acceptable.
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
    // Clamping before the cast keeps a huge value from being cut down to an arbitrary int: 25
    // gives 10 and -1 gives 0.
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
    // The flag can only withdraw what the user enabled. Its fallback is true, so without a
    // counting record the local setting decides.
    return cfg.auto_fallback_enabled && feature_flag(runtime, "autoFallback", true);
}

bool voice_commands_allowed(const config::Settings &cfg, const RuntimeTuning *runtime)
{
    return cfg.voice_commands_enabled && feature_flag(runtime, "voiceCommands", true);
}

bool send_events_remotely(const config::Settings &cfg, const RuntimeTuning *runtime)
{
    // Here the fallback is false: without a remote flag set to true nothing is sent, even when the
    // local setting allows it.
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
    // "mic" gives mic, system; any other preferred name is followed by mic.
    if (with_fallback)
        candidates << (preferred == QLatin1String("mic") ? QStringLiteral("system") : QStringLiteral("mic"));
    return candidates;
}

} // namespace murmex::widget
