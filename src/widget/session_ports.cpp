/*
 * Supplies a session with clocks, detached threads, one-shot timers and transcript
 * post-processing. A timer is a thread waiting on a condition variable. The handle returned to the
 * caller shares its mutex and flag with that thread, so cancel() can end the wait early.
 */
#include "widget/session_ports.h"

#include "text/dictation_features.h"

#include <QDateTime>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace murmex::widget
{

namespace
{

// A one-shot timer on its own thread; the job runs there unless cancelled before the delay ends.
class ThreadTimer : public TimerHandle
{
public:
    void cancel() override
    {
        std::lock_guard lock(mutex);
        cancelled = true;
        wake.notify_all();
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
};

} // namespace

SessionPorts standard_thread_ports()
{
    SessionPorts ports;
    ports.wall_clock = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
    // Steady time suits measuring intervals, since a change of the system clock does not move it.
    ports.monotonic_clock
        = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    ports.start_thread = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    ports.start_timer = [](double seconds, std::function<void()> job) -> std::shared_ptr<TimerHandle> {
        auto timer = std::make_shared<ThreadTimer>();
        // The thread holds its own reference, so dropping the handle neither destroys the timer
        // nor cancels it.
        std::thread([timer, seconds, job = std::move(job)] {
            {
                std::unique_lock lock(timer->mutex);
                // The predicate also catches a cancel that came before the wait began. The lock
                // ends with this block, so the job may call cancel() itself without deadlock.
                if (timer->wake.wait_for(lock, std::chrono::duration<double>(seconds),
                                         [&] { return timer->cancelled; }))
                    return;
            }
            job();
        }).detach();
        return timer;
    };
    return ports;
}

Processed process_with_settings(const QString &raw, const config::Settings &cfg, bool voice_commands_enabled)
{
    text::Replacements replacements;
    for (const auto &[spoken, written] : cfg.text_replacements)
        replacements.append({ spoken, written });
    const auto processed
        = text::process_transcript(raw, config::name_of(cfg.dictation_profile), replacements, cfg.personal_dictionary,
                                   voice_commands_enabled, cfg.command_prefix);
    return { processed.text, processed.actions };
}

} // namespace murmex::widget
