/*
 * Takes a dictation from the button press through the pre-flight and the choice of a target to
 * recording, and back to the ready state. The pre-flight reads the speech key and refreshes the
 * runtime tuning on worker threads; the target then comes from a click, the keyboard focus or the
 * shortcut. State shared with workers sits in SessionCore behind locks, and workers hold it by
 * shared pointer so that it can outlive the controller. Results return through post(), which
 * queues them for the thread of the controller's context object, and a serial number discards
 * pre-flight answers that come too late.
 */
#include "widget/session_controller.h"

#include "platform/desktop_conventions.h"
#include "widget/runtime_tuning.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <chrono>

namespace murmex::widget
{

namespace
{

const QString NO_MOUSE_HOOK
    = QStringLiteral("Click-to-type needs a global mouse hook, which is missing on this system (an X11 session "
                     "provides it).");
// A Wayland session lets no program see where another one's clicks land.
const QString FOCUSED_WINDOW_TARGET
    = QStringLiteral("Text goes to the window with the keyboard focus: stay in it, or click into the one you want.");

// The longest the pre-flight waits for the web service before target selection begins. The runtime tuning
// only adjusts a session, so past this the session goes on with the record held (or the local settings) and
// the fetch finishes on its worker for later sessions. A healthy service answers well within it.
constexpr std::chrono::milliseconds PREFLIGHT_SERVICE_WAIT { 1000 };

// How long closing waits for a Batch worker to reach a point where the keyboard is its own again (one typed
// piece) and its recording is removed.
constexpr std::chrono::milliseconds CLOSE_WAIT { 3000 };

} // namespace

SessionCore::SessionCore(SessionPorts ports_)
    : ports(std::move(ports_))
{
}

// Hands out a shared snapshot: set_cfg swaps the pointer and leaves the old record alone, so a
// worker can go on reading its copy without the lock. Take it once where several values must
// agree.
std::shared_ptr<const config::Settings> SessionCore::cfg()
{
    std::lock_guard lock(mutex);
    return _cfg;
}

void SessionCore::set_cfg(std::shared_ptr<const config::Settings> settings)
{
    std::lock_guard lock(mutex);
    _cfg = std::move(settings);
}

void SessionCore::set_session(const QString &session_id)
{
    std::lock_guard lock(mutex);
    _session_id = session_id;
}

void SessionCore::set_active_source(const QString &source)
{
    std::lock_guard lock(mutex);
    _active_source = source;
}

QString SessionCore::session_id()
{
    std::lock_guard lock(mutex);
    return _session_id;
}

QString SessionCore::active_source()
{
    std::lock_guard lock(mutex);
    return _active_source;
}

// Returns the cached key while it is non-empty and younger than its reuse time, and otherwise
// reads it again. An empty key is never served from the cache, so a key entered later is picked up
// by the next call.
QString SessionCore::_get_runtime_api_key()
{
    {
        std::lock_guard lock(_api_lock);
        if (!_runtime_api_key.isEmpty() && ports.wall_clock() - _api_last_check_at < _api_cache_ttl_sec)
            return _runtime_api_key;
    }
    // Read with the lock released, so a slow key source does not hold up the other key methods. If
    // it throws, the cached key and its time stay as they were.
    const QString key = ports.speech_key().trimmed();
    std::lock_guard lock(_api_lock);
    _runtime_api_key = key;
    _api_last_check_at = ports.wall_clock();
    return key;
}

QString SessionCore::runtime_api_key()
{
    std::lock_guard lock(_api_lock);
    return _runtime_api_key;
}

void SessionCore::forget_runtime_api_key()
{
    std::lock_guard lock(_api_lock);
    _runtime_api_key.clear();
}

// Keeps the key readable through runtime_api_key() but zeroes its check time, so that the next
// _get_runtime_api_key() sees it as too old and reads it again. forget_runtime_api_key() drops the
// key itself.
void SessionCore::expire_runtime_api_key()
{
    std::lock_guard lock(_api_lock);
    _api_last_check_at = 0.0;
}

Processed SessionCore::_process_transcript(const QString &raw)
{
    // One snapshot serves both the processing and the voice command permission, so a settings
    // change in between cannot mix two records.
    const auto record = cfg();
    return ports.process_transcript(raw, *record, voice_commands_allowed(*record, held_runtime_config().get()));
}

void SessionCore::_execute_voice_actions(const QStringList &actions)
{
    const QStringList undo { QString::fromStdString(platform::shortcut_modifier()), QStringLiteral("z") };
    // A modifier still held down by the user would combine with the undo shortcut and turn it into
    // another one, so the wait comes before the first key is sent.
    if (actions.contains(QLatin1String("undo_last")))
        await_released_modifiers();
    // Each occurrence sends its own undo: two "undo_last" entries undo twice. Other action names
    // are passed over.
    for (const QString &action : actions)
        if (action == QLatin1String("undo_last"))
            ports.send_shortcut(undo);
}

// Queues a call for the context's thread and returns false once detached. The lock is held through
// the queuing, so detach() cannot return between the null check and the use of the context.
bool SessionCore::post(std::function<void()> call)
{
    std::lock_guard lock(_post_lock);
    if (!_context)
        return false;
    return QMetaObject::invokeMethod(_context, std::move(call), Qt::QueuedConnection);
}

void SessionCore::attach(QObject *context)
{
    std::lock_guard lock(_post_lock);
    _context = context;
}

// After this returns no further call can be queued. Calls queued earlier are dropped by Qt when
// the context object is destroyed before they run.
void SessionCore::detach()
{
    std::lock_guard lock(_post_lock);
    _context = nullptr;
}

SessionController::SessionController(SessionView &view, SessionPorts ports)
    : _view(view)
    , _core(std::make_shared<SessionCore>(std::move(ports)))
{
    _core->reload_cfg();
    _core->set_active_source(config::name_of(_core->cfg()->source));
    const auto created = config::ensure_device_id(*_core->cfg());
    _device_id = created.id;
    // A fresh record comes back only when the settings had to change to hold a device id; it then
    // replaces the snapshot in force.
    if (created.fresh)
        _core->set_cfg(std::make_shared<const config::Settings>(*created.fresh));
    _announce_config_problems();
    _core->attach(&_context);
    // The callback is stored in the core itself, so it captures a plain pointer: a shared one
    // would form a cycle and the core would never be freed. The controller pointer is used only
    // inside the posted call, which is not queued after detach().
    _core->on_live_typing_failed = [core = _core.get(), self = this](const QString &raw) {
        core->post([self, raw] { self->_handle_typing_failure(raw); });
    };
    _core->on_waiting_for_keys = [core = _core.get(), self = this](bool waiting) {
        core->post([self, waiting] { self->_show_key_release_wait(waiting); });
    };
}

// Work is stopped first and the context detached last. Workers that still run keep the core alive,
// but their later posts are refused and do not reach the destroyed controller.
SessionController::~SessionController()
{
    _stop_shortcut();
    _stop_any_active_work();
    if (_watch_stop)
        *_watch_stop = true;
    _core->detach();
}

void SessionController::start_background_work(bool watch_config)
{
    // The thread captures the core and not the controller, so it may outlast the window. Separate
    // try blocks let a failed sweep or device listing leave the later steps to run, and the forced
    // load ignores both the record's age and the back-off.
    _core->ports.start_thread([core = _core] {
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
        core->_load_runtime_config(true);
        try {
            core->_get_runtime_api_key();
        } catch (...) {
        }
    });
    if (watch_config) {
        watch_config_file();
        _apply_shortcut();
    }
}

void SessionController::set_action(const QString &label, const QString &fill, const QString &border,
                                   const QString &text_colour, ActionHandler handler)
{
    _action_handler = handler;
    _view._set_action(label, fill, border, text_colour);
}

void SessionController::run_action_handler()
{
    switch (_action_handler) {
    case ActionHandler::on_action_click:
        _on_action_click();
        break;
    case ActionHandler::cancel_target_selection:
        _cancel_target_selection();
        break;
    case ActionHandler::copy_raw_transcript:
        _copy_raw_transcript();
        break;
    case ActionHandler::cancel_batch_stop:
        _cancel_batch_stop();
        break;
    case ActionHandler::nothing:
        break;
    }
}

// One button serves several states, so the order of the tests decides what a press means: stop a
// recording, give up target selection, cancel the pre-flight, cancel a Batch stop, and only then
// start a new session.
void SessionController::_on_action_click()
{
    _view._register_widget_interaction();
    if (_is_recording) {
        _stop_recording();
        return;
    }
    if (_waiting_click) {
        _cancel_target_selection();
        return;
    }
    if (_api_check_in_flight) {
        _cancel_api_check();
        return;
    }
    if (_action_handler == ActionHandler::cancel_batch_stop) {
        _cancel_batch_stop();
        return;
    }
    // The minimised button reaches here in every state: a new session must not start over one still finishing.
    if (_stopping || _live_stop_pending)
        return;
    _started_by_shortcut = false;
    _ask_for_target_click();
}

// Begins a session with a new id and clears the text left from the last one, so that a typing
// failure in this session does not append to old words.
void SessionController::_ask_for_target_click()
{
    _core->reload_cfg();
    _core->set_session(_core->ports.new_session_id());
    _last_raw_transcript.clear();
    _typing_failed_pending = false;
    _api_check_in_flight = true;
    // A click while checking cancels the check.
    set_action(QStringLiteral("Checking..."), QStringLiteral("CARD_SOFT"), QStringLiteral("BORDER"),
               QStringLiteral("MUTED"), ActionHandler::on_action_click);
    _check_api_and_prepare_target();
}

void SessionController::_check_api_and_prepare_target()
{
    // Each pre-flight carries its own number. If check 3 is cancelled, the counter moves to 4 and
    // the late answer of 3 no longer matches, even when a newer check is in flight.
    const unsigned long long check = ++_preflight_serial;
    _core->ports.start_thread([core = _core, self = this, check] {
        // The deadline is fixed before the key is read, so both share the bound: a key read of 400
        // ms leaves 600 ms for the service, and one of 1200 ms leaves no wait at all.
        const auto until = std::chrono::steady_clock::now() + PREFLIGHT_SERVICE_WAIT;
        // The web service is asked on a worker of its own while the key is read; the session never waits
        // for it beyond the pre-flight's bound.
        core->begin_runtime_refresh();
        QString failure;
        try {
            core->_get_runtime_api_key();
        } catch (const ServiceError &error) {
            failure = QString::fromStdString(error.what());
        } catch (const std::exception &error) {
            failure = QStringLiteral("Unable to initialize API: %1").arg(QString::fromStdString(error.what()));
        } catch (...) {
            failure = QStringLiteral("Unable to initialize API: unknown error");
        }
        // After a failed key read the session will not start, so waiting for the tuning would only
        // delay the message.
        if (failure.isEmpty())
            core->await_runtime_refresh(until);
        core->post([self, check, failure] {
            if (check != self->_preflight_serial || !self->_api_check_in_flight)
                return;
            if (failure.isEmpty())
                self->_begin_target_selection();
            else
                self->_on_api_check_failed(failure);
        });
    });
}

// The worker is not interrupted; moving the serial on is what makes its answer void.
void SessionController::_cancel_api_check()
{
    ++_preflight_serial;
    _reset_to_ready();
}

void SessionController::_on_api_check_failed(const QString &message)
{
    _api_check_in_flight = false;
    _waiting_click = false;
    _view.set_window_opacity(1.0);
    _stop_target_listener();
    // Dropping the key makes the next attempt read it anew instead of reusing a cached one.
    _core->forget_runtime_api_key();
    _log_reliability_event(QStringLiteral("api_check_failed"), std::nullopt, _core->ports.normalize_error_code(message),
                           message);
    _view.show_snack_bar(message);
    _reset_to_ready();
}

void SessionController::_begin_target_selection()
{
    _api_check_in_flight = false;
    _log_reliability_event(QStringLiteral("api_check_ok"));
    // Set before any of the three routes below, because _on_target_selected() does nothing unless
    // a target is awaited.
    _waiting_click = true;
    if (_started_by_shortcut) {
        _on_target_selected();
        return;
    }
    // Where clicks in other windows cannot be seen, the focused window becomes the target at once
    // and the user is told so.
    if (_core->ports.target_is_focused_window && _core->ports.target_is_focused_window()) {
        _on_target_selected();
        _view.show_snack_bar(FOCUSED_WINDOW_TARGET);
        return;
    }
    _view._set_status(QStringLiteral("Click a target"), QStringLiteral("MUTED"));
    set_action(QStringLiteral("Cancel"), QStringLiteral("CARD_SOFT"), QStringLiteral("DANGER"),
               QStringLiteral("DANGER"), ActionHandler::cancel_target_selection);
    _view.set_window_opacity(0.85);
    _view.refresh_page();
    _listen_for_target_click();
}

void SessionController::_listen_for_target_click()
{
    auto core = _core;
    std::shared_ptr<platform::PointerListener> listener;
    if (core->ports.create_pointer_listener) {
        // Only a press of button 1 counts. The callback posts its coordinates so that the session
        // flags and the view are touched on the context's thread.
        listener = core->ports.create_pointer_listener([core, self = this](int x, int y, int button, bool pressed) {
            if (!pressed || button != 1)
                return;
            core->post([self, x, y] { self->_on_target_press(x, y); });
        });
    }
    if (!listener) {
        _view.show_snack_bar(NO_MOUSE_HOOK);
        _view.set_window_opacity(1.0);
        _waiting_click = false;
        _reset_to_ready();
        return;
    }
    _click_listener = listener;
    // The thread holds its own reference, so the listener exists until run() returns even when
    // _stop_target_listener() has already let go of it.
    core->ports.start_thread([listener] { listener->run(); });
}

// Ignores presses on the widget itself, so its Cancel button can be clicked without becoming the
// target. The edges count as inside: with left 100 and width 320, x from 100 to 420 is ignored. An
// invalid rectangle is taken as 320 by 170 at the origin.
void SessionController::_on_target_press(int x, int y)
{
    const QRect rect = _view.window_rect();
    const int left = rect.isValid() ? rect.x() : 0;
    const int top = rect.isValid() ? rect.y() : 0;
    const int width = rect.isValid() ? rect.width() : 320;
    const int height = rect.isValid() ? rect.height() : 170;
    if (x >= left && x <= left + width && y >= top && y <= top + height)
        return;
    // A second press may already be queued when the first one ends the selection, or the selection
    // may have been cancelled meanwhile.
    if (!_waiting_click)
        return;
    _stop_target_listener();
    _on_target_selected();
}

void SessionController::_cancel_target_selection()
{
    _waiting_click = false;
    _view.set_window_opacity(1.0);
    _stop_target_listener();
    _reset_to_ready();
}

// Clearing the flag first makes this run once per selection. The listener is stopped before
// recording begins, so later clicks are no longer watched.
void SessionController::_on_target_selected()
{
    if (!_waiting_click)
        return;
    _waiting_click = false;
    _view.set_window_opacity(1.0);
    _stop_target_listener();
    _view._set_status(QStringLiteral("Target selected"), QStringLiteral("SUCCESS"));
    _log_reliability_event(QStringLiteral("target_selected"));
    _start_recording();
}

void SessionController::_stop_target_listener()
{
    if (!_click_listener)
        return;
    try {
        _click_listener->stop();
    } catch (...) {
    }
    _click_listener.reset();
}

void SessionController::_start_recording()
{
    if (_is_recording || _stopping)
        return;
    // The runtime tuning is the record the pre-flight left; nothing here waits on the network.
    _core->reload_cfg();
    _stopping = false;
    _view._set_aux_chip(QString(), false);
    set_action(QStringLiteral("Preparing..."), QStringLiteral("CARD_SOFT"), QStringLiteral("BORDER"),
               QStringLiteral("MUTED"), ActionHandler::nothing);
    // The mode is fixed here for the whole session. _stop_recording() goes by this value, so
    // switching the setting while recording cannot send a Live session down the Batch path.
    _session_live = _is_live_mode();
    if (_session_live)
        _start_live_mode();
    else
        _start_batch_mode();
}

// Setting the flag at the start turns a repeated stop into a no-op and blocks a new recording
// until the flag is cleared, as _reset_to_ready() does.
void SessionController::_stop_recording()
{
    if (_stopping)
        return;
    _stopping = true;
    _log_reliability_event(QStringLiteral("recording_stopping"));
    set_action(QStringLiteral("Stopping..."), QStringLiteral("CARD_SOFT"), QStringLiteral("BORDER"),
               QStringLiteral("MUTED"), ActionHandler::nothing);
    _view._set_status(QStringLiteral("Stopping..."), QStringLiteral("MUTED"));
    if (_session_live)
        _stop_realtime();
    else
        _stop_batch();
}

void SessionController::_on_transcription_error(const QString &error_text)
{
    _stopping = false;
    _log_reliability_event(QStringLiteral("transcription_error"), std::nullopt,
                           _core->ports.normalize_error_code(error_text), error_text);
    _view.show_snack_bar(error_text);
    _reset_to_ready();
}

// Tells a refused key from other failures by the wording of the error: "API error [403]" and
// "(HTTP 401)" match, "API error [500]" does not. A change to those messages in the clients has to
// be followed here.
bool SessionController::_is_refused_key(const QString &error_text)
{
    // The Batch client says "API error [401]: ...", the Live handshake "... (HTTP 401)."
    static const QRegularExpression refused(QStringLiteral("API error \\[(401|403)\\]|\\(HTTP (401|403)\\)"));
    return refused.match(error_text).hasMatch();
}

// The cached key goes first, as it would otherwise be reused until its reuse time ran out and be
// refused again.
void SessionController::_on_refused_key()
{
    _core->forget_runtime_api_key();
    _on_transcription_error(REFUSED_KEY_MESSAGE);
}

// The common way back to the Start button after a cancel or an error. It leaves _waiting_click
// alone, so a caller that ends target selection clears that flag itself, and it keeps the failed
// transcript for offer_copy_raw().
void SessionController::_reset_to_ready()
{
    _core->keys_held_to_talk = false;
    // The member is emptied before the cancel, so a reset reached again from within it finds no
    // offer to cancel twice.
    if (auto offer = std::exchange(_batch_cancel_offer, nullptr))
        offer->cancel();
    _stopping = false;
    _api_check_in_flight = false;
    _is_recording = false;
    _core->clear_live_buffer();
    _view._set_aux_chip(QString(), false);
    _view._set_status(QStringLiteral("Ready"), QStringLiteral("MUTED"));
    set_action(QStringLiteral("Start"), QStringLiteral("ACCENT"), QStringLiteral("ACCENT"), QStringLiteral("TEXT"),
               ActionHandler::on_action_click);
}

void SessionController::_handle_typing_failure(const QString &raw)
{
    // Every text of the session that did not reach the target adds up, so a later failure never overwrites an
    // earlier one on the clipboard.
    if (_last_raw_transcript.isEmpty()) {
        // Only the first piece loses its leading white space; later ones keep theirs as the
        // separator. " hello" and then " world" give "hello world".
        qsizetype start = 0;
        while (start < raw.size() && raw.at(start).isSpace())
            ++start;
        _last_raw_transcript = raw.mid(start);
    } else {
        _last_raw_transcript += raw;
    }
    _typing_failed_pending = true;
    _log_reliability_event(QStringLiteral("typing_failed"), std::nullopt, QStringLiteral("typing_failed"));
    const bool copied = _core->ports.copy_to_clipboard(_last_raw_transcript);
    _view._set_aux_chip(QStringLiteral("Typing delayed"), true);
    _view.show_snack_bar(copied ? QStringLiteral("Typing failed. Raw transcript copied.")
                                : QStringLiteral("Typing failed, and the raw transcript could not be copied."));
    // During a recording or target selection the button keeps its stop or cancel role;
    // offer_copy_raw() can put the copy action up afterwards.
    if (!_is_recording && !_waiting_click)
        set_action(QStringLiteral("Copy raw"), QStringLiteral("CARD_SOFT"), QStringLiteral("ACCENT"),
                   QStringLiteral("TEXT"), ActionHandler::copy_raw_transcript);
}

// Restores the copy action while a failed text is pending. _reset_to_ready() hides the chip and
// puts Start back, so this has to come after it to stay visible.
void SessionController::offer_copy_raw()
{
    if (!_typing_failed_pending || _last_raw_transcript.isEmpty())
        return;
    _view._set_aux_chip(QStringLiteral("Typing delayed"), true);
    set_action(QStringLiteral("Copy raw"), QStringLiteral("CARD_SOFT"), QStringLiteral("ACCENT"),
               QStringLiteral("TEXT"), ActionHandler::copy_raw_transcript);
}

void SessionController::_copy_raw_transcript()
{
    if (_last_raw_transcript.isEmpty())
        return;
    _core->ports.copy_to_clipboard(_last_raw_transcript);
    _typing_failed_pending = false;
    _view._set_aux_chip(QString(), false);
    _reset_to_ready();
}

// Reads the settings in force now; for a session already running, _session_live is the value that
// holds.
bool SessionController::_is_live_mode() const
{
    return _core->cfg()->mode == config::Mode::live;
}

void SessionController::_warmup_startup()
{
    start_background_work(false);
}

// Ends whatever is active without delivering it. Each job is checked or taken out of its member
// first, so calling this with nothing running, or twice, does no harm. It can block for up to the
// closing bound while a Batch worker finishes.
void SessionController::_stop_any_active_work()
{
    _view.stop_wave_animation();
    _view._cancel_auto_minimize_timer();
    _stop_target_listener();
    if (_live_restart_job) {
        _live_restart_job->cancel();
        _live_restart_job.reset();
    }
    // The member is emptied before stop() runs, and an exception from stop() is swallowed so that
    // the recorder and the jobs below are still dealt with.
    if (auto stream = std::exchange(_rt_transcriber, nullptr)) {
        ++_live_stream_serial;
        try {
            stream->stop();
        } catch (...) {
        }
    }
    // Dropped without a stop, so no recording is written.
    _recorder.reset();
    // A recording being transcribed or typed: no more typing, and the file goes now if the worker cannot
    // finish within the bound.
    if (auto work = std::exchange(_batch_work, nullptr)) {
        // The flag is raised before the wait, so the worker can see it and end early. The file is
        // removed here only when the wait runs out and a path is known.
        work->cancelled = true;
        if (!work->wait(CLOSE_WAIT) && _core->ports.cleanup_temp && !work->wav().isEmpty())
            _core->ports.cleanup_temp(work->wav());
    }
    if (_live_paste_job) {
        _live_paste_job->cancel();
        _live_paste_job.reset();
    }
}

} // namespace murmex::widget
