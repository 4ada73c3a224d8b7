/*
 * Records the system output and hands it on as 16-bit mono chunks. run() resolves the device once,
 * then tries one channel count after another until a stop, and _to_pcm16_mono() mixes what each
 * read returns.
 */
#include "speech/system_source.h"

#include "audio/audio_error.h"
#include "audio/system_audio.h"

#include <algorithm>

namespace murmex::speech
{

SystemSource::SystemSource(std::shared_ptr<platform::SystemAudioLayer> layer, int sample_rate, int chunk_frames)
    : _layer(std::move(layer))
    , _sample_rate(sample_rate)
    , _chunk_frames(chunk_frames)
{
}

// Failures go to `report` and run() returns normally, so its caller sees a capture that simply
// ended.
void SystemSource::run(const std::atomic<bool> &stop, const Deliver &deliver, const Report &report)
{
    const auto fail = [&](const QString &text) {
        if (!stop)
            report(QStringLiteral("System audio error: ") + text);
    };

    platform::AudioDevice device;
    try {
        device = audio::_resolve_system_microphone(*_layer);
    } catch (const std::exception &error) {
        fail(QString::fromUtf8(error.what()));
        return;
    }

    QString last_failure;
    // A failure while opening or reading moves on to the next channel count. The error is reported
    // only when the list is exhausted.
    for (const int channels : audio::_system_channel_candidates(1)) {
        try {
            std::unique_ptr<platform::AudioCaptureStream> recorder = _layer->open(device, _sample_rate, channels);
            while (!stop) {
                const std::vector<float> frames = recorder->read(std::size_t(_chunk_frames));
                // The recorder's own channel count is used, since it decides how the samples are
                // interleaved.
                deliver(_to_pcm16_mono(frames, recorder->channels()));
            }
            return;
        } catch (const std::exception &error) {
            // The stream goes on with the chunks of the reopened recorder.
            last_failure = QString::fromUtf8(error.what());
        }
    }
    fail(last_failure);
}

QByteArray _to_pcm16_mono(const std::vector<float> &frames, int channels)
{
    channels = std::max(channels, 1);
    // An incomplete last frame is dropped: 5 stereo samples give 2 frames.
    const std::size_t count = frames.size() / std::size_t(channels);
    QByteArray pcm(qsizetype(count * 2), Qt::Uninitialized);
    auto *out = reinterpret_cast<int16_t *>(pcm.data());
    for (std::size_t frame = 0; frame < count; ++frame) {
        float sum = 0.0f;
        for (int channel = 0; channel < channels; ++channel)
            sum += frames[frame * std::size_t(channels) + std::size_t(channel)];
        // Averages the channels, so 0.5 and 0.25 give 0.375 and then 12287. Clamping keeps louder
        // input within the 16-bit range.
        const float sample = std::clamp(sum / float(channels), -1.0f, 1.0f);
        out[frame] = int16_t(sample * 32767.0f);
    }
    return pcm;
}

} // namespace murmex::speech
