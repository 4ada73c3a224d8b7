#include "audio/cue_sounds.h"

#include <cmath>
#include <numbers>

namespace murmex::audio
{

namespace
{

constexpr double NOTE_SECONDS = 0.045;
// Well below full scale: a cue must not startle over music that was just turned down.
constexpr double LEVEL = 0.3;

// Each note fades in and out over its whole length, so neither end clicks.
void add_note(std::vector<std::int16_t> &samples, double frequency)
{
    const int count = int(NOTE_SECONDS * CUE_SAMPLE_RATE);
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / CUE_SAMPLE_RATE;
        const double envelope = std::sin(std::numbers::pi * i / count);
        samples.push_back(std::int16_t(
            std::lround(32767.0 * LEVEL * envelope * envelope * std::sin(2.0 * std::numbers::pi * frequency * t))));
    }
}

std::vector<std::int16_t> two_notes(double first, double second)
{
    std::vector<std::int16_t> samples;
    add_note(samples, first);
    add_note(samples, second);
    return samples;
}

} // namespace

std::vector<std::int16_t> start_cue()
{
    return two_notes(660.0, 880.0);
}

std::vector<std::int16_t> stop_cue()
{
    return two_notes(880.0, 660.0);
}

} // namespace murmex::audio
