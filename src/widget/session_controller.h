#pragma once

#include "core/settings.h"
#include "widget/batch_session.h"
#include "widget/config_watch.h"
#include "widget/live_session.h"
#include "widget/missing_key_notice.h"
#include "widget/preflight.h"
#include "widget/session_core.h"
#include "widget/session_host.h"
#include "widget/session_ports.h"
#include "widget/session_state.h"
#include "widget/session_view.h"
#include "widget/settings_link.h"
#include "widget/shortcut_binding.h"
#include "widget/target_click.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace murmex::widget
{

// The widget's dictation session: Start, the pre-flight, the target click, recording in Batch or Live, Stop and the
// return to Ready, typing failures and the global shortcut. The modes, the shortcut's registration, the settings
// link and the configuration watch are parts of their own.
class SessionController : private SessionHost
{
public:
    SessionController(SessionView &view, SessionPorts ports);
    ~SessionController() override;
    SessionController(const SessionController &) = delete;
    SessionController &operator=(const SessionController &) = delete;

    // Construction's last steps: the warm-up thread, then the configuration watcher and the shortcut.
    void start_background_work(bool watch_config = true);

    // Buttons: the full-size one does what its action offers; the minimised one always runs _on_action_click.
    void _on_action_click();
    void run_action_handler();
    void _open_settings() { _settings._open_settings(); }
    ActionState action_state() const { return _state.action; }

    // A press or release of the global shortcut. A session it starts types into the window that has the keyboard
    // focus, with no target click.
    void _on_shortcut(bool pressed);
    // A stop or cancel asked for from outside the window (the command line). False when nothing was under way.
    bool stop_dictation();
    bool cancel_dictation();
    // Retry of a history row's kept recording, asked for by the settings window. False while a dictation is under
    // way; the row is looked up first, so nothing happens for one without audio.
    bool retry_row(qint64 id);

    // Settings link and configuration watch.
    void _sync_settings_from_disk() { _settings._sync_settings_from_disk(); }
    void _check_config_file() { _settings._check_config_file(); }

    RuntimeTuningPtr _load_runtime_config(bool force = false) { return _core->tuning._load_runtime_config(force); }
    void _log_reliability_event(const QString &event_type, std::optional<long long> latency_ms = std::nullopt,
                                const QString &error_code = {}, const QString &detail = {})
    {
        _core->_log_reliability_event(event_type, latency_ms, error_code, detail);
    }

    // Closing: every listener, stream, recorder and worker goes; safe to run more than once.
    void _stop_any_active_work();

    // Shown when a Live dictation starts with a custom server, which takes Batch recordings only.
    static inline const QString LIVE_NEEDS_VENDOR_MESSAGE
        = QStringLiteral("Live needs the Mistral service; this dictation uses Batch.");
    static inline const QString REFUSED_KEY_MESSAGE
        = QStringLiteral("The speech service refused the API key. Enter a valid key in Settings > System > Runtime.");

    // Read-only views for the window and tests.
    config::Settings cfg() const { return *_core->cfg(); }
    QString session_id() const { return _core->session_id(); }
    QString active_source() const { return _core->active_source(); }
    bool waiting_click() const { return _state._waiting_click; }
    bool is_recording() const { return _state._is_recording; }
    bool stopping() const { return _state._stopping; }
    bool api_check_in_flight() const { return _state._api_check_in_flight; }
    // No speech key could be found: the widget says so, and Start opens the settings window at the key field.
    bool speech_key_missing() const { return _key_notice.missing(); }
    bool typing_failed_pending() const { return _state._typing_failed_pending; }
    QString last_raw_transcript() const { return _state._last_raw_transcript; }
    QString device_id() const { return _device_id; }
    // The pre-flight, the target selection or a recording is under way.
    bool dictation_under_way() const { return is_recording() || waiting_click() || api_check_in_flight(); }

private:
    void _warmup_startup();
    void _ask_for_target_click();
    void _check_api_and_prepare_target();
    void _begin_target_selection();
    void _on_api_check_failed(const QString &message);
    // Cancel while the pre-flight runs: back to Ready, and the check's outcome is ignored when it arrives.
    void _cancel_api_check();
    void _listen_for_target_click();
    void _cancel_target_selection();
    void _on_target_selected();
    void _start_recording();
    void _stop_recording();
    void _recording_ended();
    bool _is_live_mode() const;
    void _copy_raw_transcript();
    // The status while text waits for the user to let go of held keys, and the one before once it goes out.
    void _show_key_release_wait(bool waiting);

    // SessionHost.
    void _set_action(ActionState state) override;
    void _on_transcription_error(const QString &error_text) override;
    void _on_refused_key() override;
    void _reset_to_ready() override;
    void _handle_typing_failure(const QString &raw) override;
    void offer_copy_raw() override;
    void offer_retry(const KeptDictation &kept) override;
    // Retry: the pre-flight and the target as for Start, then the kept recording instead of a new one.
    void _begin_retry(bool by_shortcut);

    SessionView &_view;
    std::shared_ptr<SessionCore> _core;
    QObject _context;
    SessionState _state;
    QString _device_id;
    Preflight _preflight;
    TargetClick _target_click;
    MissingKeyNotice _key_notice;

    BatchSession _batch;
    LiveSession _live;
    ShortcutBinding _shortcut;
    SettingsLink _settings;
    std::unique_ptr<ConfigWatch> _watch;
};

} // namespace murmex::widget
