#pragma once

#include "core/settings.h"
#include "widget/session_ports.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QFileSystemWatcher;

namespace murmex::widget
{

// The window side of a session: the action button, status line, chip, snack bar and window properties.
// Everything here is called on the UI thread.
class SessionView
{
public:
    virtual ~SessionView() = default;
    // Label and palette entry names ("ACCENT", "CARD_SOFT", ...) of the full-size action button.
    virtual void _set_action(const QString &label, const QString &fill, const QString &border,
                             const QString &text_colour)
        = 0;
    virtual void _set_status(const QString &text, const QString &colour) = 0;
    virtual void _set_aux_chip(const QString &text, bool shown) = 0;
    virtual void show_snack_bar(const QString &text) = 0;
    virtual void set_window_opacity(double opacity) = 0;
    // Left, top, width and height of the widget window on the screen in device pixels, the pointer listener's
    // coordinates; an empty rectangle when unknown.
    virtual QRect window_rect() = 0;
    virtual void refresh_page() = 0;
    virtual void _register_widget_interaction() = 0;
    virtual void _cancel_auto_minimize_timer() = 0;
    virtual void stop_wave_animation() = 0;
    // Settings link.
    virtual bool _apply_theme_globals(config::Theme theme) = 0;
    virtual void _apply_theme_to_controls() = 0;
    virtual QString theme_name() = 0;
    virtual void _set_mode_badge(config::Mode mode) = 0;
    virtual void set_always_on_top(bool on_top) = 0;
    virtual bool _auto_minimize_enabled(bool auto_minimize) = 0;
    virtual void _schedule_auto_minimize_timer() = 0;
    virtual bool is_minimized() = 0;
    virtual void _set_minimized(bool minimized) = 0;
};

// One Batch stop's worker as the window sees it: the recording it wrote, whether the window asked it to give
// up, and whether it has ended. Closing waits a short while for it, so the keyboard is given back and the
// recording removed before the process ends.
class BatchWork
{
public:
    std::atomic<bool> cancelled { false };
    // Set with `cancelled` when the user gave up on the stop: the recording stays for a later attempt.
    std::atomic<bool> keep_recording { false };
    void set_wav(const QString &path);
    QString wav();
    void finish();
    // False when the worker was still busy when the time was up.
    bool wait(std::chrono::milliseconds limit);

private:
    std::mutex _lock;
    std::condition_variable _ended;
    bool _done = false;
    QString _wav;
};

// What the full-size action button does when clicked.
enum class ActionHandler { nothing, on_action_click, cancel_target_selection, copy_raw_transcript, cancel_batch_stop };

// Session state that background threads share with the UI thread and that may outlive the window: the
// settings record and runtime configuration in force, the speech key cache, the Live buffer and typing order.
class SessionCore : public std::enable_shared_from_this<SessionCore>
{
public:
    explicit SessionCore(SessionPorts ports);

    const SessionPorts ports;

    std::shared_ptr<const config::Settings> cfg();
    void set_cfg(std::shared_ptr<const config::Settings> settings);

    // Runtime tuning and the event hook. _load_runtime_config blocks while it fetches: worker threads only.
    RuntimeTuningPtr _load_runtime_config(bool force = false);
    // Starts a fetch on a worker thread when the held record is due for one and none is running; never blocks.
    void begin_runtime_refresh();
    // Waits until no fetch runs or the time is up; returns the record held then.
    RuntimeTuningPtr await_runtime_refresh(std::chrono::steady_clock::time_point until);
    RuntimeTuningPtr held_runtime_config();
    void drop_runtime_config();
    bool _current_feature_flag(const std::string &name, bool fallback);
    int _effective_live_retry_limit();
    bool _silence_trim_enabled();
    void _log_reliability_event(const QString &event_type, std::optional<long long> latency_ms = std::nullopt,
                                const QString &error_code = {}, const QString &detail = {});
    void set_session(const QString &session_id);
    void set_active_source(const QString &source);
    QString session_id();
    QString active_source();

    // The speech key, reused for 120 s; the provider runs outside the lock.
    QString _get_runtime_api_key();
    QString runtime_api_key();
    void forget_runtime_api_key();
    // The next pre-flight obtains the key afresh; the running session keeps the one it has.
    void expire_runtime_api_key();

