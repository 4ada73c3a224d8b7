#pragma once

#include "platform/system_audio_layer.h"

namespace murmex::platform
{

// The PulseAudio (or PipeWire-Pulse) sound server: sinks are the outputs, every sink's monitor source is its
// loopback, and recordings read float32 frames through the simple API. Devices carry the names users see in
// their sound settings (descriptions); the server's own names are the ids that are opened.
class PulseAudioLayer : public SystemAudioLayer
{
public:
    std::optional<AudioDevice> default_output() override;
    std::optional<AudioDevice> capture_device_for(const std::string &name, bool include_loopback) override;
    std::vector<AudioDevice> capture_devices(bool include_loopback) override;
    std::vector<AudioDevice> output_devices() override;
    std::unique_ptr<AudioCaptureStream> open(const AudioDevice &device, int sample_rate, int channels) override;
};

} // namespace murmex::platform
