#pragma once

#include <cstdint>
#include <vector>

// The cues that tell a user, without looking, that the microphone now records and that it stopped: two short
// notes rising at the start and falling at the stop.
namespace murmex::audio
{

inline constexpr int CUE_SAMPLE_RATE = 24000;

std::vector<std::int16_t> start_cue();
std::vector<std::int16_t> stop_cue();

} // namespace murmex::audio
