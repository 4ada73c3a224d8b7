#include "widget/batch_session.h"

#include "history/retention.h"
#include "widget/pipeline/dictation_pipelines.h"
#include "widget/pipeline/history_step.h"
#include "widget/runtime_tuning.h"
#include "widget/session_core.h"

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
const QString NOT_TRANSCRIBED
    = QStringLiteral("A dictation was not transcribed. Retry sends its recording to the speech service again.");
const QString HISTORY_MOVED_ASIDE
    = QStringLiteral("The dictation history could not be read, so a new one was started. The old file is kept as %1.");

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
        post([session = _session, error] { session->_on_failed(error); });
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
    const auto record = _core->settings_or_cfg(_state.target.settings);
    const QString preferred = config::name_of(record->source);
    const int sample_rate = record->sample_rate;
    // The record the pre-flight left, or none: the local settings then decide.
    const RuntimeTuningPtr runtime = _core->tuning.held_runtime_config();
    const QString mode = endpointing_mode(*record, runtime.get());
    const QStringList candidates = source_candidates(
        preferred, record->auto_fallback_enabled && _core->tuning._current_feature_flag("autoFallback", true));

    if (history())
        _history->set_retention(history::retention_of(*record));

    QString last_error;
    bool started = false;
    for (int i = 0; i < candidates.size() && !started; ++i) {
        const QString &source = candidates[i];
        try {
            _recorder = _core->ports.make_recorder(source, sample_rate, _core->tuning._silence_trim_enabled(), mode);
            if (_history)
                _recorder->keep_to(_history->recordings_folder());
            // Servers of one's own take WAV (whisper.cpp's only decodes it), not always the compressed formats.
            _recorder->upload_as(record->speech_service == config::SpeechService::custom ? config::UploadFormat::wav
                                                                                         : record->upload_format);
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
    _kept = { 0, _recorder->kept_path() };
    if (_history)
        _ticket = _history->begin(
            { QStringLiteral("batch"), _core->active_source(), _state.target.application, _kept.audio_path },
            _history.get(), [this, path = _kept.audio_path](qint64 row) {
                if (_kept.audio_path == path)
                    _kept.row = row;
            });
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
    _run(std::move(pipeline), work);
}

void BatchSession::retry(const KeptDictation &kept)
{
    const auto record = _core->settings_or_cfg(_state.target.settings);
    if (history())
        _history->set_retention(history::retention_of(*record));
    _kept = kept;
    _state._session_live = false;
    _state._stopping = true;
    _core->_log_reliability_event(QStringLiteral("retry_started"));
    _host._set_action(ActionState::stopping);
    _view._set_status(QStringLiteral("Transcribing..."), QStringLiteral("MUTED"));
    auto work = std::make_shared<BatchWork>();
    _batch_work = work;
    const auto outcomes = std::make_shared<HandOff>(_core, this, work);
    DictationPipeline pipeline
        = retry_pipeline(_core, kept.audio_path, _core->tuning._silence_trim_enabled(),
                         endpointing_mode(*record, _core->tuning.held_runtime_config().get()), work, outcomes);
    if (_history && kept.row != 0)
        pipeline.then(std::make_shared<HistoryStep>(_core, _history.get(), 0, kept.row));
    _run(std::move(pipeline), work);
}

void BatchSession::_run(DictationPipeline pipeline, const std::shared_ptr<BatchWork> &work)
{
    _core->ports.start_thread([core = _core, work, target = _state.target, pipeline = std::move(pipeline)] {
        Dictation dictation;
        dictation.mode = DictationMode::batch;
        dictation.settings = target.settings;
        dictation.window = target.window;
        dictation.source = core->active_source();
        dictation.began = core->ports.monotonic_clock();
        dictation.cancelled = std::shared_ptr<const std::atomic<bool>>(work, &work->cancelled);
        pipeline.run(dictation);
        const bool held = dictation.held_in_memory && dictation.outcome == DictationOutcome::failed;
        if (held)
            core->ports.cleanup_temp(dictation.superseded_audio);
        else if (!dictation.audio_path.isEmpty() && !work->keep_recording && !dictation.keep_audio)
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

void BatchSession::_on_failed(const QString &error)
{
    KeptDictation kept = _kept;
    if (_batch_work && _batch_work->held_in_memory)
        kept.audio_path = _batch_work->wav();
    if (_is_refused_key(error))
        _host._on_refused_key();
    else
        _host._on_transcription_error(error);
    _host.offer_retry(kept);
}

history::HistoryStore *BatchSession::history()
{
    if (!_history && _core->ports.open_history)
        _history = _core->ports.open_history();
    return _history.get();
}

void BatchSession::offer_waiting_dictation()
{
    history::HistoryStore *store = history();
    if (!store)
        return;
    QObject::connect(store, &history::HistoryStore::opened, store, [this, store] {
        if (!store->moved_aside().isEmpty())
            _view.show_snack_bar(HISTORY_MOVED_ASIDE.arg(store->moved_aside()));
    });
    store->newest_waiting(store, [this](std::optional<history::Dictation> row) {
        // A dictation begun meanwhile has the button, and a failure of its own offers Retry.
        if (!row || _state.action != ActionState::start || _state._retry)
            return;
        // Events need a session; the offer opens one before any Start does.
        if (_core->session_id().isEmpty() && _core->ports.new_session_id)
            _core->set_session(_core->ports.new_session_id());
        _core->_log_reliability_event(QStringLiteral("retry_offered"), std::nullopt, {}, QStringLiteral("earlier run"));
        _view.show_snack_bar(NOT_TRANSCRIBED);
        _host.offer_retry({ row->id, row->audio_path });
    });
}

void BatchSession::find_kept(qint64 row, std::function<void(const KeptDictation &)> found)
{
    history::HistoryStore *store = history();
    if (!store)
        return;
    store->find(row, store, [found = std::move(found)](std::optional<history::Dictation> dictation) {
        if (dictation && !dictation->audio_path.isEmpty())
            found({ dictation->id, dictation->audio_path });
    });
}

void BatchSession::_on_transcription_done(const QString &)
{
    _state._retry.reset();
    _state._stopping = false;
    _host._reset_to_ready();
    _host.offer_copy_raw();
}

} // namespace murmex::widget