    // Delivers a Batch transcript or a Live chunk the way the settings ask: keystrokes at the chosen pace or one
    // paste. False when it did not reach the target; a cancel stops typed text quietly between pieces.
    bool deliver_text(const QString &text, bool live, const std::atomic<bool> *cancelled = nullptr);
    static double typing_interval(config::TypingMode mode, bool live);
    // Text that can wait goes out once the user has let go of Ctrl, Shift and the like, or after a few seconds:
    // a held Stop or the shortcut's own keys would turn every letter into a shortcut in the target. Live text
    // while the hold-to-talk keys are down cannot wait; the keyboard layer lets the modifiers go for it instead.
    void await_released_modifiers(const std::atomic<bool> *cancelled = nullptr);
    std::atomic<bool> keys_held_to_talk { false };
    // Told on a worker thread when text begins and ends waiting for the keys; set by the controller.
    std::function<void(bool waiting)> on_waiting_for_keys;

    Processed _process_transcript(const QString &raw);
    void _execute_voice_actions(const QStringList &actions);

    // Live buffer: appended on the UI thread, taken whole by a flush together with the chunk's place in the
    // typing order and whether the chunk begins a word. The service marks a word's start with white space at the
    // front of a piece; the first piece of a stream begins a word too.
    void append_live_piece(const QString &piece, bool starts_stream = false);
    bool take_live_chunk(QString &raw, unsigned long long &turn, bool &starts_word);
    void clear_live_buffer();
    // Runs one processed chunk's voice actions and types its text on its own thread, once every chunk flushed
    // before it is done; a typing thread waiting on a plain mutex could overtake an earlier chunk.
    void type_live_chunk(unsigned long long turn, const QString &raw, const Processed &processed, bool starts_word);
    QString _prepare_live_chunk_for_typing(const QString &text, bool starts_word = true);
    static QString spaced_chunk(const QString &last_typed_char, const QString &text, bool starts_word);
    QString last_live_typed_char();
    // Forgets the last typed character once the chunks already flushed are typed.
    void reset_last_live_typed_char();

    // Dictations in a row into one window: the window the last delivered text went to and its last character,
    // kept for the life of the process. Only text known to have arrived counts; anything uncertain forgets it.
    static QString joined_to_previous(const QString &last_char, const QString &text);
    // Delivers a Batch transcript, one space first when it follows the last dictation into the same window.
    bool deliver_next_dictation(const QString &text, const std::atomic<bool> *cancelled);
    void note_dictation(std::optional<unsigned long long> window, const QString &delivered);
    void forget_last_dictation();
    std::optional<unsigned long long> focused_window();

    // Hands work to the UI thread; false once the window is gone.
    bool post(std::function<void()> call);
    void attach(QObject *context);
    void detach();

    // Settings link.
    std::atomic<bool> _settings_opening { false };
    std::atomic<bool> settings_running { false };
    // Reads config.json for the held record, stamp first; a file that does not parse keeps the settings in force.
    // False when the file was not taken.
    bool reload_cfg();
    // What the last reload found wrong in config.json, and that as one sentence for the user (empty when nothing).
    config::Report config_report();
    QString config_notice();
    // Whether config.json (at this path) now differs from what the held record was read from; safe from any thread.
    bool config_changed_on_disk(const QString &path);

    // The typing-failure hand-off of Live chunks; set by the controller.
    std::function<void(const QString &raw)> on_live_typing_failed;

private:
    std::mutex mutex;
    std::shared_ptr<const config::Settings> _cfg;
    config::Report _config_report;
    QString _config_notice;
    std::mutex _stamp_lock;
    config::FileStamp _config_stamp;
    bool claim_runtime_fetch(bool force);
    void fetch_runtime_config();

    RuntimeTuningPtr _runtime_config;
    double _runtime_config_last_fetch = 0.0;
    const double _runtime_config_ttl_sec = 300.0;
    // After a failed fetch no other is tried before this time, so an unreachable service costs nothing per Start.
    double _runtime_config_retry_at = 0.0;
    const double _runtime_config_backoff_sec = 60.0;
    bool _runtime_fetch_running = false;
    std::condition_variable _runtime_fetch_done;
    QString _session_id;
    QString _active_source;

