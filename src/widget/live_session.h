#pragma once

#include "widget/live_record.h"
#include "widget/session_host.h"
#include "widget/session_ports.h"
#include "widget/session_state.h"
#include "widget/session_view.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace murmex::widget
{

class SessionCore;

// A Live session: a realtime stream whose pieces are buffered and flushed as chunks after a short quiet spell,
// recovery from stream errors on the same or the next source, and the stop that waits for the last words.
class LiveSession
{
public:
    LiveSession(SessionHost &host, SessionState &state, SessionView &view, std::shared_ptr<SessionCore> core);

    void _start_live_mode();
    void _stop_realtime();
    // The user gave the session up: it is recorded as cancelled before abandon() lets it go.
    void cancel();
    // Closing: the restart, the pending flush and the stream go.
    void abandon();

    static QString _normalize_live_status(const QString &text);
    static inline const QString LAST_WORDS_MISSING
        = QStringLiteral("The last words did not arrive from the speech service.");

private:
    // `last_words`: the session is stopping while its stream was being restarted; this stream hears only what the
    // take holds since the last text, and its end ends the session.
    void _start_live_stream_with_current_source(bool last_words = false);
    void _on_live_stream_error(const QString &error_text, LiveErrorKind kind = LiveErrorKind::connection);
    // `starts_stream`: the piece is the first of its stream.
    void _type_live_delta(const QString &piece, bool starts_stream = false);
    void _flush_live_buffer() { flush_live_buffer(_core, _state.target.settings); }
    static void flush_live_buffer(const std::shared_ptr<SessionCore> &core,
                                  const std::shared_ptr<const config::Settings> &settings);
    void _finalize_stop();
    // `stream` is the serial number of the stream that ended.
    void _on_realtime_done(unsigned long long stream, LiveEnd end = LiveEnd::complete, const QString &language = {});
    // The pending Live flush and stream restart.
    void _cancel_live_jobs();
    // A stream error that ends the session: what was recognised is delivered first and the stream is let go.
    void end_live_session_with_error(const QString &error_text);

    SessionHost &_host;
    SessionState &_state;
    SessionView &_view;
    std::shared_ptr<SessionCore> _core;

    LiveRecord _record;
    std::shared_ptr<LiveStream> _rt_transcriber;
    QStringList _live_source_candidates;
    int _live_source_index = 0;
    int _live_retry_count = 0;
    std::shared_ptr<TimerHandle> _live_restart_job;
    std::shared_ptr<TimerHandle> _live_paste_job;
    // Serial number of the latest stream; notifications of earlier ones are stale.
    unsigned long long _live_stream_serial = 0;
    // No stream of the session lost words: it broke off, or its stop never got the last ones.
    bool _ended_whole = true;
};

} // namespace murmex::widget
