#pragma once

#include "platform/system_audio_layer.h"
#include "speech/audio_chunk_source.h"
#include "speech/model_tiers.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

// Live dictation's stream: captures the microphone or the system output, sends it in short chunks to the speech
// service's realtime interface and reports the recognised text piece by piece. Every callback runs on the
// transcriber's own loop thread; callers hand the work over to their own thread.
namespace murmex::speech
{

// The Live tier's newest model; older ones of the tier stand in when the service refuses it (model_tiers.h).
inline constexpr const char *REALTIME_MODEL = "voxtral-mini-transcribe-realtime-3";
inline constexpr int DEFAULT_SR = 16000;
inline constexpr int DEFAULT_CHUNK_MS = 120;
// How long a stop waits at most for the text still owed for the audio already sent; a stream that fails meanwhile
// ends the wait at once. A service may take seconds to answer the end of the audio.
inline constexpr int STOP_DRAIN_MS = 10000;
// How much longer than that wait stop() waits for the run to end.
inline constexpr int STOP_WAIT_MS = 2000;
// A service that accepts the connection but never opens the session would leave Live waiting forever.
inline constexpr int SESSION_OPEN_TIMEOUT_MS = 15000;
// Once the session is open the service is pinged this often; a connection that answers nothing, neither a pong
// nor a frame, for SILENCE_LIMIT_MS has failed, though no socket error may ever say so.
inline constexpr int PING_INTERVAL_MS = 3000;
inline constexpr int SILENCE_LIMIT_MS = 10000;
// Audio waiting in the socket beyond this (about 20 s of 16 kHz audio as JSON) means the service is not taking it.
inline constexpr qint64 SEND_QUEUE_LIMIT_BYTES = 1024 * 1024;

inline const QString STATUS_CONNECTING = QStringLiteral("🔌 Connecting…");
inline const QString STATUS_LIVE = QStringLiteral("🔴 Live — speak now…");
inline const QString STATUS_FINISHING = QStringLiteral("⏳ Finishing the last words…");

// What a run's error is about: the audio source (its device could not be opened, or its capture broke) or the
// connection, which takes in the socket and the speech service behind it. Only the first is a reason to listen to
// another source.
enum class ErrorKind { connection, source };
// How a run ended: `final_text_missing` when a stop waited for the text still owed for the audio already sent and
// it never came, `complete` otherwise (an error ends a run as `complete`; the error tells what happened).
enum class RunEnd { complete, final_text_missing };

class RealtimeTranscriber
{
public:
    using TextCallback = std::function<void(const QString &)>;
    using ErrorCallback = std::function<void(const QString &, ErrorKind)>;
    using DoneCallback = std::function<void(RunEnd)>;
    using NoticeCallback = std::function<void(const Notice &)>;

    explicit RealtimeTranscriber(const QString &api_key, const QString &model = REALTIME_MODEL,
                                 int sample_rate = DEFAULT_SR, int chunk_duration_ms = DEFAULT_CHUNK_MS,
                                 const QString &source = QStringLiteral("mic"), TextCallback on_delta = {},
                                 TextCallback on_status = {}, DoneCallback on_done = {}, ErrorCallback on_error = {});
    ~RealtimeTranscriber();
    RealtimeTranscriber(const RealtimeTranscriber &) = delete;
    RealtimeTranscriber &operator=(const RealtimeTranscriber &) = delete;

    void start();
    // Asks the run to end and waits for it, its last words included: at most the stop drain and STOP_WAIT_MS more.
    void stop();
    // Waits at most `wait_ms`; a run still waiting for its last words then ends on its own.
    void stop(int wait_ms);
    bool is_running() const;

    // The layer the system source records through; the platform's own when none is set.
    void use_system_audio_layer(std::shared_ptr<platform::SystemAudioLayer> layer);
    // Makes the capture the stream reads from, given the sample rate and the chunk length in frames; without one
    // the source's own device is used.
    using SourceFactory = std::function<std::unique_ptr<AudioChunkSource>(int sample_rate, int chunk_frames)>;
    void use_audio_source(SourceFactory factory);
    // How long the service may take from the connection attempt to the session's opening; the next start uses it.
    void set_session_open_timeout(int milliseconds);
    // Ping interval and the silence that counts as a lost connection; the next start uses them.
    void set_keepalive(int ping_interval_ms, int silence_limit_ms);
    // The most audio that may wait unsent in the socket; the next start uses it.
    void set_send_queue_limit(qint64 bytes);
    // How long a stop waits at most for the last words; the next start uses it.
    void set_stop_drain(int milliseconds);
    // The language the user set ("" lets the service tell) and the personal dictionary; a session of a newer
    // model gets both before its first audio. The next start uses them.
    void set_hints(const QString &language, const QStringList &vocabulary);
    // The process's memory of models the service refused; the transcriber's own when none is set.
    void use_model_choice(std::shared_ptr<ModelChoice> choice);
    // Reliability events of the run, on the loop thread: a switch to an older model, dictionary entries left out.
    void on_notice(NoticeCallback callback);
    // The language the service heard, once a run and before the run's end, on the loop thread; never when the
    // hints pinned one.
    void on_language(TextCallback callback);

    const QString api_key;
    const QString model;
    const int sample_rate;
    const int chunk_duration_ms;
    const QString source;

    struct State;

private:
    // A run's state is shared with its loop thread, which may outlive a stop that gave up waiting.
    std::shared_ptr<State> _state;
    TextCallback _on_delta, _on_status;
    ErrorCallback _on_error;
    DoneCallback _on_done;
    std::shared_ptr<platform::SystemAudioLayer> _system_layer;
    SourceFactory _source_factory;
    int _session_open_timeout_ms = SESSION_OPEN_TIMEOUT_MS;
    int _ping_interval_ms = PING_INTERVAL_MS;
    int _silence_limit_ms = SILENCE_LIMIT_MS;
    qint64 _send_queue_limit = SEND_QUEUE_LIMIT_BYTES;
    int _stop_drain_ms = STOP_DRAIN_MS;
    QString _language;
    QStringList _vocabulary;
    std::shared_ptr<ModelChoice> _choice = std::make_shared<ModelChoice>();
    NoticeCallback _on_notice;
    TextCallback _on_language;
};

} // namespace murmex::speech
