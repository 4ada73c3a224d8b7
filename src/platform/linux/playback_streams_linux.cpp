/*
 * Lists the playback streams of other programs on the PulseAudio server and writes a stream's
 * volume and mute state back. Each call opens its own PulseConnection, and callbacks fill the
 * caller's locals while wait_for runs the loop. A stream is known between the two calls only by
 * its index, so one that has ended in the meantime makes the write return false.
 */
#include "platform/playback_streams.h"

#include "platform/linux/pulse_connection.h"
#include "platform/system_audio_layer.h"

#include <pulse/pulseaudio.h>
#include <string>
#include <unistd.h>

namespace murmex::platform
{

namespace
{

struct Listing {
    std::string own_process;
    std::vector<PlaybackStream> streams;
};

// A missing list or key becomes an empty string, so a stream without a process id never equals
// own_process and is listed. The pointer belongs to the property list and must not outlive it.
const char *property(const pa_proplist *properties, const char *key)
{
    const char *value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? value : "";
}

void take_stream(pa_context *, const pa_sink_input_info *info, int eol, void *data)
{
    auto *listing = static_cast<Listing *>(data);
    // The program's own cues, and streams whose level the server keeps to itself (passthrough), are left as they
    // are.
    if (eol != 0 || !info || !info->has_volume || !info->volume_writable
        || property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID) == listing->own_process)
        return;
    PlaybackStream stream;
    stream.index = info->index;
    stream.application = property(info->proplist, PA_PROP_APPLICATION_NAME);
    stream.volume.assign(info->volume.values, info->volume.values + info->volume.channels);
    stream.muted = info->mute != 0;
    listing->streams.push_back(std::move(stream));
}

void note_success(pa_context *, int success, void *data)
{
    *static_cast<bool *>(data) = success != 0;
}

} // namespace

std::vector<PlaybackStream> other_playback_streams()
{
    try {
        PulseConnection server;
        Listing listing { std::to_string(::getpid()), {} };
        server.wait_for(pa_context_get_sink_input_info_list(server.context(), &take_stream, &listing));
        return listing.streams;
    } catch (const AudioLayerError &) {
        return {};
    }
}

bool set_playback_stream(const PlaybackStream &stream)
{
    // The count must fit pa_cvolume's fixed array of PA_CHANNELS_MAX values, which also keeps the
    // cast to uint8_t exact.
    if (stream.volume.empty() || stream.volume.size() > PA_CHANNELS_MAX)
        return false;
    pa_cvolume volume {};
    volume.channels = static_cast<uint8_t>(stream.volume.size());
    for (std::size_t channel = 0; channel < stream.volume.size(); ++channel)
        volume.values[channel] = stream.volume[channel];
    try {
        PulseConnection server;
        // Both start as false, so an operation that ends without its callback counts as failed.
        bool volume_set = false;
        bool mute_set = false;
        server.wait_for(
            pa_context_set_sink_input_volume(server.context(), stream.index, &volume, &note_success, &volume_set));
        server.wait_for(pa_context_set_sink_input_mute(server.context(), stream.index, stream.muted ? 1 : 0,
                                                       &note_success, &mute_set));
        return volume_set && mute_set;
    } catch (const AudioLayerError &) {
        return false;
    }
}

} // namespace murmex::platform
