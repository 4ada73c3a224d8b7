#pragma once

#include "speech/realtime_transcriber.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;

namespace murmex::speech
{

// What one run shares between the caller's thread and the loop thread.
struct RealtimeTranscriber::State {
    QString api_key;
    QString model;
    int sample_rate = DEFAULT_SR;
    int chunk_duration_ms = DEFAULT_CHUNK_MS;
    int session_open_timeout_ms = SESSION_OPEN_TIMEOUT_MS;
    int ping_interval_ms = PING_INTERVAL_MS;
    int silence_limit_ms = SILENCE_LIMIT_MS;
    qint64 send_queue_limit = SEND_QUEUE_LIMIT_BYTES;
    int stop_drain_ms = STOP_DRAIN_MS;
    QString source;
    TextCallback on_delta, on_status;
    ErrorCallback on_error;
    DoneCallback on_done;
    NoticeCallback on_notice;
    TextCallback on_language;
    QString language;
    QStringList vocabulary;
    std::shared_ptr<ModelChoice> choice;
    std::shared_ptr<platform::SystemAudioLayer> system_layer;
    SourceFactory source_factory;

    std::atomic<bool> _stop_flag { false };
    std::atomic<bool> _running { false };
    QThread *_thread = nullptr; // compared with the current thread only, never used

    std::mutex mutex;
    std::condition_variable thread_ended;
    bool thread_alive = false;
    QObject *session = nullptr; // the loop thread's session while it exists, guarded by `mutex`

    void status(const QString &text) const
    {
        if (on_status)
            on_status(text);
    }
    void notice(const Notice &notice) const
    {
        if (on_notice && !notice.event_type.isEmpty())
            on_notice(notice);
    }
    // A service or a socket layer may echo what it was sent: the key never reaches an error text.
    void error(QString text, ErrorKind kind = ErrorKind::connection) const
    {
        if (!api_key.isEmpty())
            text.replace(api_key, QStringLiteral("***"));
        if (on_error)
            on_error(text, kind);
    }
};

} // namespace murmex::speech
