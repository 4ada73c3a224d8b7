#pragma once

#include <cstdint>
#include <vector>

// Short sounds of the program's own on the system's default output.
namespace murmex::platform
{

// Plays the mono samples and returns once they have been played out; false when there is no output to play on.
bool play_cue(const std::vector<std::int16_t> &samples, int sample_rate);

} // namespace murmex::platform
