#pragma once

#include "audio/audio_buffer.h"

#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace murmex::audio
{

// Cuts the silence before the first and after the last frame that rises above the recording's own noise floor;
// returns the recording unchanged when it finds nothing to cut. Unknown modes behave like "balanced".
AudioBuffer adaptive_trim_silence(const AudioBuffer &audio, long long sample_rate,
                                  const QString &mode = QStringLiteral("balanced"));

// The same cut for a recording still in its capture blocks, without joining them: the frames [first, last) to keep,
// counted across the blocks.
std::pair<std::size_t, std::size_t> silence_trim_range(const std::vector<AudioBuffer> &blocks, long long sample_rate,
                                                       const QString &mode = QStringLiteral("balanced"));

// The same cut for a recording of `length` frames walked in order: `walk(each)` hands every piece of it to `each`.
using BlockWalk = std::function<void(const std::function<void(const AudioBuffer &)> &each)>;
std::pair<std::size_t, std::size_t> silence_trim_range(std::size_t length, long long sample_rate, const QString &mode,
                                                       const BlockWalk &walk);

} // namespace murmex::audio
