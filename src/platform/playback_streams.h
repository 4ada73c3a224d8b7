#pragma once

#include <string>
#include <vector>

// Other applications' playback on the sound server, whose volume is turned down while the microphone records.
namespace murmex::platform
{

// A volume of 1.0 is the stream's full level; the server's own steps are kept as they are.
struct PlaybackStream {
    // The server's number for the stream; it is not used again for another stream while the server runs.
    unsigned index = 0;
    std::string application;
    // One level per channel, in the server's own units (FULL_STREAM_VOLUME is full level).
    std::vector<unsigned> volume;
    bool muted = false;
    bool operator==(const PlaybackStream &) const = default;
};

inline constexpr unsigned FULL_STREAM_VOLUME = 65536;

// The streams other processes play; empty where there is no sound server or no way to reach the streams.
std::vector<PlaybackStream> other_playback_streams();

// Gives the stream the volume and mute that `stream` holds; false when it is gone or the server refused.
bool set_playback_stream(const PlaybackStream &stream);

} // namespace murmex::platform
