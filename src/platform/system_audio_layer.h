#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The system-audio capture layer: what the computer plays, captured through loopback or monitor devices
// (WASAPI loopback on Windows, PulseAudio/PipeWire monitor sources on Linux, CoreAudio devices on macOS).
namespace murmex::platform
{

class AudioLayerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The sound server the layer talks to cannot be reached; what() says why.
class SoundServerUnavailable : public AudioLayerError
{
public:
    using AudioLayerError::AudioLayerError;
};

// A device as the user sees it. `name` is the text that is listed, matched and scored; `id` is what the layer opens.
struct AudioDevice {
    std::string name;
    std::string id;
    bool operator==(const AudioDevice &) const = default;
};

// An open recorder on a capture device.
class AudioCaptureStream
{
public:
    virtual ~AudioCaptureStream() = default;
    // Blocks until `frames` frames arrived; interleaved 32-bit float samples, frames x channels(). Throws
    // AudioLayerError.
    virtual std::vector<float> read(std::size_t frames) = 0;
    virtual int channels() const = 0;
};

// Every call may throw AudioLayerError; callers decide which failures to swallow.
class SystemAudioLayer
{
public:
    virtual ~SystemAudioLayer() = default;
    virtual std::optional<AudioDevice> default_output() = 0;
    // The capture device for a device name; for an output's name with loopback included, that output's loopback.
    virtual std::optional<AudioDevice> capture_device_for(const std::string &name, bool include_loopback) = 0;
    // The loopback of the default output, when listed, comes first: it is what the user hears.
    virtual std::vector<AudioDevice> capture_devices(bool include_loopback) = 0;
    virtual std::vector<AudioDevice> output_devices() = 0;
    virtual std::unique_ptr<AudioCaptureStream> open(const AudioDevice &device, int sample_rate, int channels) = 0;
};

// The platform's layer; throws AudioLayerError naming the missing component when it cannot be used.
std::shared_ptr<SystemAudioLayer> system_audio_layer();

} // namespace murmex::platform
