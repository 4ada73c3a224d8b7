#include "audio/kept_recording.h"

#include "audio/audio_error.h"
#include "audio/recording_file_reader.h"
#include "audio/silence_trim.h"
#include "audio/wav_file.h"

#include <algorithm>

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
        if (block.empty())
            break;
        const std::size_t frames = block.frames();
        const std::size_t from = std::clamp(first, frame, frame + frames) - frame;
        const std::size_t to = std::clamp(last, frame, frame + frames) - frame;
        if (to > from) {
            const auto channels = static_cast<std::size_t>(block.channels);
            each(block, from * channels, (to - from) * channels);
        }
        frame += frames;
    }
}

} // namespace

QString upload_file_from_recording(const QString &kept_path, bool silence_trim_enabled, const QString &reliability_mode)
{
    RecordingFileReader reader;
    if (!reader.open(kept_path))
        throw AudioError(QStringLiteral("Could not read the kept recording: %1").arg(reader.error()));
    if (reader.frames() == 0)
        throw AudioError(QStringLiteral("No audio captured."));

    std::pair<std::size_t, std::size_t> range { 0, reader.frames() };
    if (silence_trim_enabled)
        range = silence_trim_range(reader.frames(), reader.sample_rate(), reliability_mode, [&](const auto &each) {
            read_range(reader, 0, reader.frames(),
                       [&](const AudioBuffer &block, std::size_t, std::size_t) { each(block); });
        });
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
