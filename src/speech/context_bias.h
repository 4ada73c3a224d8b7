#pragma once

#include "speech/model_tiers.h"

#include <QString>
#include <QStringList>

// The personal dictionary as the speech service's own vocabulary hint (`context_bias`), in the form each model
// takes it.
namespace murmex::speech
{

// Older models take at most this many vocabulary words.
inline constexpr int CONTEXT_BIAS_LIMIT = 100;
// Newer models share one token window between the audio and the hints; a request that does not fit is refused
// whole, so the hints give way first.
inline constexpr int CONTEXT_WINDOW_TOKENS = 65536;
// The vendor's own example counts 750 audio tokens for 34 s.
inline constexpr double AUDIO_TOKENS_PER_SECOND = 22.1;
// Room for the model's own framing of the request and the free-text prompt's neighbours.
inline constexpr int CONTEXT_RESERVE_TOKENS = 1024;

inline const QString CONTEXT_BIAS_DROPPED_EVENT = QStringLiteral("context_bias_dropped");

// The terms the older models accept as vocabulary words, in order: trimmed, one word without commas each, no
// repeats, at most CONTEXT_BIAS_LIMIT.
QStringList context_bias_terms(const QStringList &terms);

// A rough upper bound of the tokens a text takes: short words are one token, long ones a few.
int estimated_tokens(const QString &text);

struct BiasEntries {
    QStringList entries;
    // Filled when entries at the end did not fit the window.
    Notice dropped;
};

// The hints a model gets for a recording of this many seconds, `prompt` taking its share of the window. Newer
// models take every entry whole, phrases and punctuation included, as far as the window allows; older ones get
// context_bias_terms().
BiasEntries context_bias_for(const QString &model, const QStringList &terms, double audio_seconds,
                             const QString &prompt = {});

} // namespace murmex::speech
