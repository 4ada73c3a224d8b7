#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace murmex::audio
{

// Plays cues one after another on a thread of its own, so that neither the start nor the stop waits for the
// output longer than it chooses to.
class CuePlayer
{
public:
    CuePlayer() = default;
    // Waits for the cue being played, if any; cues still waiting are dropped.
    ~CuePlayer();
    CuePlayer(const CuePlayer &) = delete;
    CuePlayer &operator=(const CuePlayer &) = delete;

    // Ready once the cue has been played out, or could not be.
    std::shared_future<void> play(std::vector<std::int16_t> samples, int sample_rate);

private:
    struct Cue {
        std::vector<std::int16_t> samples;
        int sample_rate = 0;
        std::promise<void> played;
    };
    void run();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Cue> _queue;
    bool _closing = false;
    std::thread _thread;
};

} // namespace murmex::audio
