#include "speech/microphone_source.h"

#include "audio/microphone_capture.h"
#include "speech/system_source.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace murmex::speech
{

namespace
{

// How often the loop looks at the stop flag while no chunk arrives.
constexpr auto STOP_CHECK = std::chrono::milliseconds(50);

} // namespace

MicrophoneSource::MicrophoneSource(int sample_rate, int chunk_frames)
    : _sample_rate(sample_rate)
    , _chunk_frames(chunk_frames)
{
}

void MicrophoneSource::run(const std::atomic<bool> &stop, const Deliver &deliver, const Report &)
{
    // PortAudio's thread hands each chunk over; this loop converts and delivers it.
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<audio::AudioBuffer> chunks;
    const audio::MicrophoneCapture capture(_sample_rate, 1, std::size_t(_chunk_frames), [&](audio::AudioBuffer chunk) {
        {
            std::lock_guard guard(lock);
            chunks.push_back(std::move(chunk));
        }
        arrived.notify_one();
    });
    while (!stop) {
        std::unique_lock guard(lock);
        if (!arrived.wait_for(guard, STOP_CHECK, [&] { return !chunks.empty(); }))
            continue;
        const audio::AudioBuffer chunk = std::move(chunks.front());
        chunks.pop_front();
        guard.unlock();
        deliver(_to_pcm16_mono(chunk.samples, chunk.channels));
    }
}

} // namespace murmex::speech
