/*
 * Carries one run from connection to end on the loop thread. begin() prepares the capture layer
 * and opens the socket; the service's session.created event then sends the settings and starts a
 * reader thread, which only posts its chunks back to the loop thread, so the socket is used on one
 * thread. Incoming frames become callbacks, and four timers bound the opening, the silence, the
 * pings and the wait for the last words. Stops, failures and the final transcript meet in
 * finish(), which acts once. run_realtime_loop() publishes the session to the stopping thread and
 * withdraws it before it is destroyed.
 */
#include "speech/realtime_session.h"

#include "audio/portaudio_session.h"
#include "speech/microphone_source.h"
#include "speech/realtime_address.h"
#include "speech/realtime_events.h"
#include "speech/realtime_state.h"
#include "speech/session_update.h"
#include "speech/system_source.h"
#include "speech/transcriber.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <nlohmann/json.hpp>
#include <thread>

namespace murmex::speech
{

namespace
{

// One run on the loop thread: the socket, the capture reader and the event handling.
class Session : public QObject
{
public:
    // Only wires the timers; each is started by the step it watches. The session must be built on
    // the loop thread, because its timers and socket belong to the thread that creates them.
    Session(std::shared_ptr<RealtimeTranscriber::State> state, QEventLoop &loop)
        : _state(std::move(state))
        , _loop(loop)
    {
        _drain.setSingleShot(true);
        // Qt's coarse timers may be off by 5 percent, which is 500 ms on a 10000 ms drain and
        // would eat into the extra time stop() allows.
        _drain.setTimerType(Qt::PreciseTimer);
        connect(&_drain, &QTimer::timeout, this, [this] { finish(cut_short()); });
        _opening.setSingleShot(true);
        connect(&_opening, &QTimer::timeout, this, [this] { on_opening_timeout(); });
        _ping.setInterval(_state->ping_interval_ms);
        connect(&_ping, &QTimer::timeout, this, [this] { _socket->ping(); });
        _silence.setSingleShot(true);
        _silence.setInterval(_state->silence_limit_ms);
        connect(&_silence, &QTimer::timeout, this, [this] { on_silence(); });
    }

    // Destroying a std::thread that is still joinable ends the program, and the reader uses this
    // object's members, so it is joined first.
    ~Session() override { end_capture(); }

    // Returns false when the run ended before the stream was opened.
    bool begin()
    {
        RealtimeTranscriber::State &state = *_state;
        // A capture handed in from outside needs neither capture layer.
        const bool own_capture = !state.source_factory;
        if (own_capture && state.source == QLatin1String("mic")) {
            _portaudio = std::make_unique<audio::PortAudioSession>();
            if (!_portaudio->ok()) {
                state.error(_portaudio->error(), ErrorKind::source);
                return false;
            }
        } else if (own_capture && !state.system_layer) {
            try {
                state.system_layer = platform::system_audio_layer();
            } catch (const std::exception &error) {
                state.error(QString::fromUtf8(error.what()), ErrorKind::source);
                return false;
            }
        }

        state.status(STATUS_CONNECTING);
        // An empty candidate list falls back to the configured model.
        _model_id = state.choice->candidates(state.model).value(0, state.model);
        return open_socket();
    }

    // Connects for the current model; false when its address is unusable, which ends the run.
    bool open_socket()
    {
        RealtimeTranscriber::State &state = *_state;
        QNetworkRequest request;
        try {
            request.setUrl(realtime_url(_model_id));
        } catch (const std::exception &error) {
            state.error(QString::fromUtf8(error.what()));
            // _opened is set here only when an older model is being tried. The loop is running by
            // then, so finish() must report the end and quit it; on the first attempt begin()
            // returns false and the loop never starts.
            if (_opened)
                finish();
            return false;
        }
        request.setRawHeader("Authorization", "Bearer " + state.api_key.toUtf8());
        _opened = true;
        // Connected anew for each socket, before open(). One broken connection may signal both an
        // error and a disconnect; the second finds _finished set, or its old socket already
        // detached.
        connect(_socket.get(), &QWebSocket::textMessageReceived, this, [this](const QString &text) { on_event(text); });
        connect(_socket.get(), &QWebSocket::pong, this, [this] { heard(); });
        connect(_socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                [this](QAbstractSocket::SocketError) { on_failure(); });
        connect(_socket.get(), &QWebSocket::disconnected, this, [this] { on_failure(); });
        _opening.start(_state->session_open_timeout_ms);
        _socket->open(request);
        return true;
    }

