/*
 * Finds the stretch between the first and last loud parts of a recording and widens it by a margin
 * on both sides. Loudness is measured as RMS over short level frames and compared with a threshold
 * taken from the recording's own quiet parts. The public functions differ in how the audio
 * arrives: one buffer, a list of blocks, or a walk that yields blocks. Each feeds kept_range() one
 * mono value per frame, so the way audio is split into blocks does not affect the result.
 */
#include "audio/silence_trim.h"

#include <algorithm>
#include <cmath>

namespace murmex::audio
{

namespace
{

constexpr double FRAME_SECONDS = 0.02;
// At 16,000 Hz a level frame is 320 samples; this minimum takes over below 6,400 Hz.
constexpr long long MIN_FRAME_SAMPLES = 128;
// Keeps the threshold above zero when the quiet parts are pure digital silence.
constexpr double MIN_THRESHOLD = 0.0025;
constexpr double NOISE_PERCENTILE = 0.25;
constexpr long long MIN_FRAMES = 4;

// The threshold is the noise level times the multiplier; the two spans are kept before the first
// loud level frame and after the last.
struct TrimMode {
    double multiplier;
    double lead_in_seconds;
    double tail_seconds;
};

TrimMode mode_of(const QString &mode)
{
    if (mode == QLatin1String("latency"))
        return { 1.8, 0.10, 0.22 };
    if (mode == QLatin1String("accuracy"))
        return { 2.8, 0.25, 0.50 };
    // Any unrecognised mode gets these middle values too.
    return { 2.2, 0.18, 0.35 };
}

// Calls `each` with every frame's channels averaged, in order.
template<typename Each> void for_each_mixed_frame(const AudioBuffer &audio, Each &&each)
{
    const std::size_t channels = static_cast<std::size_t>(std::max(1, audio.channels));
    const std::size_t frames = audio.samples.size() / channels;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        double sum = 0;
        for (std::size_t channel = 0; channel < channels; ++channel)
            sum += audio.samples[frame * channels + channel];
        each(sum / static_cast<double>(channels));
    }
}

// Interpolates between neighbours: for 0.01, 0.02, 0.03, 0.04 and a fraction of 0.25 the position
// is 0.75, giving 0.0175. The list must not be empty, or size() - 1 wraps around. It is taken by
// value because sorting the caller's levels would lose their order in time.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const double position = fraction * static_cast<double>(values.size() - 1);
    const auto index = static_cast<std::size_t>(std::floor(position));
    if (index + 1 >= values.size())
        return values[index];
    return values[index] + (position - static_cast<double>(index)) * (values[index + 1] - values[index]);
}

} // namespace

namespace
{

// The frames [start, end) worth keeping among `length` frames that `for_each_frame` walks through; all of them
// when nothing is to be cut.
template<typename ForEachFrame>
std::pair<std::size_t, std::size_t> kept_range(long long length, long long sample_rate, const QString &mode,
                                               ForEachFrame &&for_each_frame)
{
    const std::pair<std::size_t, std::size_t> everything { 0, static_cast<std::size_t>(length) };
    const long long frame_size = std::max(
        MIN_FRAME_SAMPLES, static_cast<long long>(std::floor(static_cast<double>(sample_rate) * FRAME_SECONDS)));
    // Also ensures that percentile() gets at least four levels. At 16,000 Hz anything under 1,280
    // frames is kept whole.
    if (length < MIN_FRAMES * frame_size)
        return everything;

    const long long frame_count = length / frame_size;
    std::vector<double> levels(static_cast<std::size_t>(frame_count));
    long long index = 0;
    double sum = 0;
    for_each_frame([&](double value) {
        // Samples after the last full level frame are not measured: of 1,700 samples at 320 each,
        // the final 100 are left out. The tail margin can still keep them.
        if (index < frame_count * frame_size) {
            sum += value * value;
            if ((index + 1) % frame_size == 0) {
                levels[static_cast<std::size_t>(index / frame_size)] = std::sqrt(sum / static_cast<double>(frame_size));
                sum = 0;
            }
        }
        ++index;
    });

    const TrimMode tuning = mode_of(mode);
    // With a quiet level of 0.002 and a multiplier of 2.2 the threshold is 0.0044; with 0.001 it
    // would be 0.0022, so the minimum of 0.0025 applies.
    const double threshold = std::max(MIN_THRESHOLD, percentile(levels, NOISE_PERCENTILE) * tuning.multiplier);
    const auto first = std::find_if(levels.begin(), levels.end(), [&](double level) { return level > threshold; });
    // Silence, or a steady sound that never rises above its own noise estimate, is kept whole
    // instead of becoming an empty take.
    if (first == levels.end())
        return everything;
    const auto last = std::find_if(levels.rbegin(), levels.rend(), [&](double level) { return level > threshold; });
    const long long first_index = first - levels.begin();
    // Turns the reverse iterator into a forward index: with five levels and the last loud one at
    // index 3, rend() - last is 4.
    const long long last_index = (levels.rend() - last) - 1;

    const auto before = static_cast<long long>(std::floor(tuning.lead_in_seconds * static_cast<double>(sample_rate)));
    const auto after = static_cast<long long>(std::floor(tuning.tail_seconds * static_cast<double>(sample_rate)));
    // At 16,000 Hz with the middle values, loud level frames 20 to 99 give 6,400 - 2,880 = 3,520
    // as the start and 32,000 + 5,600 = 37,600 as the end, limited to the recording.
    const long long start = std::max(0LL, first_index * frame_size - before);
    const long long end = std::min(length, (last_index + 1) * frame_size + after);
    if (end <= start)
        return everything;
    return { static_cast<std::size_t>(start), static_cast<std::size_t>(end) };
}

} // namespace

AudioBuffer adaptive_trim_silence(const AudioBuffer &audio, long long sample_rate, const QString &mode)
{
    if (audio.empty() || audio.channels < 1)
        return audio;
    const auto [start, end] = kept_range(static_cast<long long>(audio.frames()), sample_rate, mode,
                                         [&](auto &&each) { for_each_mixed_frame(audio, each); });
    // The range counts frames while the samples are interleaved, so both ends are scaled: stereo
    // frame 100 starts at sample 200.
    const auto channels = static_cast<std::size_t>(audio.channels);
    AudioBuffer kept;
    kept.channels = audio.channels;
    kept.samples.assign(audio.samples.begin() + static_cast<std::ptrdiff_t>(start * channels),
                        audio.samples.begin() + static_cast<std::ptrdiff_t>(end * channels));
    return kept;
}

std::pair<std::size_t, std::size_t> silence_trim_range(const std::vector<AudioBuffer> &blocks, long long sample_rate,
                                                       const QString &mode)
{
    long long length = 0;
    for (const AudioBuffer &block : blocks)
        length += static_cast<long long>(block.frames());
    // The running sum lives in kept_range(), so a level frame may span two blocks. The range
    // counts from the start of the first block.
    return kept_range(length, sample_rate, mode, [&](auto &&each) {
        for (const AudioBuffer &block : blocks)
            for_each_mixed_frame(block, each);
    });
}

std::pair<std::size_t, std::size_t> silence_trim_range(std::size_t length, long long sample_rate, const QString &mode,
                                                       const BlockWalk &walk)
{
    // The walk runs at most once, and not at all for a short recording. It has to deliver its
    // blocks in order before it returns, and their frames should add up to `length`; levels it
    // does not reach stay 0.
    return kept_range(static_cast<long long>(length), sample_rate, mode,
                      [&](auto &&each) { walk([&](const AudioBuffer &block) { for_each_mixed_frame(block, each); }); });
}

} // namespace murmex::audio
