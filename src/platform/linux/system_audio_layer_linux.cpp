/*
 * Answers questions about sound devices from a fresh snapshot of the server and opens blocking
 * recordings. Each query calls server_state, which connects, copies the sources, the sinks and the
 * default sink's name, and disconnects; nothing is cached, so a device returned earlier may be
 * gone by the time open is called. Recording does not use that connection: PulseCaptureStream has
 * its own through the simple API.
 */
#include "platform/linux/system_audio_layer_linux.h"

#include "platform/linux/pulse_connection.h"

#include <algorithm>
#include <cctype>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

namespace murmex::platform
{

namespace
{

constexpr const char *CLIENT_NAME = "Murmex";

struct Source {
    AudioDevice device;
    bool is_monitor;
};

struct Sink {
    AudioDevice device;
    // Matches the id of an entry in ServerState::sources; empty when the server names no monitor.
    std::string monitor_source;
};

struct ServerState {
    std::vector<Source> sources;
    std::vector<Sink> sinks;
    std::string default_sink;
};

// The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
// char can hold.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// An empty description counts as missing, so the user sees the server's name instead.
std::string visible_name(const char *description, const char *name)
{
    return description && *description ? description : (name ? name : "");
}

// Reads the server's sources, sinks and default sink over one short connection.
ServerState server_state()
{
    PulseConnection server;
    pa_context *context = server.context();
    ServerState state;
    // The callbacks write into state through the data pointer, which works because wait_for
    // returns only after the operation has ended or been cancelled.
    server.wait_for(pa_context_get_server_info(
        context,
        [](pa_context *, const pa_server_info *info, void *data) {
            if (info && info->default_sink_name)
                static_cast<ServerState *>(data)->default_sink = info->default_sink_name;
        },
        &state));
    server.wait_for(pa_context_get_sink_info_list(
        context,
        [](pa_context *, const pa_sink_info *info, int eol, void *data) {
            if (eol == 0 && info)
                static_cast<ServerState *>(data)->sinks.push_back(
                    { { visible_name(info->description, info->name), info->name },
                      info->monitor_source_name ? info->monitor_source_name : "" });
        },
        &state));
    server.wait_for(pa_context_get_source_info_list(
        context,
        [](pa_context *, const pa_source_info *info, int eol, void *data) {
            if (eol != 0 || !info)
                return;
            // Only a sink's monitor carries a sink index here; for a microphone the field is
            // PA_INVALID_INDEX.
            const bool monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            std::string name = visible_name(info->description, info->name);
            // Scoring finds loopback sources by the word "monitor"; translated descriptions may lack it.
            if (monitor && lowered(name).find("monitor") == std::string::npos)
                name += " (monitor)";
            static_cast<ServerState *>(data)->sources.push_back({ { name, info->name }, monitor });
        },
        &state));
    return state;
}

class PulseCaptureStream : public AudioCaptureStream
{
public:
    PulseCaptureStream(const AudioDevice &device, int sample_rate, int channels)
        : _channels(channels)
    {
        const pa_sample_spec sample_format { PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(sample_rate),
                                             static_cast<uint8_t>(channels) };
        // The range checks use the original ints because the casts above can wrap: 258 channels
        // would become 2 in a uint8_t and look valid.
        if (sample_rate <= 0 || channels <= 0 || channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&sample_format))
            throw AudioLayerError("unsupported format: " + std::to_string(sample_rate) + " Hz, "
                                  + std::to_string(channels) + " channels");
        // Small fragments let a reader that wants 50 ms blocks get them as they arrive.
        pa_buffer_attr buffer {};
        // The largest value asks the server for its own maximum buffer.
        buffer.maxlength = static_cast<uint32_t>(-1);
        // At 48000 Hz with 2 channels, 50 ms is 2400 frames of 8 bytes, or 19200 bytes.
        buffer.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(50000, &sample_format));
        int error = 0;
        _stream = pa_simple_new(nullptr, CLIENT_NAME, PA_STREAM_RECORD, device.id.c_str(), "System audio",
                                &sample_format, nullptr, &buffer, &error);
        if (!_stream)
            throw AudioLayerError(std::string("cannot open '") + device.name + "': " + pa_strerror(error));
    }

