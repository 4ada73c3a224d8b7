#pragma once

#include "core/settings.h"
#include "history/history_store.h"
#include "platform/global_shortcut.h"
#include "platform/pointer_listener.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The session controller's reach into the rest of the program: audio, speech, text, keyboard, clipboard, the
// global mouse listener, the speech key, the web service, clocks and timers. The widget wires the real parts;
// tests of the controller hand in recording stand-ins.
namespace murmex::widget
{

// The runtime tuning values of the web service's runtime configuration that the widget reads.
struct RuntimeTuning {
    bool in_rollout = true;
    nlohmann::ordered_json feature_flags = nlohmann::ordered_json::object();
    long long live_retry_limit = 2;
    bool silence_trim_enabled = true;
    QString endpointing_mode = QStringLiteral("adaptive");
};
using RuntimeTuningPtr = std::shared_ptr<const RuntimeTuning>;

// A failure of the web service client: its text is shown as it stands.
class ServiceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A transcription failure that says nothing against the recording, such as one too long for the service: the
// recording stays in the temporary folder instead of being deleted.
class RecordingKeptError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Processed {
    QString text;
    QStringList actions;
};

// A Batch recording: start() throws when the source cannot be opened; stop() gives the WAV path or throws.
class BatchRecorder
{
public:
    virtual ~BatchRecorder() = default;
    virtual void start() = 0;
    virtual QString stop() = 0;
    // Writes each take to a new file in `folder` while it is captured; the kept file of the current take, or "".
    virtual void keep_to(const QString &folder) { (void)folder; }
    virtual QString kept_path() const { return {}; }
    // After stop(): the kept file could not take the whole take (a full disk), so the upload holds the rest from
    // memory and the kept file only the start.
    virtual bool held_in_memory() const { return false; }
    // The upload format the user chose; the recorder writes the one the service still takes.
    virtual void upload_as(config::UploadFormat format) { (void)format; }
};

// What a stream's error is about: the audio source (the device could not be opened, or its capture broke) or the
// connection, the socket and the speech service behind it. Only a source error is a reason to try another source.
enum class LiveErrorKind { connection, source };
// How a stream ended: `last_words_missing` when a stop waited for the text of the audio already sent and it never
// came, `complete` otherwise.
enum class LiveEnd { complete, last_words_missing };

// A reliability event that the speech layer leaves: a switch to an older model, dictionary entries left out, the
// language the service heard.
struct SpeechNotice {
    QString event_type;
    QString detail;
};

struct LiveCallbacks {
    std::function<void(const QString &)> on_delta;
    std::function<void(const QString &)> on_status;
    std::function<void(LiveEnd)> on_done;
    std::function<void(const QString &, LiveErrorKind)> on_error;
    std::function<void(const SpeechNotice &)> on_notice;
    // The language the service heard, before on_done and on the same thread.
    std::function<void(const QString &)> on_language;
};

// What a stream tells the service before its audio: the language setting ("" lets the service tell) and the
// personal dictionary.
struct LiveHints {
    QString language;
    QStringList vocabulary;
};

// A Batch transcript with what the service said about it.
struct Transcript {
    Transcript(QString text = {})
        : text(std::move(text))
    {
    }
    QString text;
    // The language the service heard; "" when it did not say or the setting named one.
    QString language;
    QList<SpeechNotice> notices;
};

// A Live session's audio, captured once for the session's whole length and kept on disk while its streams come and
// go: each new stream is sent what was said since the last text that arrived.
class LiveAudio
{
public:
    virtual ~LiveAudio() = default;
    // Captures "mic" or "system" from now on; a capture of that source that still runs goes on untouched.
    virtual void use_source(const QString &source) = 0;
    // Ends the capture and completes the kept file; later calls do nothing. It waits for the capture to end.
    virtual void finish() = 0;
    // The kept file; empty when none could be written.
    virtual QString path() const = 0;
    virtual qint64 duration_ms() const = 0;
};

// A realtime stream; its callbacks come on its own thread. stop() waits for it, its last words included, within a
// bound of some seconds: call it off the UI thread.
class LiveStream
{
public:
    virtual ~LiveStream() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// Cancels a pending one-shot timer; cancelling a timer that already ran does nothing.
class TimerHandle
{
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;
};

// The fields of one reliability event before the service's event builder stamps it.
struct EventFields {
    QString session_id;
    QString mode;
    QString source;
    QString event_type;
    std::optional<long long> latency_ms;
    QString error_code;
    QString detail;
};

struct SessionPorts {
    // The dictation history, opened once on the UI thread; none keeps no history.
    std::function<std::unique_ptr<history::HistoryStore>()> open_history;
    // Audio and speech.
    std::function<void()> list_input_devices;
    std::function<std::shared_ptr<BatchRecorder>(const QString &source, int sample_rate, bool silence_trim,
                                                 const QString &reliability_mode)>
        make_recorder;
    // A Live session's audio, kept in `folder` ("" keeps no file); none lets each stream open its own capture.
    std::function<std::shared_ptr<LiveAudio>(const QString &folder, int sample_rate)> make_live_audio;
    // The stream reads `audio` when there is one, else its source's own capture.
    std::function<std::shared_ptr<LiveStream>(const QString &api_key, int sample_rate, const QString &source,
                                              LiveCallbacks callbacks, const LiveHints &hints,
                                              std::shared_ptr<LiveAudio> audio)>
        make_live_stream;
    // Throws with a message for the user; the transcript comes back trimmed. `vocabulary` is the personal
    // dictionary, which the client sends as the service's own vocabulary hint as far as it qualifies. Once
    // `cancelled` is set, the request may end early with an error.
    std::function<Transcript(const QString &api_key, const QString &model, const QString &wav_path,
                             const QString &language, const QString &prompt, const QStringList &vocabulary,
                             const std::atomic<bool> &cancelled)>
        transcribe;
    // The same on a self-hosted or other OpenAI-compatible server at `base_url`, with that server's own key; the
    // vendor's key never goes there.
    std::function<Transcript(const QString &base_url, const QString &model, const QString &wav_path,
                             const QString &language, const std::atomic<bool> &cancelled)>
        transcribe_on_custom_server;
    std::function<void(const QString &wav_path)> cleanup_temp;
    // The upload file made from a recording kept on disk, trimmed when asked; the kept file stays. Throws with a
    // message for the user.
    std::function<QString(const QString &kept_path, bool silence_trim, const QString &reliability_mode)>
        upload_from_recording;
    // Removes recordings that an earlier run left behind.
    std::function<void()> sweep_stale_recordings;
    // Around a recording: before its capture opens, with the settings in force (cues, quiet media), and once it
    // ended however it ended; an end without a start does nothing.
    std::function<void(const config::Settings &)> recording_starting;
    std::function<void()> recording_ended;

