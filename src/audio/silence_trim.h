#pragma once

#include "audio/audio_buffer.h"

#include <QString>

namespace murmex::audio
{

// Cuts the silence before the first and after the last frame that rises above the recording's own noise floor;
// returns the recording unchanged when it finds nothing to cut. Unknown modes behave like "balanced".
AudioBuffer adaptive_trim_silence(const AudioBuffer &audio, long long sample_rate,
                                  const QString &mode = QStringLiteral("balanced"));

} // namespace murmex::audio
