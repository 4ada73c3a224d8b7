#pragma once

#include "core/settings.h"
#include "widget/session_ports.h"

#include <QString>
#include <QStringList>

// How the local settings and the web service's runtime configuration together tune a dictation. A runtime
// configuration counts only while it is held and in rollout; otherwise the local settings alone decide.
namespace murmex::widget
{

// The flag's value when the configuration counts and holds it as a JSON boolean; otherwise the fallback.
bool feature_flag(const RuntimeTuning *runtime, const std::string &name, bool fallback);
// The local limit, or the runtime one while it counts; clamped to 0..10.
int effective_live_retry_limit(const config::Settings &cfg, const RuntimeTuning *runtime);
bool silence_trim_enabled(const config::Settings &cfg, const RuntimeTuning *runtime);
// The local reliability mode unless a counting runtime configuration names a non-empty endpointing mode.
QString endpointing_mode(const config::Settings &cfg, const RuntimeTuning *runtime);
bool fallback_allowed(const config::Settings &cfg, const RuntimeTuning *runtime);
bool voice_commands_allowed(const config::Settings &cfg, const RuntimeTuning *runtime);
bool send_events_remotely(const config::Settings &cfg, const RuntimeTuning *runtime);
// "stable" when unset; trimmed, lower case.
QString runtime_channel(const config::Settings &cfg);
// The preferred source first, then the other one when fallback is allowed. Only "mic" selects the microphone.
QStringList source_candidates(const QString &preferred, bool with_fallback);

} // namespace murmex::widget
