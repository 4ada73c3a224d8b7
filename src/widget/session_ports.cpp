/*
 * Builds the default clock, thread and timer ports and turns a raw transcript into text and
 * actions using the settings record. Each timer shares a small locked state between its waiting
 * thread and the handle given to the caller, and that state decides whether the job runs. The
 * transcript function is not put into the ports here, although its signature fits the
 * process_transcript port.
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
    ports.monotonic_clock
        = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    // Detached threads are never joined, so the work must own or share whatever it uses.
    ports.start_thread = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    ports.start_timer = [](double seconds, std::function<void()> job) -> std::shared_ptr<TimerHandle> {
        auto timer = std::make_shared<ThreadTimer>();
        // The thread holds its own reference to the timer, so dropping the handle does not cancel
        // the job.
        std::thread([timer, seconds, job = std::move(job)] {
            {
                std::unique_lock lock(timer->mutex);
                // True means cancelled, even if that happened before the wait began; a timeout
                // gives false and falls through to the job.
                if (timer->wake.wait_for(lock, std::chrono::duration<double>(seconds),
                                         [&] { return timer->cancelled; }))
                    return;
            }
            // Runs with the mutex released, so the job may call cancel() itself; cancelling now no
            // longer stops it.
            job();
        }).detach();
        return timer;
    };
    return ports;
}

Processed process_with_settings(const QString &raw, const config::Record &cfg, bool voice_commands_enabled)
{
    text::Replacements replacements;
    const auto found = cfg.find("text_replacements");
    // A missing or non-object entry leaves the list empty. Values that are not strings are written
    // as JSON text, so the number 5 becomes "5", whereas dictionary terms below that are not
    // strings are skipped.
    if (found != cfg.end() && found->is_object())
        for (const auto &[spoken, written] : found->items())
            replacements.append({ QString::fromStdString(spoken),
                                  written.is_string() ? QString::fromStdString(written.get<std::string>())
                                                      : QString::fromStdString(written.dump()) });
    QStringList dictionary;
    const auto terms = cfg.find("personal_dictionary");
    if (terms != cfg.end() && terms->is_array())
        for (const auto &term : *terms)
            if (term.is_string())
                dictionary << QString::fromStdString(term.get<std::string>());
    const auto processed = text::process_transcript(
        raw, config::text_of(cfg, "dictation_profile", text::DEFAULT_PROFILE), replacements, dictionary,
        voice_commands_enabled, config::text_of(cfg, "command_prefix", text::DEFAULT_COMMAND_PREFIX));
    return { processed.text, processed.actions };
}

} // namespace murmex::widget
