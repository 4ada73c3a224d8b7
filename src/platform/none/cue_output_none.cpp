#include "platform/cue_output.h"

namespace murmex::platform
{

// No output of this system is opened for cues yet; dictation goes on without them.
bool play_cue(const std::vector<std::int16_t> &, int)
{
    return false;
}

} // namespace murmex::platform