    // The service does not know the model: the next of its tier is tried on a new connection, and the process
    // keeps to it. False when the tier has no older model left.
    bool try_older_model()
    {
        // Once a session was created or a stop was asked for, a refusal ends the run instead of
        // moving to another model.
        if (_created || _state->_stop_flag)
            return false;
        Notice moved;
        const QString next = _state->choice->refuse(_state->model, _model_id, &moved);
        if (next.isEmpty())
            return false;
        _state->notice(moved);
        _model_id = next;
        // abort() can emit disconnected at once, which would reach on_failure() and end the run,
        // so the handlers come off first. The old socket may be the one whose signal is being
        // handled, hence deleteLater() rather than deletion here.
        _socket->disconnect(this);
        _socket->abort();
        _socket.release()->deleteLater();
        _socket = std::make_unique<QWebSocket>();
        _opening.stop();
        // Connects after the current handler has returned. A stop can arrive in between and finish
        // the run, so _finished is looked at again.
        QTimer::singleShot(0, this, [this] {
            if (!_finished)
                open_socket();
        });
        return true;
    }

    // May be reached more than once for one stop: by the queued call, by on_event() and by
    // run_realtime_loop(). Only the first has an effect.
    void on_stop_requested()
    {
        if (_finished || _stopping)
            return;
        _stopping = true;
        // No audio was sent before the session was created, so no words are owed and there is
        // nothing to wait for.
        if (!_created) {
            finish();
            return;
        }
        // The service keeps the last words until the audio ends: end it, then wait a bounded time for them.
        _state->status(STATUS_FINISHING);
        // Only asks the reader to end, without joining it here. Its remaining chunks are already
        // queued ahead of capture_ended(), which then sends the end of the audio after them.
        _capture_stop = true;
        _drain.start(_state->stop_drain_ms);
        if (!_reader.joinable())
            end_audio();
    }

    bool finished() const { return _finished; }

private:
    void on_event(const QString &text)
    {
        if (_finished)
            return;
        heard();
        // The stop flag is set before the queued stop call gets its turn. Without this check a
        // session.created frame handled in between would still open the capture.
        if (_state->_stop_flag && !_stopping) {
            on_stop_requested();
            if (_finished)
                return;
        }
        const RealtimeEvent event = parse_realtime_event(text.toUtf8());
        switch (event.kind) {
        case RealtimeEvent::Kind::session_created:
            // A second session.created would assign a new thread over a joinable _reader, which
            // ends the program.
            if (_created || _stopping)
                return;
            _created = true;
            _opening.stop();
            _ping.start();
            _silence.start();
            _state->status(STATUS_LIVE);
            {
                Notice dropped;
                // The settings go out before the capture starts, so they precede the first audio.
                _socket->sendTextMessage(QString::fromUtf8(
                    session_update(_model_id, _state->sample_rate, _state->language, _state->vocabulary, &dropped)));
                _state->notice(dropped);
            }
            start_capture();
            break;
        case RealtimeEvent::Kind::text_delta:
            deliver(event.text);
            break;
        case RealtimeEvent::Kind::language:
            heard_language(event.text);
            break;
        case RealtimeEvent::Kind::done:
            heard_language(event.language);
            // The full transcript may hold words that no delta brought, such as the held-back last ones.
            if (event.has_text) {
                // Only the part not yet delivered is passed on: after "Hello wor", a transcript of
                // "Hello world." delivers "ld.". If the transcript does not begin with the
                // delivered text, nothing is added, because pieces already handed out cannot be
                // taken back.
                const QString said = _delivered.trimmed();
                if (event.text.startsWith(said)) {
                    const QString rest = event.text.mid(said.size());
                    if (!rest.trimmed().isEmpty())
                        deliver(rest);
                }
            }
            finish();
            break;
        case RealtimeEvent::Kind::error:
            if (!_created && event.text.startsWith(QLatin1String("Invalid model"), Qt::CaseInsensitive)
                && try_older_model())
                return;
            // After a stop the error text is held back; cut_short() makes the run end as
            // final_text_missing instead.
            if (!_stopping)
                _state->error(event.text);
            finish(cut_short());
            break;
        case RealtimeEvent::Kind::ignored:
            break;
        }
    }

    void deliver(const QString &piece)
    {
        if (piece.isEmpty())
            return;
        // Kept for the comparison with the full transcript in the done event.
        _delivered += piece;
        if (_state->on_delta)
            _state->on_delta(piece);
    }

    // Told once a run, whether the service says it early or with the full transcript.
    void heard_language(const QString &language)
    {
        // A pinned language is the user's own; only one the service heard is news.
        if (language.isEmpty() || !_language.isEmpty() || !_state->language.trimmed().isEmpty())
            return;
        _language = language;
        if (_state->on_language)
            _state->on_language(language);
    }

