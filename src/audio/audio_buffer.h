#pragma once

#include <cstddef>
#include <vector>

namespace murmex::audio
{

// Audio in memory: 32-bit float samples from -1.0 to 1.0, interleaved frames x channels.
struct AudioBuffer {
    std::vector<float> samples;
    int channels = 1;

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    bool empty() const { return samples.empty(); }
    bool operator==(const AudioBuffer &) const = default;
};

} // namespace murmex::audio
