#include "widget/session_controller.h"

#include "widget/runtime_tuning.h"

#include <algorithm>
#include <atomic>

namespace murmex::widget
{

namespace
{

// Quiet time before buffered text is typed, chosen by the size of the newest piece: 10 characters
// or fewer wait 0.25 s for more to follow, 11 or more only 0.05 s.
constexpr double SHORT_PIECE_QUIET_SEC = 0.25;
constexpr double LONG_PIECE_QUIET_SEC = 0.05;
constexpr int LONG_PIECE_CHARS = 10;

bool begins_with_space(const QString &text)
{
    return !text.isEmpty() && text.front().isSpace();
}

bool ends_with_space(const QString &text)
{
    return !text.isEmpty() && text.back().isSpace();
}

} // namespace

// Whether a chunk may need a space before it is settled by its first piece alone; the space itself
// is added at typing time, when the last typed character is known. A new stream's first piece that
// lands behind waiting text gets its space here instead: "hello" followed by "world" is stored as
// "hello", " ", "world".
void SessionCore::append_live_piece(const QString &piece, bool starts_stream)
{
    std::lock_guard lock(_buffer_lock);
    if (_live_text_buffer.isEmpty())
        _chunk_starts_word = starts_stream || begins_with_space(piece);
    else if (starts_stream && !begins_with_space(piece) && !ends_with_space(_live_text_buffer.back()))
        _live_text_buffer.append(QStringLiteral(" "));
    _live_text_buffer.append(piece);
}

// Emptiness is judged by the list, not the text: a buffer holding one empty piece still yields a
// chunk and uses up a turn. When this returns false, no turn is taken and the outputs are left
// untouched.
bool SessionCore::take_live_chunk(QString &raw, unsigned long long &turn, bool &starts_word)
{
    std::lock_guard lock(_buffer_lock);
    if (_live_text_buffer.isEmpty())
        return false;
    raw = _live_text_buffer.join(QString());
    _live_text_buffer.clear();
    starts_word = _chunk_starts_word;
    // Taken under the same lock that empties the buffer, so turn order is the order in which text
    // left it.
    turn = _next_turn++;
    return true;
}

// _chunk_starts_word needs no reset, because the next piece to enter the empty buffer sets it
// again.
void SessionCore::clear_live_buffer()
{
    std::lock_guard lock(_buffer_lock);
    _live_text_buffer.clear();
}

// Adds at most one space, and only at a word boundary with no whitespace on either side. After
// "o", "world" becomes " world" if it starts a word and stays as it is if it continues one. With
// nothing typed before, no space is added.
QString SessionCore::spaced_chunk(const QString &last_typed_char, const QString &text, bool starts_word)
{
    if (!starts_word || text.isEmpty() || last_typed_char.isEmpty())
        return text;
    // Whole code points are compared, since a character outside the basic plane takes two QChars
    // and half of one says nothing about spacing.
    const char32_t p = last_typed_char.toUcs4().value(0);
    const char32_t f = text.toUcs4().value(0);
    if (QChar::isSpace(p) || QChar::isSpace(f))
        return text;
    return QLatin1Char(' ') + text;
}

QString SessionCore::_prepare_live_chunk_for_typing(const QString &text, bool starts_word)
{
    std::lock_guard lock(_live_type_lock);
    return spaced_chunk(_last_live_typed_char, text, starts_word);
}

QString SessionCore::last_live_typed_char()
{
    std::lock_guard lock(_live_type_lock);
    return _last_live_typed_char;
}

void SessionCore::type_live_chunk(unsigned long long turn, const QString &raw, const Processed &processed,
                                  bool starts_word)
{
    // The typing thread keeps the core alive beyond the window.
    ports.start_thread([this, self = shared_from_this(), turn, raw, processed, starts_word] {
        bool failed = false;
        {
            std::unique_lock lock(_live_type_lock);
            _typing_turn.wait(lock, [&] { return _current_turn == turn; });
            // An undo belongs after the chunks before it have been typed, and before this chunk's text.
            if (!processed.actions.isEmpty())
                forget_last_dictation();
            try {
                _execute_voice_actions(processed.actions);
            } catch (...) {
            }
            // Text of only spoken line breaks is typed too; only an empty chunk has nothing to type.
            if (!processed.text.isEmpty()) {
                const QString text = spaced_chunk(_last_live_typed_char, processed.text, starts_word);
                if (deliver_text(text, true)) {
                    const auto code_points = text.toUcs4();
                    _last_live_typed_char
                        = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code_points.back()), 1);
                    // A Batch dictation after this session continues from its text.
                    note_dictation(focused_window(), text);
                } else {
                    forget_last_dictation();
                    failed = true;
                }
            }
            ++_current_turn;
        }
        _typing_turn.notify_all();
        if (failed) {
            // Failed chunks add up on the clipboard: the word boundary goes with the chunk.
            const QString kept = starts_word && !begins_with_space(raw) ? QLatin1Char(' ') + raw : raw;
            if (on_live_typing_failed)
                on_live_typing_failed(kept);
            _log_reliability_event(QStringLiteral("typing_failed"), std::nullopt, QStringLiteral("typing_failed"),
                                   QStringLiteral("live_chunk"));
        }
    });
}

