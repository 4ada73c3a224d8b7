#include "widget/session_controller.h"

#include "widget/runtime_tuning.h"

#include <algorithm>

namespace murmex::widget
{

namespace
{

constexpr int VOCABULARY_HINT_TERMS = 80;
// How long a Batch stop shows only "Stopping..." before the button offers to give it up. A healthy service answers a
// short recording within it, so most stops never show Cancel, and the second click of a double click on Stop
// cancels nothing.
constexpr double CANCEL_OFFER_DELAY_SEC = 2.0;
const QString CANCELLED_MESSAGE = QStringLiteral("Transcription cancelled.");

} // namespace

void BatchWork::set_wav(const QString &path)
{
    std::lock_guard lock(_lock);
    _wav = path;
}

QString BatchWork::wav()
{
    std::lock_guard lock(_lock);
    return _wav;
}

void BatchWork::finish()
{
    {
        // The flag changes under the lock that wait() holds while testing it, so a waiter cannot
        // miss the notification between its test and its sleep.
        std::lock_guard lock(_lock);
        _done = true;
    }
    _ended.notify_all();
}

// True once finish() has run, at once if it already had; false when the limit passes first. The
// predicate also filters out spurious wake-ups.
bool BatchWork::wait(std::chrono::milliseconds limit)
{
    std::unique_lock lock(_lock);
    return _ended.wait_for(lock, limit, [this] { return _done; });
}

QString SessionController::_selected_batch_model(const config::Settings &cfg)
{
    return config::name_of(cfg.model);
}

QString SessionController::vocabulary_hint(const config::Settings &cfg)
{
    if (cfg.personal_dictionary.isEmpty())
        return {};
    const QStringList terms = cfg.personal_dictionary.mid(0, VOCABULARY_HINT_TERMS);
    return QStringLiteral("Prefer these terms exactly: ") + terms.join(QStringLiteral(", "));
}

QStringList SessionController::dictionary_terms(const config::Settings &cfg)
{
    return cfg.personal_dictionary;
}

void SessionController::_start_batch_mode()
{
    const auto record = _core->cfg();
    const QString preferred = config::name_of(record->source);
    const int sample_rate = record->sample_rate;
    // The record the pre-flight left, or none: the local settings then decide.
    const RuntimeTuningPtr runtime = _core->held_runtime_config();
    const QString mode = endpointing_mode(*record, runtime.get());
    const QStringList candidates
        = source_candidates(preferred, record->auto_fallback_enabled && _current_feature_flag("autoFallback", true));

    QString last_error;
    bool started = false;
    for (int i = 0; i < candidates.size() && !started; ++i) {
        const QString &source = candidates[i];
        try {
            _recorder = _core->ports.make_recorder(source, sample_rate, _silence_trim_enabled(), mode);
            _recorder->start();
            started = true;
            _core->set_active_source(source);
            if (i > 0) {
                _view._set_aux_chip(QStringLiteral("Fallback active"), true);
                _log_reliability_event(QStringLiteral("fallback_used"), std::nullopt, {},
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
        _log_reliability_event(QStringLiteral("recording_failed"), std::nullopt,
                               _core->ports.normalize_error_code(message), message);
        _reset_to_ready();
        return;
    }
    _is_recording = true;
    _log_reliability_event(QStringLiteral("recording_started"));
    _view._set_status(QStringLiteral("Recording"), QStringLiteral("TEXT"));
    set_action(QStringLiteral("Stop recording"), QStringLiteral("CARD_SOFT"), QStringLiteral("DANGER"),
               QStringLiteral("DANGER"), ActionHandler::on_action_click);
}

void SessionController::_stop_batch()
{
    if (!_recorder) {
        _reset_to_ready();
        return;
    }
    _is_recording = false;
    auto work = std::make_shared<BatchWork>();
    _batch_work = work;
    _core->ports.start_thread([core = _core, self = this, recorder = _recorder, work] {
        const double began = core->ports.monotonic_clock();
        // An outcome counts only while the window still waits for this stop; the flag is set on the UI thread, so
        // there it is read without a race.
        const auto post = [&core, &work](std::function<void()> call) {
            core->post([work, call = std::move(call)] {
                if (!work->cancelled)
                    call();
            });
        };
        QString wav_path;
        try {
            wav_path = recorder->stop();
            work->set_wav(wav_path);
            const auto record = core->cfg();
            const QString language = record->language.trimmed();
            const QString raw
                = core->ports.transcribe(core->runtime_api_key(), _selected_batch_model(*record), wav_path, language,
                                         vocabulary_hint(*record), dictionary_terms(*record), work->cancelled);
            // A stop given up, or a window closing, wants nothing of a late answer run or typed.
            if (!work->cancelled) {
                const Processed processed = core->_process_transcript(raw);
                if (!work->cancelled && !processed.actions.isEmpty()) {
                    // A shortcut such as undo changes the target's text out of sight.
                    core->forget_last_dictation();
                    core->_execute_voice_actions(processed.actions);
                }
                if (!processed.text.isEmpty() && !core->deliver_next_dictation(processed.text, &work->cancelled))
                    post([self, raw] { self->_handle_typing_failure(raw); });
                core->_log_reliability_event(QStringLiteral("batch_transcribed"),
                                             static_cast<long long>((core->ports.monotonic_clock() - began) * 1000.0));
                const QString outcome = processed.text.isEmpty() ? raw : processed.text;
                post([self, outcome] { self->_on_transcription_done(outcome); });
            }
        } catch (const std::exception &error) {
            // After a cancel the failure is most likely the abort itself, and no one waits for it.
            if (!work->cancelled) {
                const QString text = QString::fromStdString(error.what());
                core->_log_reliability_event(QStringLiteral("batch_error"), std::nullopt,
                                             core->ports.normalize_error_code(text), text);
                if (_is_refused_key(text))
                    post([self] { self->_on_refused_key(); });
                else
                    post([self, text] { self->_on_transcription_error(text); });
            }
        }
        if (!wav_path.isEmpty() && !work->keep_recording)
            core->ports.cleanup_temp(wav_path);
        work->finish();
    });
    _batch_cancel_offer = _core->ports.start_timer(CANCEL_OFFER_DELAY_SEC, [core = _core, self = this, work] {
        core->post([self, work] { self->offer_batch_cancel(work); });
    });
}

void SessionController::offer_batch_cancel(const std::shared_ptr<BatchWork> &work)
{
    // The stop may have ended, or a later one begun, while the timer ran.
    if (work != _batch_work || !_stopping || work->cancelled)
        return;
    set_action(QStringLiteral("Cancel"), QStringLiteral("CARD_SOFT"), QStringLiteral("DANGER"),
               QStringLiteral("DANGER"), ActionHandler::cancel_batch_stop);
}

void SessionController::_cancel_batch_stop()
{
    const auto work = _batch_work;
    if (!work || !_stopping)
        return;
    // The worker aborts its request within moments. The recording stays for a later attempt; the sweep at a later
    // start removes it once it is an hour old.
    work->keep_recording = true;
    work->cancelled = true;
    _log_reliability_event(QStringLiteral("batch_cancelled"));
    _view.show_snack_bar(CANCELLED_MESSAGE);
    _reset_to_ready();
}

void SessionController::_on_transcription_done(const QString &)
{
    _stopping = false;
    _reset_to_ready();
    offer_copy_raw();
}

} // namespace murmex::widget