    // Any frame or pong shows the connection is alive.
    void heard()
    {
        // Starting an active timer restarts its countdown. Before the session is created the
        // opening timer keeps watch instead, and frames do not extend it.
        if (_created && !_finished)
            _silence.start();
    }

    void on_silence()
    {
        if (_finished)
            return;
        if (!_state->_stop_flag)
            _state->error(QStringLiteral("Live transcription connection lost: the speech service did not answer "
                                         "for %1 s.")
                              .arg(_state->silence_limit_ms / 1000.0));
        finish(cut_short());
    }

    void on_failure()
    {
        if (_finished)
            return;
        // A refusal with status 403 may concern the model alone, so an older one is tried before
        // anything is reported.
        if (handshake_status(_socket->errorString()) == 403 && try_older_model())
            return;
        if (!_state->_stop_flag) {
            QString message = handshake_failure(_socket->errorString());
            if (message.isEmpty()) {
                // No real socket error means the connection was closed, so the close code and
                // reason are the only explanation. Code 1011 with reason "busy" gives " (close
                // code 1011: busy)."
                if (_socket->error() == QAbstractSocket::UnknownSocketError || _socket->errorString().isEmpty()) {
                    message = QStringLiteral(
                        "The speech service closed the live connection before the transcription ended");
                    const QString reason = _socket->closeReason().trimmed();
                    message += reason.isEmpty()
                        ? QStringLiteral(" (close code %1).").arg(int(_socket->closeCode()))
                        : QStringLiteral(" (close code %1: %2).").arg(int(_socket->closeCode())).arg(reason);
                } else {
                    message = QStringLiteral("Live transcription connection failed: ") + _socket->errorString();
                }
            }
            _state->error(message);
        }
        finish(cut_short());
    }

    void on_opening_timeout()
    {
        if (_finished || _created)
            return;
        if (!_state->_stop_flag)
            _state->error(QStringLiteral("Live transcription connection timeout: the speech service did not open the "
                                         "session within %1 s.")
                              .arg(_state->session_open_timeout_ms / 1000.0));
        finish();
    }

    void start_capture()
    {
        // Frames in one chunk: 16000 * 120 / 1000 = 1920. The 64-bit product keeps large settings
        // from overflowing before the division.
        const int chunk_frames = int(qint64(_state->sample_rate) * _state->chunk_duration_ms / 1000);
        std::unique_ptr<AudioChunkSource> source;
        if (_state->source_factory)
            source = _state->source_factory(_state->sample_rate, chunk_frames);
        else if (_state->source == QLatin1String("mic"))
            source = std::make_unique<MicrophoneSource>(_state->sample_rate, chunk_frames);
        else
            source = std::make_unique<SystemSource>(_state->system_layer, _state->sample_rate, chunk_frames);

        // The reader owns the source and touches neither the socket nor the callbacks. Everything
        // it has to say is posted to the loop thread, where calls keep the order in which they
        // were posted, so capture_ended() comes after the last chunk.
        _reader = std::thread([this, source = std::move(source)] {
            const auto post = [this](auto call) { QMetaObject::invokeMethod(this, call, Qt::QueuedConnection); };
            try {
                source->run(
                    _capture_stop, [&](const QByteArray &pcm) { post([this, pcm] { send_audio(pcm); }); },
                    [&](const QString &message) { post([this, message] { report_capture(message); }); });
                post([this] { capture_ended({}); });
            } catch (const std::exception &error) {
                post([this, message = QString::fromUtf8(error.what())] { capture_ended(message); });
            }
        });
    }

    // Blocks until the source's run() returns, and may be called repeatedly. It must not run on
    // the reader thread, which cannot join itself.
    void end_capture()
    {
        _capture_stop = true;
        if (_reader.joinable())
            _reader.join();
    }

    void send_audio(const QByteArray &pcm)
    {
        // Chunks still queued when the run finished or the audio was ended are dropped; nothing
        // may follow the end message.
        if (_finished || _audio_ended)
            return;
        // A socket that takes nothing would hold every chunk in memory until the silence limit ends it.
        if (_socket->bytesToWrite() > _state->send_queue_limit) {
            if (!_state->_stop_flag)
                _state->error(QStringLiteral("Live transcription connection failed: the speech service is not "
                                             "taking the audio."));
            finish(cut_short());
            return;
        }
        // Base64 makes text of the raw bytes, four characters for every three bytes.
        send({ { "type", "input_audio.append" }, { "audio", pcm.toBase64().toStdString() } });
    }

    void report_capture(const QString &message)
    {
        // Reported without ending the run; only capture_ended() and its failure text do that.
        if (!_finished && !_state->_stop_flag)
            _state->error(message, ErrorKind::source);
    }