    std::mutex _api_lock;
    QString _runtime_api_key;
    double _api_last_check_at = 0.0;
    const double _api_cache_ttl_sec = 120.0;

    std::mutex _buffer_lock;
    QStringList _live_text_buffer;
    bool _chunk_starts_word = false;

    unsigned long long _next_turn = 0;

    std::mutex _live_type_lock;
    std::condition_variable _typing_turn;
    unsigned long long _current_turn = 0;
    QString _last_live_typed_char;

    std::mutex _dictation_lock;
    std::optional<unsigned long long> _last_dictation_window;
    QString _last_dictation_char;

    std::mutex _post_lock;
    QObject *_context = nullptr;
};

// The widget's dictation session: Start, the target click, recording in Batch or Live, Stop, typing, recovery
// and the return to Ready; the runtime tuning, the settings link and the configuration watch.
class SessionController
{
public:
    SessionController(SessionView &view, SessionPorts ports);
    virtual ~SessionController();
    SessionController(const SessionController &) = delete;
    SessionController &operator=(const SessionController &) = delete;

    // Construction's last steps: the warm-up thread, then the configuration watcher.
    void start_background_work(bool watch_config = true);

    // Buttons.
    void _on_action_click();
    void run_action_handler();
    void _open_settings();
    ActionHandler action_handler() const { return _action_handler; }

    // Session.
    void _ask_for_target_click();
    void _check_api_and_prepare_target();
    QString _get_runtime_api_key() { return _core->_get_runtime_api_key(); }
    void _begin_target_selection();
    void _on_api_check_failed(const QString &message);
    // Cancel while the pre-flight runs: back to Ready, and the check's outcome is ignored when it arrives.
    void _cancel_api_check();
    void _listen_for_target_click();
    void _cancel_target_selection();
    void _on_target_press(int x, int y);
    void _on_target_selected();
    void _stop_target_listener();
    void _start_recording();
    void _stop_recording();
    void _on_transcription_error(const QString &error_text);
    // The speech service turned the key down (HTTP 401 or 403): neither a retry nor another source can help.
    static bool _is_refused_key(const QString &error_text);
    static inline const QString REFUSED_KEY_MESSAGE
        = QStringLiteral("The speech service refused the API key. Enter a valid key in Settings > System > Runtime.");
    // Forgets the key and ends the session with REFUSED_KEY_MESSAGE.
    void _on_refused_key();
    void _reset_to_ready();
    Processed _process_transcript(const QString &raw) { return _core->_process_transcript(raw); }
    void _execute_voice_actions(const QStringList &actions) { _core->_execute_voice_actions(actions); }
    void _handle_typing_failure(const QString &raw);
    // The status while text waits for the user to let go of held keys, and the one before once it goes out.
    void _show_key_release_wait(bool waiting);
    void _copy_raw_transcript();
    bool _is_live_mode() const;
    void _warmup_startup();
    void _stop_any_active_work();

    // Live.
    void _start_live_mode();
    void _start_live_stream_with_current_source();
    void _on_live_stream_error(const QString &error_text, LiveErrorKind kind = LiveErrorKind::connection);
    static QString _normalize_live_status(const QString &text);
    // `starts_stream`: the piece is the first of its stream.
    void _type_live_delta(const QString &piece, bool starts_stream = false);
    void _flush_live_buffer() { flush_live_buffer(_core); }
    QString _prepare_live_chunk_for_typing(const QString &text, bool starts_word = true)
    {
        return _core->_prepare_live_chunk_for_typing(text, starts_word);
    }
    void _stop_realtime();
    void _finalize_stop();
    // `stream` is the serial number of the stream that ended.
    void _on_realtime_done(unsigned long long stream, LiveEnd end = LiveEnd::complete);
    static inline const QString LAST_WORDS_MISSING
        = QStringLiteral("The last words did not arrive from the speech service.");

    // Batch.
    void _start_batch_mode();
    void _stop_batch();
    void _on_transcription_done(const QString &text);
    static QString _selected_batch_model(const config::Settings &cfg);
    static QString vocabulary_hint(const config::Settings &cfg);
    // The personal dictionary's text terms, in order.
    static QStringList dictionary_terms(const config::Settings &cfg);