    // Runs only for a fully built object, so _stream is never null here.
    ~PulseCaptureStream() override { pa_simple_free(_stream); }

    // Blocks until all the frames have arrived. Samples are interleaved: 2400 frames of 2 channels
    // give 4800 floats.
    std::vector<float> read(std::size_t frames) override
    {
        std::vector<float> samples(frames * static_cast<std::size_t>(_channels));
        int error = 0;
        if (pa_simple_read(_stream, samples.data(), samples.size() * sizeof(float), &error) < 0)
            throw AudioLayerError(std::string("read failed: ") + pa_strerror(error));
        return samples;
    }

    int channels() const override { return _channels; }

private:
    int _channels;
    pa_simple *_stream = nullptr;
};

} // namespace

std::optional<AudioDevice> PulseAudioLayer::default_output()
{
    const ServerState state = server_state();
    for (const Sink &sink : state.sinks)
        if (sink.device.id == state.default_sink)
            return sink.device;
    return std::nullopt;
}

// Tries the strictest match first: a source's whole name or id, then, with loopback, an output's
// name or id, which yields its monitor, then part of a source's name. Case is ignored throughout.
std::optional<AudioDevice> PulseAudioLayer::capture_device_for(const std::string &name, bool include_loopback)
{
    const ServerState state = server_state();
    const std::string wanted = lowered(name);
    auto usable = [&](const Source &source) { return include_loopback || !source.is_monitor; };
    for (const Source &source : state.sources)
        if (usable(source) && (lowered(source.device.name) == wanted || lowered(source.device.id) == wanted))
            return source.device;
    if (include_loopback) {
        for (const Sink &sink : state.sinks) {
            if (lowered(sink.device.name) != wanted && lowered(sink.device.id) != wanted)
                continue;
            for (const Source &source : state.sources)
                if (source.device.id == sink.monitor_source)
                    return source.device;
        }
    }
    // An empty name is shut out here because find would place it at position 0 of the first usable
    // source.
    for (const Source &source : state.sources)
        if (usable(source) && !wanted.empty() && lowered(source.device.name).find(wanted) != std::string::npos)
            return source.device;
    return std::nullopt;
}

// With loopback, the default output's monitor comes first; the second pass skips it so it is not
// listed twice.
std::vector<AudioDevice> PulseAudioLayer::capture_devices(bool include_loopback)
{
    const ServerState state = server_state();
    std::string default_monitor;
    for (const Sink &sink : state.sinks)
        if (sink.device.id == state.default_sink)
            default_monitor = sink.monitor_source;
    std::vector<AudioDevice> devices;
    for (const Source &source : state.sources)
        if (include_loopback && source.device.id == default_monitor)
            devices.push_back(source.device);
    for (const Source &source : state.sources)
        if ((include_loopback || !source.is_monitor) && source.device.id != default_monitor)
            devices.push_back(source.device);
    return devices;
}

std::vector<AudioDevice> PulseAudioLayer::output_devices()
{
    std::vector<AudioDevice> devices;
    // The loop's reference to the sinks member keeps the whole temporary ServerState alive until
    // the loop ends.
    for (const Sink &sink : server_state().sinks)
        devices.push_back(sink.device);
    return devices;
}

std::unique_ptr<AudioCaptureStream> PulseAudioLayer::open(const AudioDevice &device, int sample_rate, int channels)
{
    return std::make_unique<PulseCaptureStream>(device, sample_rate, channels);
}

std::shared_ptr<SystemAudioLayer> system_audio_layer()
{
    return std::make_shared<PulseAudioLayer>();
}

} // namespace murmex::platform