    // Capture that ends, by failure or not, still ends the audio, so the service sends the words it held back.
    // A failure is reported once those words are in (or the drain gave up), as the stream's end.
    void capture_ended(const QString &failure)
    {
        if (_finished)
            return;
        end_capture();
        if (!failure.isEmpty()) {
            _capture_failure = failure;
            // A drain already started by a stop keeps its deadline; a failure does not extend it.
            if (!_drain.isActive())
                _drain.start(_state->stop_drain_ms);
        }
        end_audio();
    }

    void end_audio()
    {
        if (_audio_ended)
            return;
        // Both a stop and the end of the capture lead here, and the service must get the two
        // closing messages once.
        _audio_ended = true;
        send({ { "type", "input_audio.flush" } });
        send({ { "type", "input_audio.end" } });
    }

    void send(const nlohmann::ordered_json &message)
    {
        // dump() throws on text that is not UTF-8; what is sent through here is literals and
        // base64, plain ASCII.
        _socket->sendTextMessage(QString::fromStdString(message.dump()));
    }

    // A run that ends after a stop without the service's final text did not deliver the last words.
    RunEnd cut_short() const { return _created && _state->_stop_flag ? RunEnd::final_text_missing : RunEnd::complete; }

    void finish(RunEnd end = RunEnd::complete)
    {
        if (_finished)
            return;
        // Set before anything else, so queued calls and nested failures that arrive from here on
        // return at once.
        _finished = true;
        _drain.stop();
        _opening.stop();
        _ping.stop();
        _silence.stop();
        end_capture();
        // Closing emits disconnected, which on_failure() would otherwise take for a lost
        // connection.
        _socket->disconnect(this);
        if (_socket->state() == QAbstractSocket::ConnectedState) {
            _socket->close(QWebSocketProtocol::CloseCodeNormal);
            // The loop is about to quit, so the close frame is pushed out now rather than on a
            // later turn.
            _socket->flush();
        } else {
            _socket->abort();
        }
        // Comes after the last words and before on_done. After a stop the failure no longer
        // matters to the caller.
        if (!_capture_failure.isEmpty() && !_state->_stop_flag)
            _state->error(_capture_failure, ErrorKind::source);
        // A run that ended before its first connection attempt reports no end through on_done.
        if (_opened && _state->on_done)
            _state->on_done(end);
        _loop.quit();
    }

    std::shared_ptr<RealtimeTranscriber::State> _state;
    QEventLoop &_loop;
    std::unique_ptr<audio::PortAudioSession> _portaudio;
    std::unique_ptr<QWebSocket> _socket = std::make_unique<QWebSocket>();
    QTimer _drain;
    QTimer _opening;
    QTimer _ping;
    QTimer _silence;
    std::thread _reader;
    // Set on the loop thread and handed to the source on the reader thread, hence atomic.
    std::atomic<bool> _capture_stop { false };
    QString _delivered;
    QString _model_id;
    QString _language;
    QString _capture_failure;
    bool _opened = false;
    // The service opened the session; from then on words may be owed and the model stays fixed.
    bool _created = false;
    bool _stopping = false;
    bool _audio_ended = false;
    bool _finished = false;
};

} // namespace

// Body of the run's thread. The inner block destroys the session, and with it the reader, before
// thread_alive is cleared, so a stop() that sees the thread ended knows no callback of this run
// follows.
void run_realtime_loop(const std::shared_ptr<RealtimeTranscriber::State> &state)
{
    {
        QEventLoop loop;
        Session session(state, loop);
        {
            std::lock_guard guard(state->mutex);
            state->session = &session;
        }
        // The flag is read after the session is published. stop() sets the flag before it takes
        // the mutex, so it either finds the session and posts to it, or its flag is seen here.
        if (!state->_stop_flag && session.begin()) {
            if (state->_stop_flag)
                session.on_stop_requested();
            // A quit() before exec() is lost, so entering the loop after finish() would hang the
            // thread.
            if (!session.finished())
                loop.exec();
        }
        // Withdrawn under the mutex while the session still exists, so stop() cannot post to a
        // destroyed object. Calls already posted are dropped with it.
        std::lock_guard guard(state->mutex);
        state->session = nullptr;
    }
    state->_running = false;
    std::lock_guard guard(state->mutex);
    state->thread_alive = false;
    state->thread_ended.notify_all();
}

// `session` must be the pointer published in the state, since the cast is unchecked.
void stop_realtime_session(QObject *session)
{
    static_cast<Session *>(session)->on_stop_requested();
}

} // namespace murmex::speech
