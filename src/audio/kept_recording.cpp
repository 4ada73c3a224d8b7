/*
 * Turns a kept recording into a temporary upload file in the requested format, optionally cut to
 * the range that silence trimming picks. FLAC and Opus are tried first when asked for, and an
 * AudioError from them leads to WAV instead. The passes over the audio share one reader and go
 * through read_range, which rewinds it, so they must run one after another and never nested.
 */
#include "audio/kept_recording.h"

#include "audio/audio_error.h"
#include "audio/flac_file.h"
#include "audio/ogg_opus_stream.h"
#include "audio/recording_file_reader.h"
#include "audio/silence_trim.h"
#include "audio/upload_encoder.h"
#include "audio/upload_file.h"
#include "audio/wav_file.h"

#include <algorithm>
#include <cmath>

namespace murmex::audio
{

namespace
{

constexpr std::size_t BLOCK_FRAMES = 16384;

// Hands the blocks of frames [first, last) to `each`, read afresh from the start of the file.
template<typename Each> void read_range(RecordingFileReader &reader, std::size_t first, std::size_t last, Each &&each)
{
    if (!reader.rewind())
        throw AudioError(QStringLiteral("Could not read the kept recording: %1").arg(reader.error()));
    std::size_t frame = 0;
    while (frame < last) {
        AudioBuffer block = reader.read(BLOCK_FRAMES);
        // An empty block ends the pass quietly even before the range is complete, so callers can
        // receive fewer frames than they asked for.
        if (block.empty())
            break;
        const std::size_t frames = block.frames();
        // Positions within this block. For frames 20000 to 40000 in full blocks, the first block
        // is skipped, the second gives 3616 to 16384 and the third 0 to 7232.
        const std::size_t from = std::clamp(first, frame, frame + frames) - frame;
        const std::size_t to = std::clamp(last, frame, frame + frames) - frame;
        if (to > from) {
            const auto channels = static_cast<std::size_t>(block.channels);
            // Offset and count are passed in samples, not frames, so callers can index the
            // interleaved data directly.
            each(block, from * channels, (to - from) * channels);
        }
        frame += frames;
    }
}

// The loudest frame, channels averaged, of frames [first, last): the level an Opus header's gain is set from.
float peak_of_range(RecordingFileReader &reader, std::size_t first, std::size_t last)
{
    float peak = 0.0f;
    const auto channels = static_cast<std::size_t>(std::max(1, reader.channels()));
    read_range(reader, first, last, [&](const AudioBuffer &block, std::size_t offset, std::size_t count) {
        for (std::size_t i = offset; i < offset + count; i += channels) {
            float sum = 0.0f;
            for (std::size_t channel = 0; channel < channels; ++channel)
                sum += block.samples[i + channel];
            // The average is taken before the absolute value, so opposite channels cancel: 0.5 and
            // -0.5 count as silence.
            peak = std::max(peak, std::fabs(sum / static_cast<float>(channels)));
        }
    });
    return peak;
}

QString encoded_upload(RecordingFileReader &reader, std::size_t first, std::size_t last, config::UploadFormat format,
                       UploadEncoder *encoder)
{
    // Each call reads the range again from the file, which lets flac_bytes walk it twice without
    // holding the recording in memory.
    const SampleWalk walk = [&](const auto &each) {
        read_range(reader, first, last, [&](const AudioBuffer &block, std::size_t offset, std::size_t count) {
            each(block.samples.data() + offset, count);
        });
    };
    if (format == config::UploadFormat::flac)
        return write_temporary_upload(flac_bytes(walk, reader.channels(), reader.sample_rate()), format);
    const float peak = peak_of_range(reader, first, last);
    // A supplied encoder gets just the range and the peak here; the samples are not fed to it
    // again.
    if (encoder)
        return encoder->finish(first, last, peak);
    OggOpusStream stream(reader.sample_rate());
    // Fed from frame 0 rather than from the range's start, so that the first and last given to
    // file() count from the same origin as the stream's audio.
    read_range(reader, 0, last, [&](const AudioBuffer &block, std::size_t offset, std::size_t count) {
        AudioBuffer part;
        part.channels = block.channels;
        part.samples.assign(block.samples.begin() + static_cast<std::ptrdiff_t>(offset),
                            block.samples.begin() + static_cast<std::ptrdiff_t>(offset + count));
        stream.append(part);
    });
    return write_temporary_upload(stream.file(first, last, peak), format);
}

} // namespace

QString upload_file_from_recording(const QString &kept_path, bool silence_trim_enabled, const QString &reliability_mode,
                                   config::UploadFormat format, UploadEncoder *encoder)
{
    RecordingFileReader reader;
    if (!reader.open(kept_path))
        throw AudioError(QStringLiteral("Could not read the kept recording: %1").arg(reader.error()));
    // Refused before any encoding is tried, so an empty recording does not reach the WAV fallback.
    if (reader.frames() == 0)
        throw AudioError(QStringLiteral("No audio captured."));

    std::pair<std::size_t, std::size_t> range { 0, reader.frames() };
    if (silence_trim_enabled)
        range = silence_trim_range(reader.frames(), reader.sample_rate(), reliability_mode, [&](const auto &each) {
            // The range covers the whole recording, so blocks are passed on complete and the
            // offset and count can be ignored.
            read_range(reader, 0, reader.frames(),
                       [&](const AudioBuffer &block, std::size_t, std::size_t) { each(block); });
        });
    if (format != config::UploadFormat::wav) {
        try {
            return encoded_upload(reader, range.first, range.second, format, encoder);
        } catch (const AudioError &) {
            // The kept file still holds the take: it goes as WAV rather than not at all.
        }
    }
    // Reached for WAV itself or after a failed encoding. The rewind in read_range makes it
    // irrelevant where the failed pass stopped, and an error from here on goes to the caller.
    return write_temporary_wav(
        [&](const auto &each) {
            read_range(reader, range.first, range.second,
                       [&](const AudioBuffer &block, std::size_t offset, std::size_t count) {
                           each(block.samples.data() + offset, count);
                       });
        },
        reader.channels(), reader.sample_rate());
}

} // namespace murmex::audio
