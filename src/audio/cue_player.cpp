/*
 * Queues cues from callers and plays them in order on one worker thread, with the queue and
 * closing flag guarded by a shared mutex.
 */
#include "audio/cue_player.h"

#include "platform/cue_output.h"

namespace murmex::audio
{

CuePlayer::~CuePlayer()
{
    {
        const std::lock_guard lock(_mutex);
        _closing = true;
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
}

std::shared_future<void> CuePlayer::play(std::vector<std::int16_t> samples, int sample_rate)
{
    Cue cue { std::move(samples), sample_rate, {} };
    // Taken before the cue moves into the queue, because the moved-from promise no longer has a
    // state to share.
    std::shared_future<void> played = cue.played.get_future().share();
    {
        const std::lock_guard lock(_mutex);
        _queue.push_back(std::move(cue));
        // Started with the first cue, so that a widget that plays none keeps no thread for them.
        if (!_thread.joinable())
            _thread = std::thread([this] { run(); });
    }
    _wake.notify_all();
    return played;
}

void CuePlayer::run()
{
    for (;;) {
        Cue cue;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _closing || !_queue.empty(); });
            // Checked before the queue, so closing drops waiting cues; their promises break, and
            // get() on those futures throws.
            if (_closing)
                return;
            cue = std::move(_queue.front());
            _queue.pop_front();
        }
        // Played with the mutex released, so play() can queue another cue meanwhile.
        platform::play_cue(cue.samples, cue.sample_rate);
        cue.played.set_value();
    }
}

} // namespace murmex::audio
