#pragma once

#include "core/file_stamp.h"
#include "core/settings.h"
#include "widget/live_typing_queue.h"
#include "widget/runtime_tuning_cache.h"
#include "widget/session_ports.h"
#include "widget/speech_key_cache.h"
#include "widget/text_delivery.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace murmex::widget
{

// Session state that background threads share with the UI thread and that may outlive the window: the settings
// record in force, the current session's identity and its events, and the hand-over to the UI thread. Its parts
// (runtime tuning, speech key, text delivery, Live typing order) live as long as it does, so a worker that keeps
// the core keeps them.
class SessionCore : public std::enable_shared_from_this<SessionCore>
{
public:
    explicit SessionCore(SessionPorts ports);

    const SessionPorts ports;

    std::shared_ptr<const config::Settings> cfg();
    // A dictation's own settings, or the settings in force for one made without a chosen target.
    std::shared_ptr<const config::Settings> settings_or_cfg(std::shared_ptr<const config::Settings> chosen);
    void set_cfg(std::shared_ptr<const config::Settings> settings);
    // Reads config.json for the held settings, stamp first; a file that does not parse keeps the settings in force.
    // False when the file was not taken.
    bool reload_cfg();
    // What the last reload found wrong in config.json, and that as one sentence for the user (empty when nothing).
    config::Report config_report();
    QString config_notice();
    // Whether config.json (at this path) now differs from what the held record was read from; safe from any thread.
    bool config_changed_on_disk(const QString &path);

    void set_session(const QString &session_id);
    void set_active_source(const QString &source);
    QString session_id();
    QString active_source();
    void _log_reliability_event(const QString &event_type, std::optional<long long> latency_ms = std::nullopt,
                                const QString &error_code = {}, const QString &detail = {});

    Processed _process_transcript(const QString &raw, const config::Settings &settings);

    // Hands work to the UI thread; false once the window is gone.
    bool post(std::function<void()> call);
    void attach(QObject *context);
    void detach();

    RuntimeTuningCache tuning;
    SpeechKeyCache speech_key;
    TextDelivery delivery;
    LiveTypingQueue live_typing;

private:
    std::mutex _lock;
    std::shared_ptr<const config::Settings> _cfg;
    config::Report _config_report;
    QString _config_notice;
    QString _session_id;
    QString _active_source;

    std::mutex _stamp_lock;
    config::FileStamp _config_stamp;

    std::mutex _post_lock;
    QObject *_context = nullptr;
};

} // namespace murmex::widget
