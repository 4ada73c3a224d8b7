#include "widget/batch_session.h"

#include "history/retention.h"
#include "widget/pipeline/dictation_pipelines.h"
#include "widget/pipeline/history_step.h"
#include "widget/runtime_tuning.h"
#include "widget/session_core.h"
#include "widget/target_application.h"

namespace murmex::widget
{

namespace
{

// How long a Batch stop shows only "Stopping..." before the button offers to give it up. A healthy service answers a
// short recording within it, so most stops never show Cancel, and the second click of a double click on Stop
// cancels nothing.
constexpr double CANCEL_OFFER_DELAY_SEC = 2.0;
const QString CANCELLED_MESSAGE = QStringLiteral("Transcription cancelled.");
// How long closing waits for a Batch worker to reach a point where the keyboard is its own again (one typed
// piece) and its recording is removed.
constexpr std::chrono::milliseconds CLOSE_WAIT { 3000 };

} // namespace

// A stop's outcomes on their way to the UI thread. An outcome counts only while the window still waits for this
// stop; the flag is set on the UI thread, so there it is read without a race.
class BatchSession::HandOff : public DictationOutcomes
{
public:
    HandOff(std::shared_ptr<SessionCore> core, BatchSession *session, std::shared_ptr<BatchWork> work)
        : _core(std::move(core))
        , _session(session)
        , _work(std::move(work))
    {
    }
    void typing_failed(const QString &raw) override
    {
        post([session = _session, raw] { session->_host._handle_typing_failure(raw); });
    }
    void transcribed(const QString &outcome) override
    {
        post([session = _session, outcome] { session->_on_transcription_done(outcome); });
    }
    void failed(const QString &error) override
    {
        if (_is_refused_key(error))
            post([session = _session] { session->_host._on_refused_key(); });
        else
            post([session = _session, error] { session->_host._on_transcription_error(error); });
    }
    void notice(const QString &message) override
    {
        post([session = _session, message] { session->_view.show_snack_bar(message); });
    }

private:
    void post(std::function<void()> call)
    {
        _core->post([work = _work, call = std::move(call)] {
            if (!work->cancelled)
                call();
        });
    }
    std::shared_ptr<SessionCore> _core;
    BatchSession *_session;
    std::shared_ptr<BatchWork> _work;
};

BatchSession::BatchSession(SessionHost &host, SessionState &state, SessionView &view, std::shared_ptr<SessionCore> core)
    : _host(host)
    , _state(state)
    , _view(view)
    , _core(std::move(core))
{
}

void BatchSession::_start_batch_mode()
{
    const auto record = _core->cfg();
    const QString preferred = config::name_of(record->source);
    const int sample_rate = record->sample_rate;
    // The record the pre-flight left, or none: the local settings then decide.
    const RuntimeTuningPtr runtime = _core->tuning.held_runtime_config();
    const QString mode = endpointing_mode(*record, runtime.get());
    const QStringList candidates = source_candidates(
        preferred, record->auto_fallback_enabled && _core->tuning._current_feature_flag("autoFallback", true));

    if (!_history && _core->ports.open_history)
        _history = _core->ports.open_history();
    if (_history)
        _history->set_retention(history::retention_of(*record));

    QString last_error;
    bool started = false;
    for (int i = 0; i < candidates.size() && !started; ++i) {
        const QString &source = candidates[i];
        try {
            _recorder = _core->ports.make_recorder(source, sample_rate, _core->tuning._silence_trim_enabled(), mode);
            if (_history)
                _recorder->keep_to(_history->recordings_folder());
            _recorder->start();
            started = true;
            _core->set_active_source(source);
            if (i > 0) {
                _view._set_aux_chip(QStringLiteral("Fallback active"), true);
                _core->_log_reliability_event(QStringLiteral("fallback_used"), std::nullopt, {},
                                              QStringLiteral("batch:") + source);
            }
        } catch (const std::exception &error) {
            last_error = QString::fromStdString(error.what());
            _recorder.reset();
        }
    }
    if (!started) {
        const QString message = last_error.isEmpty() ? QStringLiteral("Unable to start recording source.") : last_error;
        _view.show_snack_bar(message);
        _core->_log_reliability_event(QStringLiteral("recording_failed"), std::nullopt,
                                      _core->ports.normalize_error_code(message), message);
        _host._reset_to_ready();
        return;
    }
    if (_history)
        _ticket = _history->begin({ QStringLiteral("batch"), _core->active_source(), target_application(_core->ports),
                                    _recorder->kept_path() });
    _state._is_recording = true;
    _core->_log_reliability_event(QStringLiteral("recording_started"));
    _view._set_status(QStringLiteral("Recording"), QStringLiteral("TEXT"));
    _host._set_action(ActionState::stop_recording);
}

void BatchSession::_stop_batch()
{
    if (!_recorder) {
        _host._reset_to_ready();
        return;
    }
    _state._is_recording = false;
    auto work = std::make_shared<BatchWork>();
    _batch_work = work;
    const auto outcomes = std::make_shared<HandOff>(_core, this, work);
    DictationPipeline pipeline = batch_pipeline(_core, _recorder, work, outcomes);
    if (_history)
        pipeline.then(std::make_shared<HistoryStep>(_core, _history.get(), _ticket));
    _core->ports.start_thread([core = _core, work, pipeline = std::move(pipeline)] {
        Dictation dictation;
        dictation.mode = DictationMode::batch;
        dictation.source = core->active_source();
        dictation.began = core->ports.monotonic_clock();
        dictation.cancelled = &work->cancelled;
        pipeline.run(dictation);
        if (!dictation.audio_path.isEmpty() && !work->keep_recording && !dictation.keep_audio)
            core->ports.cleanup_temp(dictation.audio_path);
        work->finish();
    });
    _batch_cancel_offer = _core->ports.start_timer(CANCEL_OFFER_DELAY_SEC, [core = _core, self = this, work] {
        core->post([self, work] { self->offer_batch_cancel(work); });
    });
}

void BatchSession::offer_batch_cancel(const std::shared_ptr<BatchWork> &work)
{
    // The stop may have ended, or a later one begun, while the timer ran.
    if (work != _batch_work || !_state._stopping || work->cancelled)
        return;
    _host._set_action(ActionState::cancel_stop);
}

void BatchSession::_cancel_batch_stop()
{
    const auto work = _batch_work;
    if (!work || !_state._stopping)
        return;
    // The worker aborts its request within moments. The recording stays for a later attempt; the sweep at a later
    // start removes it once it is an hour old.
    work->keep_recording = true;
    work->cancelled = true;
    _core->_log_reliability_event(QStringLiteral("batch_cancelled"));
    _view.show_snack_bar(CANCELLED_MESSAGE);
    _host._reset_to_ready();
}

void BatchSession::drop_cancel_offer()
{
    if (auto offer = std::exchange(_batch_cancel_offer, nullptr))
        offer->cancel();
}

void BatchSession::abandon()
{
    // Dropped without a stop, so no recording is written.
    _recorder.reset();
    // A recording being transcribed or typed: no more typing, and the file goes now if the worker cannot
    // finish within the bound.
    if (auto work = std::exchange(_batch_work, nullptr)) {
        work->cancelled = true;
        if (!work->wait(CLOSE_WAIT) && _core->ports.cleanup_temp && !work->wav().isEmpty())
            _core->ports.cleanup_temp(work->wav());
    }
}

void BatchSession::_on_transcription_done(const QString &)
{
    _state._stopping = false;
    _host._reset_to_ready();
    _host.offer_copy_raw();
}

} // namespace murmex::widget
