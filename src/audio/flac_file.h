#pragma once

#include "audio/audio_buffer.h"
#include "audio/wav_file.h"

#include <QByteArray>
#include <cstddef>
#include <vector>

namespace murmex::audio
{

// Frames [first, last) of a recording still in its capture blocks (counted across the blocks) as a FLAC file,
// normalised to 16 bits as the WAV file is. Throws AudioError when the encoder fails.
QByteArray flac_bytes(const std::vector<AudioBuffer> &blocks, std::size_t first, std::size_t last,
                      long long sample_rate);
// The same from a recording walked twice (once for its peak, once to encode it), `channels` interleaved.
QByteArray flac_bytes(const SampleWalk &walk, int channels, long long sample_rate);

} // namespace murmex::audio