    // Text.
    std::function<Processed(const QString &raw, const config::Settings &cfg, bool voice_commands_enabled)>
        process_transcript;
    // With `cancelled`, a cancel stops the typing after the piece under way.
    std::function<bool(const QString &text, double interval, const std::atomic<bool> *cancelled)> type_text;
    // True while the user holds Ctrl, Shift or another modifier that typed keys would combine with.
    std::function<bool()> user_holds_modifiers;
    // Delivers the text with the paste chord and gives the clipboard back its earlier content.
    std::function<bool(const QString &text)> paste_text;
    std::function<bool(const QStringList &keys)> send_shortcut;
    std::function<bool(const QString &text)> copy_to_clipboard;

    // Platform.
    std::function<std::unique_ptr<platform::PointerListener>(platform::PointerCallback)> create_pointer_listener;
    // True where no click on another program can be seen (Wayland): the text goes to the focused window.
    std::function<bool()> target_is_focused_window;
    // The window that has the keyboard focus; none where windows cannot be told apart.
    std::function<std::optional<unsigned long long>()> focused_window;
    // The names of the application that owns a window (0: the focused one, where windows cannot be told apart), as
    // rules per application match them; none where the desktop does not say.
    std::function<QStringList(unsigned long long window)> application_names;
    // Registers the global shortcut; throws platform::ShortcutError with words for the user.
    std::function<std::unique_ptr<platform::GlobalShortcut>(const platform::KeyCombination &,
                                                            platform::ShortcutCallback)>
        register_shortcut;
    // Starts the settings process and blocks until it ends, calling on_started once it runs; throws when it
    // cannot be started.
    std::function<void(const QStringList &arguments, const std::function<void()> &on_started)> run_settings_process;

    // Secrets and the web service.
    std::function<QString()> speech_key;
    // Throws ServiceError (or anything else) when the configuration cannot be fetched.
    std::function<RuntimeTuningPtr(const QString &channel, const QString &platform, const QString &device_id)>
        get_runtime_config;
    std::function<void(const EventFields &event, bool send_remote)> log_event;
    std::function<QString()> new_session_id;
    std::function<QString(const QString &message)> normalize_error_code;

    // Clocks, timers and threads.
    std::function<double()> wall_clock;
    std::function<double()> monotonic_clock;
    // Runs job on a timer thread after the delay unless cancelled first.
    std::function<std::shared_ptr<TimerHandle>(double seconds, std::function<void()> job)> start_timer;
    std::function<void(std::function<void()> work)> start_thread;
};

// Timers, threads and clocks of the standard library, and post-processing with the settings record's dictation
// settings; the rest stays empty.
SessionPorts standard_thread_ports();
Processed process_with_settings(const QString &raw, const config::Settings &cfg, bool voice_commands_enabled);

} // namespace murmex::widget