// The reset queues like a chunk: if it gets turn 5, chunk 4 still sees the old character and chunk
// 6 sees none, so it gets no leading space.
void SessionCore::reset_last_live_typed_char()
{
    unsigned long long turn;
    {
        std::lock_guard lock(_buffer_lock);
        turn = _next_turn++;
    }
    std::unique_lock lock(_live_type_lock);
    // With no earlier turn outstanding the reset happens at once. Otherwise the wait for those
    // turns moves to a thread so that the caller need not sit through it.
    if (_current_turn == turn) {
        _last_live_typed_char.clear();
        ++_current_turn;
        lock.unlock();
        _typing_turn.notify_all();
        return;
    }
    lock.unlock();
    ports.start_thread([this, self = shared_from_this(), turn] {
        {
            std::unique_lock lock(_live_type_lock);
            _typing_turn.wait(lock, [&] { return _current_turn == turn; });
            _last_live_typed_char.clear();
            ++_current_turn;
        }
        _typing_turn.notify_all();
    });
}

// Processing runs without either lock, so a later chunk may be ready before an earlier one; the
// turn taken beforehand restores the order.
void SessionController::flush_live_buffer(const std::shared_ptr<SessionCore> &core)
{
    QString raw;
    unsigned long long turn = 0;
    bool starts_word = false;
    if (!core->take_live_chunk(raw, turn, starts_word))
        return;
    Processed processed;
    try {
        processed = core->_process_transcript(raw);
    } catch (...) {
        // The chunk's turn must still pass, or every later chunk would wait for it.
        processed = Processed { raw, {} };
    }
    core->type_live_chunk(turn, raw, processed, starts_word);
}

void SessionController::_start_live_mode()
{
    if (_core->runtime_api_key().trimmed().isEmpty()) {
        _on_transcription_error(QStringLiteral("Live mode key is unavailable."));
        return;
    }
    const auto record = _core->cfg();
    const QString preferred = config::name_of(record->source);
    _core->clear_live_buffer();
    _live_retry_count = 0;
    _core->reset_last_live_typed_char();
    _live_source_candidates
        = source_candidates(preferred, record->auto_fallback_enabled && _current_feature_flag("autoFallback", true));
    _live_source_index = 0;
    _is_recording = true;
    _start_live_stream_with_current_source();
    if (!_is_recording)
        return;
    _log_reliability_event(QStringLiteral("live_started"));
    _view._set_status(QStringLiteral("Listening"), QStringLiteral("SUCCESS"));
    set_action(QStringLiteral("Stop recording"), QStringLiteral("CARD_SOFT"), QStringLiteral("DANGER"),
               QStringLiteral("DANGER"), ActionHandler::on_action_click);
}

void SessionController::_start_live_stream_with_current_source()
{
    if (_stopping || !_is_recording)
        return;
    const auto record = _core->cfg();
    const QString key = _core->runtime_api_key().trimmed();
    const int sample_rate = record->sample_rate;
    const QString source = _live_source_candidates.value(_live_source_index, QStringLiteral("mic"));
    _core->set_active_source(source);
    _view._set_aux_chip(QStringLiteral("Fallback active"), _live_source_index > 0);
    if (_live_source_index > 0)
        _log_reliability_event(QStringLiteral("fallback_used"), std::nullopt, {}, QStringLiteral("live:") + source);

    const unsigned long long serial = ++_live_stream_serial;
    auto core = _core;
    SessionController *self = this;
    LiveCallbacks callbacks;
    auto first_piece = std::make_shared<std::atomic<bool>>(true);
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
    callbacks.on_done = [core, self, serial](LiveEnd end) {
        core->post([self, serial, end] { self->_on_realtime_done(serial, end); });
    };
    callbacks.on_error = [core, self, serial](const QString &text, LiveErrorKind kind) {
        core->post([self, serial, text, kind] {
            if (serial == self->_live_stream_serial)
                self->_on_live_stream_error(text, kind);
        });
    };
    try {
        _rt_transcriber = core->ports.make_live_stream(key, sample_rate, source, std::move(callbacks));
        _rt_transcriber->start();
    } catch (const std::exception &error) {
        _on_live_stream_error(QString::fromStdString(error.what()));
    }
}

