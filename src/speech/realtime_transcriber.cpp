/*
 * Keeps the settings and callbacks on the caller's side and starts and stops runs on a thread of
 * their own. start() copies everything into a fresh State shared with that thread, so later setter
 * calls affect only the next run. stop() raises the flag, posts the request to the run's session
 * and waits on the state's condition variable for a bounded time. A run that outlasts the wait
 * keeps its State alive by itself.
 */
#include "speech/realtime_transcriber.h"

#include "speech/realtime_session.h"
#include "speech/realtime_state.h"

#include <QCoreApplication>
#include <QThread>

namespace murmex::speech
{

// An idle State is there from the start, so is_running() and stop() work before the first start().
RealtimeTranscriber::RealtimeTranscriber(const QString &api_key, const QString &model, int sample_rate,
                                         int chunk_duration_ms, const QString &source, TextCallback on_delta,
                                         TextCallback on_status, DoneCallback on_done, ErrorCallback on_error)
    : api_key(api_key)
    , model(model)
    , sample_rate(sample_rate)
    , chunk_duration_ms(chunk_duration_ms)
    , source(source)
    , _state(std::make_shared<State>())
    , _on_delta(std::move(on_delta))
    , _on_status(std::move(on_status))
    , _on_error(std::move(on_error))
    , _on_done(std::move(on_done))
{
}

// May block for as long as stop() does, 12 seconds with the default limits.
RealtimeTranscriber::~RealtimeTranscriber()
{
    if (is_running())
        stop();
}

void RealtimeTranscriber::use_system_audio_layer(std::shared_ptr<platform::SystemAudioLayer> layer)
{
    _system_layer = std::move(layer);
}

void RealtimeTranscriber::use_audio_source(SourceFactory factory)
{
    _source_factory = std::move(factory);
}

void RealtimeTranscriber::set_session_open_timeout(int milliseconds)
{
    _session_open_timeout_ms = milliseconds;
}

void RealtimeTranscriber::set_keepalive(int ping_interval_ms, int silence_limit_ms)
{
    _ping_interval_ms = ping_interval_ms;
    _silence_limit_ms = silence_limit_ms;
}

void RealtimeTranscriber::set_send_queue_limit(qint64 bytes)
{
    _send_queue_limit = bytes;
}

void RealtimeTranscriber::set_stop_drain(int milliseconds)
{
    _stop_drain_ms = milliseconds;
}

void RealtimeTranscriber::set_hints(const QString &language, const QStringList &vocabulary)
{
    _language = language;
    _vocabulary = vocabulary;
}

void RealtimeTranscriber::use_model_choice(std::shared_ptr<ModelChoice> choice)
{
    // Null is ignored, which keeps _choice non-null; the run dereferences it unchecked.
    if (choice)
        _choice = std::move(choice);
}

void RealtimeTranscriber::on_notice(NoticeCallback callback)
{
    _on_notice = std::move(callback);
}

void RealtimeTranscriber::on_language(TextCallback callback)
{
    _on_language = std::move(callback);
}

void RealtimeTranscriber::start()
{
    if (_state->_running)
        return;
    // A thread left behind by a stop that gave up keeps the old state; this run gets its own.
    auto state = std::make_shared<State>();
    state->api_key = api_key;
    state->model = model;
    state->sample_rate = sample_rate;
    state->chunk_duration_ms = chunk_duration_ms;
    state->session_open_timeout_ms = _session_open_timeout_ms;
    state->ping_interval_ms = _ping_interval_ms;
    state->silence_limit_ms = _silence_limit_ms;
    state->send_queue_limit = _send_queue_limit;
    state->stop_drain_ms = _stop_drain_ms;
    state->source = source;
    state->on_delta = _on_delta;
    state->on_status = _on_status;
    state->on_done = _on_done;
    state->on_error = _on_error;
    state->on_notice = _on_notice;
    state->on_language = _on_language;
    state->language = _language;
    state->vocabulary = _vocabulary;
    state->choice = _choice;
    state->system_layer = _system_layer;
    state->source_factory = _source_factory;
    // Both are set before the thread exists, so is_running() is true when start() returns and a
    // stop() right after it waits.
    state->_running = true;
    state->thread_alive = true;
    _state = state;

    QThread *thread = QThread::create([state] { run_realtime_loop(state); });
    thread->setObjectName(QStringLiteral("realtime-transcriber"));
    state->_thread = thread;
    // The thread object goes away on its owner's event loop once the run is over, whoever holds the transcriber.
    if (QCoreApplication *app = QCoreApplication::instance())
        thread->moveToThread(app->thread());
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void RealtimeTranscriber::stop()
{
    // Uses the drain of the current run, not a newer setting: 10000 + 2000 = 12000 ms by default.
    stop(_state->stop_drain_ms + STOP_WAIT_MS);
}

void RealtimeTranscriber::stop(int wait_ms)
{
    const std::shared_ptr<State> state = _state;
    // Must precede the lock: a run that has not yet published its session finds the flag instead
    // of a posted call.
    state->_stop_flag = true;
    state->_running = false;
    std::unique_lock lock(state->mutex);
    // Queued, because the socket and timers may be used only on the loop thread. Holding the mutex
    // keeps the session from being withdrawn meanwhile.
    if (state->session)
        QMetaObject::invokeMethod(
            state->session, [session = state->session] { stop_realtime_session(session); }, Qt::QueuedConnection);
    // Nothing to wait for without a live thread. From a callback on the loop thread itself,
    // waiting would block the very run it waits for.
    if (!state->thread_alive || QThread::currentThread() == state->_thread)
        return;
    // On a timeout the thread goes on alone with its old State, while is_running() already says
    // false.
    state->thread_ended.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return !state->thread_alive; });
}

bool RealtimeTranscriber::is_running() const
{
    return _state->_running;
}

} // namespace murmex::speech
