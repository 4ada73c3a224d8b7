#pragma once

#include "audio/audio_buffer.h"
#include "audio/portaudio_session.h"

#include <cstddef>
#include <functional>
#include <memory>

// The default input device through PortAudio: every take from the microphone, recorded or streamed live.
namespace murmex::audio
{

struct MicrophoneSink;

class MicrophoneCapture
{
public:
    // Runs on PortAudio's own thread with each block of `frames_per_block` frames, as float samples.
    using Block = std::function<void(AudioBuffer block)>;

    // Starts capturing at once. Throws AudioError naming the cause (no sound server, no input device, a device
    // that refuses) when the microphone cannot be opened.
    MicrophoneCapture(long long sample_rate, int channels, std::size_t frames_per_block, Block on_block);
    // Stops the stream; no block arrives afterwards.
    ~MicrophoneCapture();
    MicrophoneCapture(const MicrophoneCapture &) = delete;
    MicrophoneCapture &operator=(const MicrophoneCapture &) = delete;

private:
    PortAudioSession _session;
    // Where PortAudio's thread hands the blocks; it stays put while the stream runs.
    std::unique_ptr<MicrophoneSink> _sink;
    void *_stream = nullptr;
};

} // namespace murmex::audio
