#pragma once

#include "speech/audio_chunk_source.h"

// The default input device through the audio layer's microphone capture, 16-bit mono at the stream's rate.
namespace murmex::speech
{

class MicrophoneSource : public AudioChunkSource
{
public:
    MicrophoneSource(int sample_rate, int chunk_frames);
    void run(const std::atomic<bool> &stop, const Deliver &deliver, const Report &report) override;

private:
    int _sample_rate;
    int _chunk_frames;
};

} // namespace murmex::speech