    // Runtime tuning.
    RuntimeTuningPtr _load_runtime_config(bool force = false) { return _core->_load_runtime_config(force); }
    bool _current_feature_flag(const std::string &name, bool fallback)
    {
        return _core->_current_feature_flag(name, fallback);
    }
    int _effective_live_retry_limit() { return _core->_effective_live_retry_limit(); }
    bool _silence_trim_enabled() { return _core->_silence_trim_enabled(); }
    void _log_reliability_event(const QString &event_type, std::optional<long long> latency_ms = std::nullopt,
                                const QString &error_code = {}, const QString &detail = {})
    {
        _core->_log_reliability_event(event_type, latency_ms, error_code, detail);
    }

    // Settings link and configuration watch.
    void _show_settings_error(const QString &message);
    void _sync_settings_from_disk();
    // Tells the user once what is wrong in config.json; a changed complaint is told again.
    void _announce_config_problems();
    // A look at the file after a change notification or a poll: reloads when what is on disk changed.
    void _check_config_file();

    // Global shortcut: registered from the settings, again whenever the combination changes. A session it starts
    // types into the window that has the keyboard focus, with no target click.
    void _apply_shortcut();
    void _on_shortcut(bool pressed);
    void _stop_shortcut();

    // Read-only views for the window and tests.
    config::Settings cfg() const { return *_core->cfg(); }
    QString session_id() const { return _core->session_id(); }
    QString active_source() const { return _core->active_source(); }
    bool waiting_click() const { return _waiting_click; }
    bool is_recording() const { return _is_recording; }
    bool stopping() const { return _stopping; }
    bool api_check_in_flight() const { return _api_check_in_flight; }
    bool typing_failed_pending() const { return _typing_failed_pending; }
    QString last_raw_transcript() const { return _last_raw_transcript; }
    int live_retry_count() const { return _live_retry_count; }
    QString device_id() const { return _device_id; }

private:
    static void flush_live_buffer(const std::shared_ptr<SessionCore> &core);
    void set_action(const QString &label, const QString &fill, const QString &border, const QString &text_colour,
                    ActionHandler handler);
    void offer_copy_raw();
    // A Batch stop that takes long: the button offers to give it up, and taking the offer returns to Ready.
    void offer_batch_cancel(const std::shared_ptr<BatchWork> &work);
    void _cancel_batch_stop();
    // The pending Live flush and stream restart.
    void _cancel_live_jobs();
    // A stream error that ends the session: what was recognised is delivered first and the stream is let go.
    void end_live_session_with_error(const QString &error_text);
    void watch_config_file();

    SessionView &_view;
    std::shared_ptr<SessionCore> _core;
    QObject _context;
    ActionHandler _action_handler = ActionHandler::on_action_click;

    std::shared_ptr<platform::PointerListener> _click_listener;
    bool _waiting_click = false;
    bool _is_recording = false;
    bool _stopping = false;
    bool _api_check_in_flight = false;
    // Serial number of the latest pre-flight; outcomes of earlier (cancelled) ones are stale.
    unsigned long long _preflight_serial = 0;
    std::shared_ptr<TimerHandle> _live_paste_job;
    QString _last_raw_transcript;
    bool _typing_failed_pending = false;
    QString _device_id;
    config::Report _announced_config_report;
    // The mode fixed at the recording start; the stop follows it.
    bool _session_live = false;

    std::shared_ptr<BatchRecorder> _recorder;
    std::shared_ptr<BatchWork> _batch_work;
    std::shared_ptr<TimerHandle> _batch_cancel_offer;

    std::shared_ptr<LiveStream> _rt_transcriber;
    QStringList _live_source_candidates;
    int _live_source_index = 0;
    int _live_retry_count = 0;
    std::shared_ptr<TimerHandle> _live_restart_job;
    // Serial number of the latest stream; notifications of earlier ones are stale.
    unsigned long long _live_stream_serial = 0;
    bool _live_stop_pending = false;

    QFileSystemWatcher *_config_watcher = nullptr;
    std::shared_ptr<std::atomic<bool>> _watch_stop;

    std::unique_ptr<platform::GlobalShortcut> _shortcut;
    std::thread _shortcut_thread;
    std::optional<QString> _shortcut_text;
    bool _started_by_shortcut = false;
};

} // namespace murmex::widget
