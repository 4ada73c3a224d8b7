#pragma once

#include "platform/system_audio_layer.h"
#include "speech/audio_chunk_source.h"

#include <memory>
#include <vector>

// What the computer plays, through the system-audio layer, mixed down to 16-bit mono.
namespace murmex::speech
{

class SystemSource : public AudioChunkSource
{
public:
    SystemSource(std::shared_ptr<platform::SystemAudioLayer> layer, int sample_rate, int chunk_frames);
    // Device or channel failures go to `report` as "System audio error: …" (not after a stop request);
    // the source then simply ends.
    void run(const std::atomic<bool> &stop, const Deliver &deliver, const Report &report) override;

private:
    std::shared_ptr<platform::SystemAudioLayer> _layer;
    int _sample_rate;
    int _chunk_frames;
};

// Interleaved float frames to mono 16-bit PCM: channel mean, clipped to -1..1, scaled by 32767, fraction dropped.
QByteArray _to_pcm16_mono(const std::vector<float> &frames, int channels);

} // namespace murmex::speech