void SessionController::_on_live_stream_error(const QString &reported, LiveErrorKind kind)
{
    // The stream already keeps the key out of its texts; a start that throws might not.
    QString error_text = reported;
    const QString key = _core->runtime_api_key().trimmed();
    if (!key.isEmpty())
        error_text.replace(key, QStringLiteral("***"));
    if (_is_refused_key(error_text)) {
        _log_reliability_event(QStringLiteral("live_error"), std::nullopt,
                               _core->ports.normalize_error_code(error_text), error_text);
        ++_live_stream_serial;
        if (_live_restart_job) {
            _live_restart_job->cancel();
            _live_restart_job.reset();
        }
        if (auto refused = std::exchange(_rt_transcriber, nullptr))
            _core->ports.start_thread([refused] {
                try {
                    refused->stop();
                } catch (...) {
                }
            });
        _live_stop_pending = false;
        _on_refused_key();
        return;
    }
    if (_stopping || !_is_recording) {
        end_live_session_with_error(error_text);
        return;
    }
    _log_reliability_event(QStringLiteral("live_error"), std::nullopt, _core->ports.normalize_error_code(error_text),
                           error_text);
    const int limit = _effective_live_retry_limit();
    if (_live_retry_count >= limit) {
        end_live_session_with_error(error_text);
        return;
    }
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
    _live_restart_job = core->ports.start_timer(std::min(2.5, 0.7 * _live_retry_count), [core, self = this] {
        core->post([self] { self->_start_live_stream_with_current_source(); });
    });
}

void SessionController::_cancel_live_jobs()
{
    for (auto *job : { &_live_paste_job, &_live_restart_job }) {
        if (*job) {
            (*job)->cancel();
            job->reset();
        }
    }
}

// The order matters: the pending timer is cancelled and its text flushed first, so words already
// received are typed, and the reset then takes a turn behind them.
void SessionController::end_live_session_with_error(const QString &error_text)
{
    _cancel_live_jobs();
    _flush_live_buffer();
    // Neither the stream's end notification nor a stop waiting for it may end the session a second time.
    ++_live_stream_serial;
    _live_stop_pending = false;
    if (auto failed = std::exchange(_rt_transcriber, nullptr)) {
        _core->ports.start_thread([failed] {
            try {
                failed->stop();
            } catch (...) {
            }
        });
    }
    _core->reset_last_live_typed_char();
    _on_transcription_error(error_text);
    offer_copy_raw();
}

QString SessionController::_normalize_live_status(const QString &text)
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

// Every piece restarts the quiet time, so a chunk is typed once the pieces pause, and the latest
// piece alone decides how long that pause must be.
void SessionController::_type_live_delta(const QString &piece, bool starts_stream)
{
    _core->append_live_piece(piece, starts_stream);
    if (_live_paste_job)
        _live_paste_job->cancel();
    const double quiet = piece.size() > LONG_PIECE_CHARS ? LONG_PIECE_QUIET_SEC : SHORT_PIECE_QUIET_SEC;
    // The timer holds the core and not the controller, which is why flush_live_buffer takes the
    // core as its argument.
    _live_paste_job = _core->ports.start_timer(quiet, [core = _core] { flush_live_buffer(core); });
}

// Text received so far is flushed at once, and what the stream delivers while draining is flushed
// in a second round once stop() has returned. Without a stream the session finishes immediately.
void SessionController::_stop_realtime()
{
    _is_recording = false;
    _cancel_live_jobs();
    _flush_live_buffer();
    auto stream = _rt_transcriber;
    if (!stream) {
        _finalize_stop();
        return;
    }
    // The stream drains its last words before it ends; that wait stays off the UI thread, and the drained
    // pieces are typed before the session returns to Ready.
    _live_stop_pending = true;
    // Remembered so that the posted step can tell whether an error has ended this session in the
    // meantime, in which case it must not finish it again.
    const unsigned long long serial = _live_stream_serial;
    _core->ports.start_thread([core = _core, self = this, stream, serial] {
        try {
            stream->stop();
        } catch (...) {
        }
        core->post([self, serial] {
            if (!self->_live_stop_pending || serial != self->_live_stream_serial)
                return;
            self->_live_stop_pending = false;
            if (self->_live_paste_job) {
                self->_live_paste_job->cancel();
                self->_live_paste_job.reset();
            }
            // Pieces posted during the drain are in the buffer but may still be waiting for their
            // quiet time, so they are flushed before the final reset takes its turn.
            self->_flush_live_buffer();
            self->_rt_transcriber.reset();
            self->_finalize_stop();
        });
    });
}

void SessionController::_finalize_stop()
{
    _stopping = false;
    _core->reset_last_live_typed_char();
    _reset_to_ready();
    offer_copy_raw();
}

void SessionController::_on_realtime_done(unsigned long long stream, LiveEnd end)
{
    if (stream != _live_stream_serial)
        return;
    if (end == LiveEnd::last_words_missing) {
        // The text typed so far looks whole: only this tells the user that the end of what they said is missing.
        _log_reliability_event(QStringLiteral("live_last_words_missing"), std::nullopt,
                               QStringLiteral("last_words_missing"),
                               QStringLiteral("no final text from the speech service after the stop"));
        _view.show_snack_bar(LAST_WORDS_MISSING);
    } else {
        _log_reliability_event(QStringLiteral("live_completed"));
    }
    if (_live_stop_pending)
        return;
    _is_recording = false;
    if (_live_paste_job) {
        _live_paste_job->cancel();
        _live_paste_job.reset();
    }
    _flush_live_buffer();
    _rt_transcriber.reset();
    _finalize_stop();
}

} // namespace murmex::widget
