#pragma once

#include "audio/audio_buffer.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// The temporary WAV file: 16-bit PCM RIFF/WAVE with one format chunk and one data chunk.
namespace murmex::audio
{

// Peak-normalised 16-bit samples: the loudest sample becomes +/-32767, fractions are dropped toward zero, and
// digital silence stays all zeros.
std::vector<std::int16_t> to_pcm16(const AudioBuffer &audio);

// One sample of a recording whose loudest sample has the size `divisor` (divisor_for), as to_pcm16 makes it.
std::int16_t pcm16_of(float sample, double divisor);
// The divisor for a recording's loudest absolute sample: 1 for digital silence.
double divisor_for(double peak);

// The 44 header bytes for `frames` frames of `channels` 16-bit channels.
QByteArray wav_header(std::size_t frames, int channels, long long sample_rate);

// Writes frames [first, last) of a recording still in its capture blocks (counted across the blocks), normalised
// as to_pcm16 does, to a new "voxtral_*.wav" in the temporary folder, created exclusively and readable by the user
// only, and returns its full path. Throws AudioError (and leaves no file behind) when it cannot be written.
QString write_temporary_wav(const std::vector<AudioBuffer> &blocks, std::size_t first, std::size_t last,
                            long long sample_rate);

// A recording handed over in order, piece by piece: `walk(each)` calls `each(samples, count)` for every piece of
// interleaved samples. It may be walked more than once.
using SampleWalk = std::function<void(const std::function<void(const float *samples, std::size_t count)> &each)>;

// The same file from a recording that is walked twice (once for its peak, once to write it).
QString write_temporary_wav(const SampleWalk &walk, int channels, long long sample_rate);

// Removes the upload files ("voxtral_*.wav", ".ogg", ".flac") of this account in `folder` (the temporary folder when
// empty) whose last change is more than max_age_seconds ago: recordings a crash or a power cut left behind. Files of
// other accounts and recordings still in use are left alone. Returns how many were removed.
int remove_stale_recordings(const QString &folder = {}, double max_age_seconds = 3600.0);

} // namespace murmex::audio
