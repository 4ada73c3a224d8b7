/*
 * Takes a dictation from a click, a shortcut press or a retry through to Ready again.
 * _ask_for_target_click opens the session, the pre-flight's answer leads to the target selection,
 * and _on_target_selected hands over to the Batch or Live part, or to Batch alone for a kept
 * recording. The flags in _state, together with the action shown, decide what a click or press
 * means, and late callbacks test them before acting. Cancels, errors and failed checks end in
 * _reset_to_ready. The warm-up thread and the typing callbacks come in through the core's post(),
 * which queues them for the thread of _context.
 */
#include "widget/session_controller.h"

#include "core/speech_key_store.h"
#include "widget/speech_key_provider.h"

#include <QFileInfo>
#include <utility>

namespace murmex::widget
{

namespace
{

// A Wayland session lets no program see where another one's clicks land.
const QString FOCUSED_WINDOW_TARGET
    = QStringLiteral("Text goes to the window with the keyboard focus: stay in it, or click into the one you want.");

const QString TARGET_WAIT_ENDED
    = QStringLiteral("No target was clicked within a minute, so no dictation started. Press Start to try again.");

} // namespace

SessionController::SessionController(SessionView &view, SessionPorts ports)
    : _view(view)
    , _core(std::make_shared<SessionCore>(std::move(ports)))
    , _preflight(_core)
    , _target_click(view, _core)
    , _key_notice(view, _state, _core)
    , _batch(*this, _state, view, _core)
    , _live(*this, _state, view, _core)
    , _shortcut(view, _core, [this](bool pressed) { _on_shortcut(pressed); })
    , _settings(view, _state, _core, _shortcut, _device_id)
{
    // Must come first: the core holds no settings yet and the next lines dereference cfg(). With
    // nothing held, reload_cfg takes the snapshot even of an unreadable file, so cfg() is set
    // afterwards.
    _core->reload_cfg();
    _core->set_active_source(config::name_of(_core->cfg()->source));
    const auto created = config::ensure_device_id(*_core->cfg());
    _device_id = created.id;
    // fresh carries a whole settings record, which takes the place of the one just loaded.
    if (created.fresh)
        _core->set_cfg(std::make_shared<const config::Settings>(*created.fresh));
    _settings._announce_config_problems();
    // Until this call post() returns false and drops what it is given.
    _core->attach(&_context);
    _settings.on_closed = [this] { _key_notice.recheck(); };
    // The callback is stored inside the core, so it keeps a plain pointer: a shared one would make
    // the core own itself and never be freed. self is used only in the posted call, which Qt
    // discards if _context is destroyed first.
    _core->live_typing.on_live_typing_failed = [core = _core.get(), self = this](const QString &raw) {
        core->post([self, raw] { self->_handle_typing_failure(raw); });
    };
    _core->delivery.on_waiting_for_keys = [core = _core.get(), self = this](bool waiting) {
        core->post([self, waiting] { self->_show_key_release_wait(waiting); });
    };
}

SessionController::~SessionController()
{
    // The shortcut goes first, so no press starts a session during the teardown. detach() comes
    // last: from then on post() refuses new calls, and those still queued vanish with _context.
    _shortcut._stop_shortcut();
    _stop_any_active_work();
    _watch.reset();
    _core->detach();
}

// With watch_config false neither the watch nor the shortcut is set up; the warm-up and the
// waiting dictation are handled either way.
void SessionController::start_background_work(bool watch_config)
{
    _warmup_startup();
    _batch.offer_waiting_dictation();
    if (watch_config) {
        _watch = std::make_unique<ConfigWatch>(_context, _core, [this] { _check_config_file(); });
        _watch->start();
        _shortcut._apply_shortcut();
    }
}

// Stale recordings, the device list, the runtime configuration and the key, so the first Start waits for none.
void SessionController::_warmup_startup()
{
    // The thread shares ownership of the core, so the ports outlast a controller destroyed
    // meanwhile. The sweep, the device list and the key have a try each, so that one failing does
    // not keep the next from running.
    _core->ports.start_thread([core = _core, self = this] {
        try {
            if (core->ports.sweep_stale_recordings)
                core->ports.sweep_stale_recordings();
        } catch (...) {
        }
        try {
            if (core->ports.list_input_devices)
                core->ports.list_input_devices();
        } catch (...) {
        }
        core->tuning._load_runtime_config(true);
        try {
            core->speech_key._get_runtime_api_key();
        } catch (const SpeechKeyError &missing) {
            // Said at once, so the user is not first told at Start.
            core->post([self, message = QString::fromStdString(missing.what())] { self->_key_notice.show(message); });
        } catch (...) {
        }
    });
}

// The action is both what the button shows and what run_action_handler acts on, so change it
// through here to keep the two in step.
void SessionController::_set_action(ActionState state)
{
    _state.action = state;
    _view.show_action(state);
}

void SessionController::run_action_handler()
{
    // Start, checking and stop_recording share one handler, which works out from the flags what
    // the click means. While preparing or stopping, a click on this button does nothing.
    switch (_state.action) {
    case ActionState::start:
    case ActionState::checking:
    case ActionState::stop_recording:
        _on_action_click();
        break;
    case ActionState::cancel_target:
        _cancel_target_selection();
        break;
    case ActionState::copy_raw:
        _copy_raw_transcript();
        break;
    case ActionState::retry:
        _begin_retry(false);
        break;
    case ActionState::cancel_stop:
        _batch._cancel_batch_stop();
        break;
    case ActionState::preparing:
    case ActionState::stopping:
        break;
    }
}

// A stop already running is not asked for again: the last branch returns true for it and false
// when idle.
bool SessionController::stop_dictation()
{
    if (is_recording())
        _stop_recording();
    else if (api_check_in_flight())
        // Let go before recording began, as with the shortcut held to talk: the session ends instead of starting.
        _cancel_api_check();
    else if (waiting_click())
        _cancel_target_selection();
    else
        return stopping();
    return true;
}

bool SessionController::cancel_dictation()
{
    if (api_check_in_flight()) {
        _cancel_api_check();
    } else if (waiting_click()) {
        // Has to be tested before the general branch below, which would tear the session down
        // instead of cancelling the stop.
        _cancel_target_selection();
    } else if (stopping() && _state.action == ActionState::cancel_stop) {
        _batch._cancel_batch_stop();
    } else if (stopping() && _is_live_mode()) {
        // A Live stop only drains the last words into the target; they are on their way already.
    } else if (is_recording() || stopping()) {
        // Nothing recorded reaches the target: the recorder is dropped unwritten, the stream let go.
        if (_state._session_live)
            _live.cancel();
        // The teardown leaves the session flags to _reset_to_ready, so both calls are needed, in
        // this order.
        _stop_any_active_work();
        _reset_to_ready();
    } else {
        return false;
    }
    return true;
}

void SessionController::_on_action_click()
{
    _view._register_widget_interaction();
    if (_state._is_recording) {
        _stop_recording();
        return;
    }
    if (_state._waiting_click) {
        _cancel_target_selection();
        return;
    }
    if (_state._api_check_in_flight) {
        _cancel_api_check();
        return;
    }
    if (_state.action == ActionState::cancel_stop) {
        _batch._cancel_batch_stop();
        return;
    }
    // The minimised button reaches here in every state: a new session must not start over one still finishing.
    if (_state._stopping || _state._live_stop_pending)
        return;
    // Makes _begin_target_selection ask for a click, where a shortcut session would take the
    // focused window.
    _state._started_by_shortcut = false;
    _ask_for_target_click();
}

// _retrying must be set before _ask_for_target_click, which otherwise drops the kept dictation as
// it does for a plain Start.
void SessionController::_begin_retry(bool by_shortcut)
{
    if (!_state._retry)
        return;
    _view._register_widget_interaction();
    _state._started_by_shortcut = by_shortcut;
    _state._retrying = true;
    _ask_for_target_click();
}

// True says that the look-up was begun, not that a retry has started.
bool SessionController::retry_row(qint64 id)
{
    if (dictation_under_way() || stopping())
        return false;
    _batch.find_kept(id, [this](const KeptDictation &kept) {
        // Tested again because a dictation may have begun between the request and the answer.
        if (dictation_under_way() || stopping())
            return;
        offer_retry(kept);
        _begin_retry(false);
    });
    return true;
}

// The recording is remembered even when the button is busy with something else; _reset_to_ready
// then shows Retry once the current session ends. Without an audio file on disk no offer is made.
void SessionController::offer_retry(const KeptDictation &kept)
{
    if (kept.audio_path.isEmpty() || !QFileInfo(kept.audio_path).isFile())
        return;
    _state._retry = kept;
    if (_state.action == ActionState::start)
        _set_action(ActionState::retry);
}

void SessionController::_ask_for_target_click()
{
    // A new dictation gives up the Retry offer; a retry keeps it, since _on_target_selected still
    // needs the recording.
    if (!_state._retrying)
        _state._retry.reset();
    _core->reload_cfg();
    // Set before the pre-flight, so that the events it leads to carry the new session's id.
    _core->set_session(_core->ports.new_session_id());
    // _handle_typing_failure appends to this text, so words left from the last session would end
    // up in the new one's clipboard copy.
    _state._last_raw_transcript.clear();
    _state._typing_failed_pending = false;
    _state._api_check_in_flight = true;
    // A click while checking cancels the check.
    _set_action(ActionState::checking);
    _check_api_and_prepare_target();
}

void SessionController::_check_api_and_prepare_target()
{
    _preflight.run([this](const Preflight::Outcome &outcome) {
        // A cancelled check has had this flag cleared by _reset_to_ready, so its late answer ends
        // here.
        if (!_state._api_check_in_flight)
            return;
        _key_notice.set_missing(outcome.key_missing);
        if (outcome.failure.isEmpty()) {
            _begin_target_selection();
            return;
        }
        _on_api_check_failed(outcome.failure);
        // Without a key no dictation can start: Start leads to where one is entered.
        if (outcome.key_missing)
            _settings._open_settings({ SPEECH_KEY_OPTION });
    });
}

void SessionController::_cancel_api_check()
{
    _preflight.cancel();
    _reset_to_ready();
}

void SessionController::_on_api_check_failed(const QString &message)
{
    _state._api_check_in_flight = false;
    _state._waiting_click = false;
    _view.set_window_opacity(1.0);
    _target_click.stop();
    // Forgotten so that the next attempt does not go on with the key held during the failed check.
    _core->speech_key.forget_runtime_api_key();
    _core->_log_reliability_event(QStringLiteral("api_check_failed"), std::nullopt,
                                  _core->ports.normalize_error_code(message), message);
    _view.show_snack_bar(message);
    _reset_to_ready();
}

void SessionController::_begin_target_selection()
{
    _state._api_check_in_flight = false;
    _core->_log_reliability_event(QStringLiteral("api_check_ok"));
    // Set even when no click will be waited for: _on_target_selected returns at once without it,
    // and the two shortcuts below call it directly.
    _state._waiting_click = true;
    if (_state._started_by_shortcut) {
        _on_target_selected();
        return;
    }
    if (_core->ports.target_is_focused_window && _core->ports.target_is_focused_window()) {
        _on_target_selected();
        _view.show_snack_bar(FOCUSED_WINDOW_TARGET);
        return;
    }
    _view._set_status(QStringLiteral("Click a target"), QStringLiteral("MUTED"));
    _set_action(ActionState::cancel_target);
    // The window is dimmed only for the wait. Selecting, cancelling and a failed listen each put
    // it back to 1.0, and a new way out must do so too.
    _view.set_window_opacity(0.85);
    _view.refresh_page();
    _listen_for_target_click();
}

void SessionController::_listen_for_target_click()
{
    // The first callback is for the click, the second for the wait running out. Both test
    // _waiting_click, as the selection may have ended before they run.
    const bool listening = _target_click.listen(
        [this] {
            if (_state._waiting_click)
                _on_target_selected();
        },
        [this] {
            if (!_state._waiting_click)
                return;
            _cancel_target_selection();
            _view.show_snack_bar(TARGET_WAIT_ENDED);
        });
    // Without a listener no click could ever arrive, so the session ends here instead of waiting.
    if (!listening) {
        _view.set_window_opacity(1.0);
        _state._waiting_click = false;
        _reset_to_ready();
    }
}

void SessionController::_cancel_target_selection()
{
    // Cleared here because _reset_to_ready leaves this flag alone; a late click or timeout then
    // finds nothing to do.
    _state._waiting_click = false;
    _view.set_window_opacity(1.0);
    _target_click.stop();
    _reset_to_ready();
}

void SessionController::_on_target_selected()
{
    if (!_state._waiting_click)
        return;
    _state._waiting_click = false;
    _view.set_window_opacity(1.0);
    _target_click.stop();
    _view._set_status(QStringLiteral("Target selected"), QStringLiteral("SUCCESS"));
    _core->_log_reliability_event(QStringLiteral("target_selected"));
    // The exchange clears _retrying whatever follows, so the flag does not leak into the next
    // session. A retry bypasses _start_recording and therefore reloads the settings and chooses
    // its target here.
    if (std::exchange(_state._retrying, false) && _state._retry) {
        _core->reload_cfg();
        _state.target = choose_dictation_target(*_core);
        _batch.retry(*_state._retry);
    } else {
        _start_recording();
    }
}

void SessionController::_start_recording()
{
    if (_state._is_recording || _state._stopping)
        return;
    // The runtime tuning is the record the pre-flight left; nothing here waits on the network.
    _core->reload_cfg();
    // The target's application is named once, here, and its rule holds for the whole dictation.
    _state.target = choose_dictation_target(*_core);
    _state._stopping = false;
    _view._set_aux_chip(QString(), false);
    _set_action(ActionState::preparing);
    if (_core->ports.recording_starting)
        _core->ports.recording_starting(*_core->cfg());
    // Fixed for the whole session: _stop_recording goes by this value, so a settings change while
    // recording cannot send the stop to the wrong part.
    _state._session_live = _is_live_mode();
    // The configured mode is Live but dictation_mode settled on another, so the user is told why
    // Batch runs.
    if (!_state._session_live && _core->cfg()->mode == config::Mode::live)
        _view.show_snack_bar(LIVE_NEEDS_VENDOR_MESSAGE);
    if (_state._session_live)
        _live._start_live_mode();
    else
        _batch._start_batch_mode();
}

void SessionController::_stop_recording()
{
    if (_state._stopping)
        return;
    // Set before anything else, so a second stop request returns at the guard above.
    _state._stopping = true;
    _core->_log_reliability_event(QStringLiteral("recording_stopping"));
    _set_action(ActionState::stopping);
    _view._set_status(QStringLiteral("Stopping..."), QStringLiteral("MUTED"));
    if (_state._session_live)
        _live._stop_realtime();
    else
        _batch._stop_batch();
    // After the capture was told to close, so that the stop cue and the music coming back come after it.
    _recording_ended();
}

void SessionController::_on_transcription_error(const QString &error_text)
{
    _state._stopping = false;
    _core->_log_reliability_event(QStringLiteral("transcription_error"), std::nullopt,
                                  _core->ports.normalize_error_code(error_text), error_text);
    _view.show_snack_bar(error_text);
    _reset_to_ready();
}

// The key is dropped first, so a new Start does not reuse the refused one.
void SessionController::_on_refused_key()
{
    _core->speech_key.forget_runtime_api_key();
    _on_transcription_error(REFUSED_KEY_MESSAGE);
}

// One session can call the port several times, on stop and again in _reset_to_ready, so it has to
// bear repeated calls.
void SessionController::_recording_ended()
{
    if (_core->ports.recording_ended)
        _core->ports.recording_ended();
}

// Common end of a session. It does not clear _waiting_click, which whoever leaves the target
// selection must do, and it keeps _retry.
void SessionController::_reset_to_ready()
{
    _recording_ended();
    _core->delivery.keys_held_to_talk = false;
    _batch.drop_cancel_offer();
    _state._stopping = false;
    _state._api_check_in_flight = false;
    _state._is_recording = false;
    _core->live_typing.clear_live_buffer();
    _view._set_aux_chip(QString(), false);
    _key_notice.show_idle_status();
    _state._retrying = false;
    // A retry cancelled before its target was chosen still has its recording in _retry, so the
    // button offers Retry again, not Start.
    _set_action(_state._retry ? ActionState::retry : ActionState::start);
}

void SessionController::_handle_typing_failure(const QString &raw)
{
    // Every text of the session that did not reach the target adds up, so a later failure never overwrites an
    // earlier one on the clipboard.
    if (_state._last_raw_transcript.isEmpty()) {
        // Only the first text loses its leading spaces; later ones keep theirs as word breaks. "
        // Hello" followed by " world" gives "Hello world".
        qsizetype start = 0;
        while (start < raw.size() && raw.at(start).isSpace())
            ++start;
        _state._last_raw_transcript = raw.mid(start);
    } else {
        _state._last_raw_transcript += raw;
    }
    _state._typing_failed_pending = true;
    _core->_log_reliability_event(QStringLiteral("typing_failed"), std::nullopt, QStringLiteral("typing_failed"));
    const bool copied = _core->ports.copy_to_clipboard(_state._last_raw_transcript);
    _view._set_aux_chip(QStringLiteral("Typing delayed"), true);
    _view.show_snack_bar(copied ? QStringLiteral("Typing failed. Raw transcript copied.")
                                : QStringLiteral("Typing failed, and the raw transcript could not be copied."));
    // During a recording or a target wait the button must keep its stop or cancel; offer_copy_raw
    // can bring the copy action up afterwards.
    if (!_state._is_recording && !_state._waiting_click)
        _set_action(ActionState::copy_raw);
}

void SessionController::offer_copy_raw()
{
    if (!_state._typing_failed_pending || _state._last_raw_transcript.isEmpty())
        return;
    _view._set_aux_chip(QStringLiteral("Typing delayed"), true);
    _set_action(ActionState::copy_raw);
}

// The text itself stays readable after the copy, until the next session clears it.
void SessionController::_copy_raw_transcript()
{
    if (_state._last_raw_transcript.isEmpty())
        return;
    _core->ports.copy_to_clipboard(_state._last_raw_transcript);
    _state._typing_failed_pending = false;
    _view._set_aux_chip(QString(), false);
    _reset_to_ready();
}

// Asks for the mode that results from the settings, which can differ from the configured
// cfg()->mode.
bool SessionController::_is_live_mode() const
{
    return config::dictation_mode(*_core->cfg()) == config::Mode::live;
}

void SessionController::_stop_any_active_work()
{
    _view.stop_wave_animation();
    _view._cancel_auto_minimize_timer();
    _target_click.stop();
    _live.abandon();
    _batch.abandon();
    _recording_ended();
}

// When the wait ends, the status is rebuilt from the flags: "Listening" for Live, "Recording" for
// Batch, "Stopping..." during a stop. In other states it is left as it is.
void SessionController::_show_key_release_wait(bool waiting)
{
    if (waiting)
        _view._set_status(QStringLiteral("Release the keys to type"), QStringLiteral("MUTED"));
    else if (_state._is_recording)
        _view._set_status(_state._session_live ? QStringLiteral("Listening") : QStringLiteral("Recording"),
                          _state._session_live ? QStringLiteral("SUCCESS") : QStringLiteral("TEXT"));
    else if (_state._stopping)
        _view._set_status(QStringLiteral("Stopping..."), QStringLiteral("MUTED"));
}

void SessionController::_on_shortcut(bool pressed)
{
    const bool hold = _core->cfg()->hotkey_mode == config::HotkeyMode::hold;
    if (!pressed) {
        _core->delivery.keys_held_to_talk = false;
        // A release matters only in hold mode and for a session the shortcut began. A retry is
        // exempt, as it plays no part in holding to talk.
        if (!hold || !_state._started_by_shortcut || _state._retrying)
            return;
        // Let go before recording began: the session ends instead of starting.
        if (_state._is_recording)
            _stop_recording();
        else if (_state._api_check_in_flight)
            _cancel_api_check();
        return;
    }
    // A press stops a recording however it was started, by the button too.
    if (_state._is_recording) {
        _stop_recording();
        return;
    }
    // While the button offers to give up a Batch stop, the shortcut does what the button shows.
    if (_state.action == ActionState::cancel_stop) {
        _batch._cancel_batch_stop();
        return;
    }
    if (_state._waiting_click || _state._api_check_in_flight || _state._stopping || _state._live_stop_pending)
        return;
    if (_state.action == ActionState::retry) {
        _begin_retry(true);
        return;
    }
    _view._register_widget_interaction();
    _state._started_by_shortcut = true;
    // True in hold mode only, and set before the session opens; the release or _reset_to_ready
    // clears it.
    _core->delivery.keys_held_to_talk = hold;
    _ask_for_target_click();
}

} // namespace murmex::widget
