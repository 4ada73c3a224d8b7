#include "platform/cue_output.h"

#include <pulse/simple.h>

namespace murmex::platform
{

bool play_cue(const std::vector<std::int16_t> &samples, int sample_rate)
{
    if (samples.empty() || sample_rate <= 0)
        return false;
    const pa_sample_spec format { PA_SAMPLE_S16LE, static_cast<uint32_t>(sample_rate), 1 };
    // A small buffer, so the cue is heard as soon as it is asked for and the wait for its end is short.
    pa_buffer_attr buffer {};
    buffer.maxlength = static_cast<uint32_t>(-1);
    buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(30000, &format));
    buffer.prebuf = static_cast<uint32_t>(-1);
    buffer.minreq = static_cast<uint32_t>(-1);
    int error = 0;
    pa_simple *stream
        = pa_simple_new(nullptr, "Murmex", PA_STREAM_PLAYBACK, nullptr, "Cue", &format, nullptr, &buffer, &error);
    if (!stream)
        return false;
    const bool played = pa_simple_write(stream, samples.data(), samples.size() * sizeof(std::int16_t), &error) >= 0
        && pa_simple_drain(stream, &error) >= 0;
    pa_simple_free(stream);
    return played;
}

} // namespace murmex::platform
