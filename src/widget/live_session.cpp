/*
 * Runs a realtime dictation from its first stream to its last typed chunk. Pieces from the
 * stream's callbacks are posted to the UI thread, gathered in the typing queue and, after a short
 * quiet spell, taken as one chunk that is processed and typed in its turn. Every stream gets a
 * serial number, and raising it disowns the stream: status, end and error notifications that carry
 * an older number are dropped. An error restarts the stream after a delay or ends the session,
 * while a stop waits for the stream off the UI thread.
 */
#include "widget/live_session.h"

#include "widget/pipeline/dictation_pipelines.h"
#include "widget/runtime_tuning.h"
#include "widget/session_core.h"

#include <algorithm>
#include <atomic>

namespace murmex::widget
{

namespace
{

// The wait depends on the latest piece alone: one of 10 characters lets 0.25 s pass before the
// flush, one of 11 only 0.05 s.
constexpr double SHORT_PIECE_QUIET_SEC = 0.25;
constexpr double LONG_PIECE_QUIET_SEC = 0.05;
constexpr int LONG_PIECE_CHARS = 10;

} // namespace

LiveSession::LiveSession(SessionHost &host, SessionState &state, SessionView &view, std::shared_ptr<SessionCore> core)
    : _host(host)
    , _state(state)
    , _view(view)
    , _core(std::move(core))
    , _record(_core)
{
}

// Static, with the core and the settings handed in, so that the quiet timer can run it without a
// pointer to the session. Taking the text also takes the chunk's place in the typing order, so
// each chunk taken here has to reach type_live_chunk().
void LiveSession::flush_live_buffer(const std::shared_ptr<SessionCore> &core,
                                    const std::shared_ptr<const config::Settings> &settings)
{
    QString raw;
    unsigned long long turn = 0;
    bool starts_word = false;
    // An empty buffer hands out no turn, so leaving here opens no gap in the typing order.
    if (!core->live_typing.take_live_chunk(raw, turn, starts_word))
        return;
    Dictation chunk;
    chunk.mode = DictationMode::live;
    chunk.settings = settings;
    chunk.source = core->active_source();
    chunk.raw_text = raw;
    // The run leaves its text, voice actions and outcome in the chunk. After a failure the raw
    // text is typed instead, without any actions.
    live_chunk_pipeline(core).run(chunk);
    // The chunk's turn must still pass, or every later chunk would wait for it.
    const Processed processed
        = chunk.outcome == DictationOutcome::failed ? Processed { raw, {} } : Processed { chunk.text, chunk.actions };
    core->live_typing.type_live_chunk(turn, raw, processed, starts_word, core->settings_or_cfg(settings)->typing_mode);
}

// Clears what an earlier session left before the first stream opens. The reset of the last typed
// character is queued behind chunks that are still being typed, so it cannot disturb their
// spacing.
void LiveSession::_start_live_mode()
{
    if (_core->speech_key.runtime_api_key().trimmed().isEmpty()) {
        _host._on_transcription_error(QStringLiteral("Live mode key is unavailable."));
        return;
    }
    const auto record = _core->settings_or_cfg(_state.target.settings);
    const QString preferred = config::name_of(record->source);
    // Pieces still in the buffer would otherwise be typed as the start of this session.
    _core->live_typing.clear_live_buffer();
    _live_retry_count = 0;
    _ended_whole = true;
    _core->live_typing.reset_last_live_typed_char();
    _live_source_candidates = source_candidates(
        preferred, record->auto_fallback_enabled && _core->tuning._current_feature_flag("autoFallback", true));
    _live_source_index = 0;
    // The record has to begin before the stream, which is handed the record's audio when it is
    // made.
    _record.begin(*record, _live_source_candidates.value(0, QStringLiteral("mic")), _state.target.application);
    // Set before the start, because opening a stream returns at once while the session is not
    // recording.
    _state._is_recording = true;
    _start_live_stream_with_current_source();
    // A start that throws goes through the error handler before it returns here. If that ended the
    // recording, the listening status must not cover the error.
    if (!_state._is_recording)
        return;
    _core->_log_reliability_event(QStringLiteral("live_started"));
    _view._set_status(QStringLiteral("Listening"), QStringLiteral("SUCCESS"));
    _host._set_action(ActionState::stop_recording);
}

// Opens a stream on the current source candidate, for the first start, for each restart and for
// the last words after a stop.
void LiveSession::_start_live_stream_with_current_source(bool last_words)
{
    // A restart may already be posted when the stop cancels its timer; it is dropped here. The
    // last-words stream must pass, since the stop has cleared the recording flag by then.
    if (!last_words && (_state._stopping || !_state._is_recording))
        return;
    const auto record = _core->settings_or_cfg(_state.target.settings);
    const QString key = _core->speech_key.runtime_api_key().trimmed();
    const int sample_rate = record->sample_rate;
    const QString source = _live_source_candidates.value(_live_source_index, QStringLiteral("mic"));
    _core->set_active_source(source);
    _view._set_aux_chip(QStringLiteral("Fallback active"), _live_source_index > 0);
    if (_live_source_index > 0)
        _core->_log_reliability_event(QStringLiteral("fallback_used"), std::nullopt, {},
                                      QStringLiteral("live:") + source);

    // From here on, notifications of earlier streams no longer match. The callbacks below keep
    // this value, not the member, to compare with later.
    const unsigned long long serial = ++_live_stream_serial;
    // The callbacks run outside the UI thread, so they hold the core by shared pointer and touch
    // the session only inside posted jobs.
    auto core = _core;
    LiveSession *self = this;
    LiveCallbacks callbacks;
    // The first exchange returns true and all later ones false, so exactly one piece per stream is
    // marked as its first. The flag is shared because copies of the callback must see the same
    // one.
    auto first_piece = std::make_shared<std::atomic<bool>>(true);
    // A piece carries no serial number: words recognised by a stream that has since been replaced
    // are still typed.
    callbacks.on_delta = [core, self, first_piece](const QString &piece) {
        const bool starts_stream = first_piece->exchange(false);
        core->post([self, piece, starts_stream] { self->_type_live_delta(piece, starts_stream); });
    };
    callbacks.on_status = [core, self, serial](const QString &text) {
        core->post([self, serial, text] {
            if (serial == self->_live_stream_serial)
                self->_view._set_status(_normalize_live_status(text), QStringLiteral("MUTED"));
        });
    };
    // Both come on the stream's own thread, the language first.
    auto heard = std::make_shared<QString>();
    callbacks.on_language = [heard](const QString &language) { *heard = language; };
    callbacks.on_done = [core, self, serial, heard](LiveEnd end) {
        core->post([self, serial, end, language = *heard] { self->_on_realtime_done(serial, end, language); });
    };
    callbacks.on_error = [core, self, serial](const QString &text, LiveErrorKind kind) {
        core->post([self, serial, text, kind] {
            if (serial == self->_live_stream_serial)
                self->_on_live_stream_error(text, kind);
        });
    };
    callbacks.on_notice = [core](const SpeechNotice &notice) {
        core->_log_reliability_event(notice.event_type, std::nullopt, {}, notice.detail);
    };
    const LiveHints hints { record->language.trimmed(), record->personal_dictionary };
    try {
        // The capture goes on across a reconnect; only another source replaces it.
        if (_record.audio())
            _record.audio()->use_source(source);
        _rt_transcriber
            = core->ports.make_live_stream(key, sample_rate, source, std::move(callbacks), hints, _record.audio());
        // The stream is stored before it starts, so that the error handler finds it and stops it
        // when start() throws.
        _rt_transcriber->start();
    } catch (const std::exception &error) {
        // A start that throws counts as a connection error, so the retry stays on the same source.
        _on_live_stream_error(QString::fromStdString(error.what()));
    }
}

// Sorts an error into three cases: a refused key ends the session without a retry, an error during
// a stop ends it with what was recognised, and any other leads to a restart while retries are
// left. The key is checked first, so it is also noticed during a stop.
void LiveSession::_on_live_stream_error(const QString &reported, LiveErrorKind kind)
{
    // The stream already keeps the key out of its texts; a start that throws might not.
    QString error_text = reported;
    const QString key = _core->speech_key.runtime_api_key().trimmed();
    // Qt finds an empty string at every position, so replacing an empty key would scatter stars
    // through the whole text.
    if (!key.isEmpty())
        error_text.replace(key, QStringLiteral("***"));
    if (_is_refused_key(error_text)) {
        _core->_log_reliability_event(QStringLiteral("live_error"), std::nullopt,
                                      _core->ports.normalize_error_code(error_text), error_text);
        // Disowns the stream, so that neither its end nor a stop waiting for it finishes the
        // session again as delivered.
        ++_live_stream_serial;
        if (_live_restart_job) {
            _live_restart_job->cancel();
            _live_restart_job.reset();
        }
        // stop() may wait for the stream, so it runs on its own thread. The captured pointer keeps
        // the stream alive until then, while the member is already empty.
        if (auto refused = std::exchange(_rt_transcriber, nullptr))
            _core->ports.start_thread([refused] {
                try {
                    refused->stop();
                } catch (...) {
                }
            });
        _state._live_stop_pending = false;
        _record.finish(history::Status::failed, error_text);
        _host._on_refused_key();
        _host.offer_retry(_record.kept());
        return;
    }
    if (_state._stopping || !_state._is_recording) {
        end_live_session_with_error(error_text);
        return;
    }
    _core->_log_reliability_event(QStringLiteral("live_error"), std::nullopt,
                                  _core->ports.normalize_error_code(error_text), error_text);
    // The next stream hears the audio since the last text first; without a take, what was said while the stream
    // was down is lost.
    if (!_record.audio())
        _ended_whole = false;
    // The count runs over the whole session and is not set back when a stream recovers. With a
    // limit of 3, the first three errors restart the stream and the fourth ends the session.
    const int limit = _core->tuning._effective_live_retry_limit();
    if (_live_retry_count >= limit) {
        _ended_whole = false;
        end_live_session_with_error(error_text);
        return;
    }
    // A source error moves on by one candidate and then stays on the last: with two candidates the
    // index goes 0, 1, 1.
    ++_live_retry_count;
    // A dropped connection says nothing about the audio: moving on then would type what the speakers play instead
    // of what the user says.
    if (kind == LiveErrorKind::source && _live_source_index < _live_source_candidates.size() - 1)
        ++_live_source_index;
    _view._set_status(QStringLiteral("Recovering (%1/%2)").arg(_live_retry_count).arg(limit), QStringLiteral("MUTED"));
    // The failed stream's own end notification is stale from here on.
    ++_live_stream_serial;
    if (auto failed = std::exchange(_rt_transcriber, nullptr)) {
        _core->ports.start_thread([failed] {
            try {
                failed->stop();
            } catch (...) {
            }
        });
    }
    auto core = _core;
    // The delay grows by 0.7 s per retry up to 2.5 s: 0.7, 1.4, 2.1, then 2.5 from the fourth on,
    // where 2.8 is capped.
    _live_restart_job = core->ports.start_timer(std::min(2.5, 0.7 * _live_retry_count), [core, self = this] {
        core->post([self] {
            // Cleared before the start: a start that throws puts the next restart into this same
            // handle, and a later reset would lose it.
            self->_live_restart_job.reset();
            self->_start_live_stream_with_current_source();
        });
    });
}

// Writes only the outcome; the stream and the timers run on until abandon().
void LiveSession::cancel()
{
    _record.finish(history::Status::cancelled);
}

// Nothing is flushed here, so text still waiting for its quiet spell is not typed. The stream is
// stopped on the calling thread, so this returns only after stop() has.
void LiveSession::abandon()
{
    _record.abandon();
    if (_live_restart_job) {
        _live_restart_job->cancel();
        _live_restart_job.reset();
    }
    if (auto stream = std::exchange(_rt_transcriber, nullptr)) {
        // Without this, the end of the stopped stream would still pass for a normal one and finish
        // the session as delivered.
        ++_live_stream_serial;
        try {
            stream->stop();
        } catch (...) {
        }
    }
    if (_live_paste_job) {
        _live_paste_job->cancel();
        _live_paste_job.reset();
    }
}

void LiveSession::_cancel_live_jobs()
{
    for (auto *job : { &_live_paste_job, &_live_restart_job }) {
        if (*job) {
            (*job)->cancel();
            // A handle left in place would look like a pending restart to _stop_realtime().
            job->reset();
        }
    }
}

// The buffered text is flushed before the record is finished, so that its chunk counts among those
// the outcome waits for.
void LiveSession::end_live_session_with_error(const QString &error_text)
{
    _cancel_live_jobs();
    _flush_live_buffer();
    // Neither the stream's end notification nor a stop waiting for it may end the session a second time.
    ++_live_stream_serial;
    _state._live_stop_pending = false;
    if (auto failed = std::exchange(_rt_transcriber, nullptr)) {
        _core->ports.start_thread([failed] {
            try {
                failed->stop();
            } catch (...) {
            }
        });
    }
    _record.finish(history::Status::failed, error_text);
    // Clears the typing state without finish_session(), which could press Enter after an
    // incomplete text. It follows the record's finish because it also clears the texts collected
    // so far.
    _core->live_typing.reset_last_live_typed_char();
    _host._on_transcription_error(error_text);
    _host.offer_copy_raw();
    // The take holds the whole session: a Retry sends it as one recording.
    _host.offer_retry(_record.kept());
}

// Matches parts of the text regardless of case, and the first match wins: "Live: connecting" gives
// "Connecting", because that word is tested before "live". Unknown texts are returned unchanged.
QString LiveSession::_normalize_live_status(const QString &text)
{
    const QString folded = text.trimmed().toLower();
    if (folded.contains(QLatin1String("last words")))
        return QStringLiteral("Finishing the last words...");
    if (folded.contains(QLatin1String("connecting")))
        return QStringLiteral("Connecting");
    if (folded.contains(QLatin1String("live")) || folded.contains(QLatin1String("speak now")))
        return QStringLiteral("Listening");
    return text;
}

// Each piece restarts the quiet timer, so a chunk ends only when no piece follows in time. The
// recording flag is not checked, because pieces drained after a stop arrive here too.
void LiveSession::_type_live_delta(const QString &piece, bool starts_stream)
{
    _core->live_typing.append_live_piece(piece, starts_stream);
    if (_live_paste_job)
        _live_paste_job->cancel();
    const double quiet = piece.size() > LONG_PIECE_CHARS ? LONG_PIECE_QUIET_SEC : SHORT_PIECE_QUIET_SEC;
    _live_paste_job = _core->ports.start_timer(
        quiet, [core = _core, settings = _state.target.settings] { flush_live_buffer(core, settings); });
}

void LiveSession::_stop_realtime()
{
    _state._is_recording = false;
    // Read before the jobs are cancelled, since that clears the handle.
    const bool restarting = _live_restart_job != nullptr;
    _cancel_live_jobs();
    _flush_live_buffer();
    auto stream = _rt_transcriber;
    if (!stream && restarting && _record.audio()) {
        // What was said since the last text is only in the take: a last stream hears it, up to the stop.
        _start_live_stream_with_current_source(true);
        _core->ports.start_thread([audio = _record.audio()] { audio->finish(); });
        // No stop is marked as pending here, so the end of this last stream finishes the session
        // in _on_realtime_done().
        return;
    }
    if (!stream) {
        _finalize_stop();
        return;
    }
    // The stream drains its last words before it ends; that wait stays off the UI thread, and the drained
    // pieces are typed before the session returns to Ready.
    _state._live_stop_pending = true;
    // If an error ends the session during the wait, the serial number moves on and the job posted
    // below does nothing.
    const unsigned long long serial = _live_stream_serial;
    _core->ports.start_thread([core = _core, self = this, stream, serial, audio = _record.audio()] {
        try {
            // The capture ends at the stop; the stream still sends what was captured up to then.
            if (audio)
                audio->finish();
            stream->stop();
        } catch (...) {
        }
        core->post([self, serial] {
            if (!self->_state._live_stop_pending || serial != self->_live_stream_serial)
                return;
            self->_state._live_stop_pending = false;
            // Drained pieces may have started the quiet timer again. Their text is flushed now, so
            // that its turn comes before the one finish_session() takes.
            if (self->_live_paste_job) {
                self->_live_paste_job->cancel();
                self->_live_paste_job.reset();
            }
            self->_flush_live_buffer();
            self->_rt_transcriber.reset();
            self->_finalize_stop();
        });
    });
}

// The common end of a delivered session. The record is finished before finish_session(), which
// clears the texts collected in the typing queue.
void LiveSession::_finalize_stop()
{
    _state._stopping = false;
    _record.finish(history::Status::delivered);
    const DictationTarget &target = _state.target;
    // A target without settings counts as Enter switched off. The call does not wait for chunks
    // still being typed, so the session can show Ready before the last one lands.
    _core->live_typing.finish_session(target.settings && target.settings->auto_enter, _ended_whole, target.window);
    _host._reset_to_ready();
    _host.offer_copy_raw();
}

// Ends the session when its stream ends by itself or was the last-words stream. During a pending
// stop it only notes how the stream ended.
void LiveSession::_on_realtime_done(unsigned long long stream, LiveEnd end, const QString &language)
{
    if (stream != _live_stream_serial)
        return;
    if (end == LiveEnd::last_words_missing) {
        _ended_whole = false;
        // The text typed so far looks whole: only this tells the user that the end of what they said is missing.
        _core->_log_reliability_event(QStringLiteral("live_last_words_missing"), std::nullopt,
                                      QStringLiteral("last_words_missing"),
                                      QStringLiteral("no final text from the speech service after the stop"));
        _view.show_snack_bar(LAST_WORDS_MISSING);
    } else {
        _core->_log_reliability_event(QStringLiteral("live_completed"), std::nullopt, {},
                                      language.isEmpty() ? QString() : QStringLiteral("language:") + language);
    }
    // The stop's own posted job flushes and finishes once stop() has returned; going on here would
    // finish the session twice.
    if (_state._live_stop_pending)
        return;
    _state._is_recording = false;
    if (_live_paste_job) {
        _live_paste_job->cancel();
        _live_paste_job.reset();
    }
    _flush_live_buffer();
    _rt_transcriber.reset();
    _finalize_stop();
}

} // namespace murmex::widget
