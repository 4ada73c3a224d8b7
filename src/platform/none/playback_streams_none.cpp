#include "platform/playback_streams.h"

namespace murmex::platform
{

// No stream of another application is reachable here yet, so nothing is turned down.
std::vector<PlaybackStream> other_playback_streams()
{
    return {};
}

bool set_playback_stream(const PlaybackStream &)
{
    return false;
}

} // namespace murmex::platform
