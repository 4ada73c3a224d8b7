/*
 * Serves scripted REST and realtime WebSocket answers from one local port and records what clients
 * send. Router looks at the head of each connection and passes it either to _upgrade or to the
 * HTTP server. On the REST side _transcribe chooses the response and _answer_transcription decides
 * how slowly it goes out. On the realtime side a socket goes from _upgrade through _accept to
 * _on_message, and _release_rest sends the closing transcript; progress is kept per socket in
 * _connections, while script and record fields are shared by all connections. listen() has to
 * succeed before url() is of use.
 */
#include "fakes/fake_speech_service.h"
#include "fakes/fake_speech_models.h"

#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>
#include <cstdlib>
#include <cstring>

namespace murmex::fakes
{

namespace
{

constexpr const char *REALTIME_PATH = "/v1/audio/transcriptions/realtime";
// Applies to the decoded bytes, not the base64 text: 262144 bytes are 131072 16-bit samples, about
// 8.2 seconds at 16 kHz.
constexpr int MAX_APPEND_BYTES = 262144;

// Returns the first header of that name, ignoring case as HTTP does. A missing header and an empty
// one both come back empty.
QByteArray header_of(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.trimmed();
    }
    return {};
}

// Takes the samples as 16-bit integers. An odd last byte is ignored, and a chunk without a whole
// sample has peak 0.
int peak_of(const QByteArray &pcm)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t sample;
        std::memcpy(&sample, pcm.constData() + i, 2);
        // Widened to int first, because the absolute value of -32768 is 32768, which an int16_t
        // cannot hold.
        peak = std::max(peak, std::abs(int(sample)));
    }
    return peak;
}

QHttpServerResponse json_response(const nlohmann::ordered_json &body, int status)
{
    return QHttpServerResponse("application/json", QByteArray::fromStdString(body.dump()),
                               static_cast<QHttpServerResponse::StatusCode>(status));
}

} // namespace

// Owns the one port: realtime upgrades go to the WebSocket side (or are refused with an HTTP status as the real
// service may do), every other request to the HTTP server.
class FakeSpeechService::Router : public QTcpServer
{
public:
    explicit Router(FakeSpeechService &service)
        : _service(service)
    {
    }

protected:
    // The socket is not queued as pending yet, so the HTTP server does not learn of it until
    // route() has seen what kind of request it carries.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { route(socket); });
    }

private:
    void route(QTcpSocket *socket)
    {
        // Peeking leaves the bytes in the buffer, so whoever takes the socket over can read the
        // request from its first byte.
        const QByteArray seen = socket->peek(socket->bytesAvailable());
        const qsizetype end = seen.indexOf("\r\n\r\n");
        // The head may arrive in several pieces; until its blank line is there, the next readyRead
        // tries again with everything buffered so far.
        if (end < 0)
            return;
        // The socket is handed on once only. Left connected, later body data or WebSocket frames
        // would be routed as a new request.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        const QByteArray head = seen.left(end);
        if (head.toLower().contains("\r\nupgrade: websocket")) {
            _service._upgrade(socket, head);
            return;
        }
        // incomingConnection queued nothing, so the connection has to be both queued and announced
        // here. The request's bytes have already arrived and may not raise readyRead again, so the
        // signal is repeated by hand, queued so that it comes after the HTTP server has had the
        // chance to connect to it.
        addPendingConnection(socket);
        emit newConnection();
        QMetaObject::invokeMethod(
            socket, [socket] { emit socket->readyRead(); }, Qt::QueuedConnection);
    }

    FakeSpeechService &_service;
};

// The router gets a reference to a service still under construction, which is fine because its
// constructor merely stores it. The request id is made once, so all sessions of one service report
// the same one.
FakeSpeechService::FakeSpeechService(QObject *parent)
    : QObject(parent)
    , _websockets(QStringLiteral("fake speech service"), QWebSocketServer::NonSecureMode)
    , _router(std::make_unique<Router>(*this))
    , _request_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // This handler takes the responder instead of returning a response, since the answer may have
    // to be held back or sent in pieces.
    _http.route("/v1/audio/transcriptions", QHttpServerRequest::Method::Post,
                [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                    _answer_transcription(_transcribe(request), std::move(responder));
                });
    _http.route("/v1/models", QHttpServerRequest::Method::Get,
                [this](const QHttpServerRequest &request) { return _models(request); });
    // The chat endpoint passes on just the Authorization header, so the x-api-key argument is left
    // empty.
    chat.route(_http, [this](const QByteArray &authorization) { return _authorised(authorization, {}); });
    connect(&_websockets, &QWebSocketServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained until it
        // returns null.
        while (QWebSocket *socket = _websockets.nextPendingConnection())
            _accept(socket);
    });
}

FakeSpeechService::~FakeSpeechService()
{
    // Disconnecting comes first: abort() raises `disconnected`, and the handler from _accept would
    // erase the entry from the map this loop is walking.
    for (auto &[socket, connection] : _connections) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

// QHttpServer binds only to a server that is already listening, hence the order. No client is
// missed in between, as connections are taken in by the event loop.
quint16 FakeSpeechService::listen(quint16 port)
{
    if (!_router->listen(QHostAddress::LocalHost, port))
        return 0;
    _http.bind(_router.get());
    return _router->serverPort();
}

QString FakeSpeechService::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_router->serverPort());
}

// Either header is enough. The comparison is exact, so with the default key the Authorization
// header must read "Bearer test-key", capital B included.
bool FakeSpeechService::_authorised(const QByteArray &authorization, const QByteArray &api_key_header) const
{
    return authorization == "Bearer " + api_key.toUtf8() || api_key_header == api_key.toUtf8();
}

// Checks run in a fixed order and the first that fails decides the answer: key, audio format,
// refused model, scripted answer, vocabulary hints, required fields. The request count, parts and
// hints are recorded before the key is judged, so a 401 still leaves them to read.
QHttpServerResponse FakeSpeechService::_transcribe(const QHttpServerRequest &request)
{
    ++rest_requests;
    rest_authorization = header_of(request.headers(), "authorization");
    rest_parts = parse_multipart(header_of(request.headers(), "content-type"), request.body());
    rest_context_bias.clear();
    for (const Part &part : std::as_const(rest_parts))
        if (part.name == "context_bias")
            rest_context_bias << QString::fromUtf8(part.body);
    if (!_authorised(rest_authorization, header_of(request.headers(), "x-api-key")))
        return json_response({ { "detail", "Unauthorized" } }, 401);
    // A file "a.wav" sent as audio/wav and decoded as wav is noted as "wav audio/wav wav".
    for (const Part &part : std::as_const(rest_parts))
        if (part.name == "file") {
            rest_audio = decode_upload(part.body);
            rest_uploads << QString::fromUtf8(rest_audio.format + ' ' + part.content_type + ' ')
                    + QFileInfo(QString::fromUtf8(part.file_name)).suffix();
        }
    if (refused_formats.contains(rest_audio.format))
        return json_response({ { "message", "Unsupported audio format: " + rest_audio.format.toStdString() } }, 415);
    QByteArray model, language;
    bool return_language = false;
    int sources = 0;
    // A repeated `model` or `language` part overrides the earlier one, whereas sources add up: a
    // file together with a file_url counts 2 and is refused below. `return_language` counts as
    // true only when spelled exactly "true".
    for (const Part &part : rest_parts) {
        if (part.name == "model")
            model = part.body;
        else if (part.name == "language")
            language = part.body;
        else if (part.name == "return_language")
            return_language = part.body == "true";
        else if (part.name == "file" || part.name == "file_url" || part.name == "file_id")
            ++sources;
    }
    const QString model_name = QString::fromUtf8(model);
    rest_models << model_name;
    // Comes before the scripted answer, so a refused model gets its 400 even while rest_status is
    // 503.
    if (refused_models.contains(model_name))
        return json_response(error_body(QStringLiteral("Invalid model: ") + model_name, QStringLiteral("invalid_model"),
                                        QStringLiteral("1500"), 400),
                             400);
    // A scripted answer skips the remaining checks. With rest_status 503 and no rest_body the
    // client gets a 503 with an empty body.
    if (rest_status != 200 || !rest_body.isEmpty())
        return QHttpServerResponse("application/json", rest_body,
                                   static_cast<QHttpServerResponse::StatusCode>(rest_status));
    if (const auto problem = context_bias_problem(model_name, rest_context_bias))
        return json_response({ { "detail",
                                 { { { "loc", { "body", "context_bias" } },
                                     { "msg", problem->toStdString() },
                                     { "type", "value_error" } } } } },
                             422);
    // A missing model is reported ahead of a wrong number of sources when both apply.
    if (model.isEmpty() || sources != 1)
        return json_response(
            { { "detail",
                { { { "loc", { "body", model.isEmpty() ? "model" : "file" } },
                    { "msg", model.isEmpty() ? "Field required" : "Exactly one audio source required" },
                    { "type", "missing" } } } } },
            422);
    // Voxtral 3 names the language only when asked and none was pinned; older models echo the pinned one.
    Json heard;
    // `heard` starts as null and is sent as null unless set here. An older model given "fr"
    // answers "fr"; Voxtral 3 given "fr" answers null, even with return_language.
    if (!is_voxtral3(model_name))
        heard = language.isEmpty() ? Json() : Json(language.toStdString());
    else if (return_language && language.isEmpty())
        heard = detected_language.toStdString();
    // The usage figures are constants and do not follow the length of the audio.
    Json answer = { { "model", model.toStdString() },
                    { "text", _transcription_of(rest_audio).toStdString() },
                    { "language", heard },
                    { "segments", Json::array() },
                    { "usage",
                      { { "prompt_audio_seconds", 1 },
                        { "prompt_tokens", 4 },
                        { "total_tokens", 10 },
                        { "completion_tokens", 6 } } } };
    if (is_voxtral3(model_name)) {
        answer["usage"]["prompt_tokens_details"] = { { "cached_tokens", 0 }, { "audio_tokens", 22 } };
        answer["usage"]["service_tier"] = "standard";
        answer["finish_reason"] = "stop";
    }
    return json_response(answer, 200);
}

// Sends the response in up to two stages: an optional wait before anything goes out, then either
// the whole answer at once or its body byte by byte.
void FakeSpeechService::_answer_transcription(const QHttpServerResponse &response, QHttpServerResponder &&responder)
{
    if (answer_delay_ms > 0) {
        // The responder can only be moved, so it sits behind a shared pointer that the timer's
        // lambda can hold. The response is rebuilt from its type, data and status for the same
        // reason.
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        auto answer
            = std::make_shared<QHttpServerResponse>(response.mimeType(), response.data(), response.statusCode());
        // As a child of the socket, the timer dies with the connection and the pending answer is
        // dropped with it.
        auto *timer = new QTimer(held->socket());
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, timer, [this, timer, held, answer] {
            // The delay is set to 0 while the function calls itself, or the second call would hold
            // the answer again, and so on without end. It is put back afterwards for the next
            // request.
            const int delay = std::exchange(answer_delay_ms, 0);
            _answer_transcription(*answer, std::move(*held));
            answer_delay_ms = delay;
            timer->deleteLater();
        });
        timer->start(answer_delay_ms);
        return;
    }
    if (drip_ms <= 0 || response.statusCode() != QHttpServerResponse::StatusCode::Ok) {
        response.write(std::move(responder));
        return;
    }
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    const QByteArray body = response.data();
    held->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    // The full length is announced up front, so the client knows how much is still to come while
    // the body trickles in.
    held->writeHeaders(
        { { "Content-Type", "application/json" }, { "Content-Length", QByteArray::number(body.size()) } });
    // The timer goes with the connection when the client gives up.
    auto *timer = new QTimer(held->socket());
    // `sent` lives in the lambda and moves on by one each tick: a 200-byte body with drip_ms at 50
    // takes 200 ticks, about 10 seconds. Deleting the timer after the last byte also releases the
    // responder.
    connect(timer, &QTimer::timeout, timer, [timer, held, body, sent = qsizetype(0)]() mutable {
        held->writeBody(body.mid(sent++, 1));
        if (sent >= body.size())
            timer->deleteLater();
    });
    timer->start(drip_ms);
}

QHttpServerResponse FakeSpeechService::_models(const QHttpServerRequest &request)
{
    if (!_authorised(header_of(request.headers(), "authorization"), header_of(request.headers(), "x-api-key")))
        return json_response({ { "detail", "Unauthorized" } }, 401);
    return json_response(model_list(), 200);
}

// Judges a realtime request from its head alone; the same bytes are still unread in the socket.
// Path, model and key are recorded before any refusal, so tests can see them either way.
void FakeSpeechService::_upgrade(QTcpSocket *socket, const QByteArray &head)
{
    ++upgrade_requests;
    QList<QPair<QByteArray, QByteArray>> headers;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            headers.append({ lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed() });
    }
    // The target is the second word of "GET /path?model=x HTTP/1.1"; value() gives an empty string
    // for a malformed line instead of reading out of range.
    const QUrl target(QString::fromUtf8(lines.value(0).split(' ').value(1)));
    upgrade_path = target.path();
    upgrade_model = QUrlQuery(target).queryItemValue(QStringLiteral("model"));
    upgrade_authorization = header_of(headers, "authorization");
    upgrade_models << upgrade_model;

    // A scripted status wins over all the checks below, each of which runs only while `status` is
    // still 0.
    int status = refuse_upgrade_status;
    Json body = { { "detail", "Refused" } };
    if (!status && !_authorised(upgrade_authorization, header_of(headers, "x-api-key"))) {
        status = 401;
        body = { { "detail", "Unauthorized" } };
    } else if (!status && !refuse_in_band && refused_models.contains(upgrade_model)) {
        // The documented answer to a realtime model the account cannot use.
        status = 403;
        body = { { "detail", "Forbidden" } };
    } else if (!status && (upgrade_path != REALTIME_PATH || upgrade_model.isEmpty())) {
        status = upgrade_path != REALTIME_PATH ? 404 : 422;
        body = { { "detail", "Not Found" } };
    }
    if (status) {
        const QByteArray text = QByteArray::fromStdString(body.dump());
        // The request was only peeked at, so it is taken out of the buffer before answering.
        socket->read(socket->bytesAvailable());
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Refused\r\nContent-Type: application/json\r\n"
                      + "Content-Length: " + QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
        // Connected before the disconnect starts, as the signal may come at once.
        // disconnectFromHost() still sends the written answer before it closes.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    // The router gives up its parentage before the WebSocket server takes over. The handshake is
    // still in the buffer, so that server can read it whole.
    socket->setParent(nullptr);
    // Entries are not removed when a socket goes; the QPointer turns null instead, so readers of
    // the list must test it.
    _upgraded.append(QPointer<QTcpSocket>(socket));
    _websockets.handleConnection(socket);
}

// Until an update with an audio format is accepted, 16 kHz PCM is reported. The format belongs to
// the service, so a later connection starts out reporting the one an earlier connection set.
FakeSpeechService::Json FakeSpeechService::_session() const
{
    return { { "request_id", _request_id.toStdString() },
             { "model", upgrade_model.toStdString() },
             { "audio_format",
               session_format.is_object() ? session_format
                                          : Json { { "encoding", "pcm_s16le" }, { "sample_rate", 16000 } } },
             { "target_streaming_delay_ms", STREAMING_DELAY_MS } };
}

void FakeSpeechService::_accept(QWebSocket *socket)
{
    // Counts connections ever accepted; closing one raises closed_connections and leaves this as
    // it is.
    ++open_connections;
    _connections[socket] = {};
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { _on_message(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &) { _send_error(socket, "Binary frames are not supported", 3000); });
    // The close code is read while the socket still exists. Erasing the entry is what makes a late
    // _on_message or _release_rest return early.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        ++closed_connections;
        last_close_code = socket->closeCode();
        _connections.erase(socket);
        socket->deleteLater();
    });
    // At most one of these events is sent, and an error event does not close the connection by
    // itself.
    if (refuse_in_band && refused_models.contains(upgrade_model))
        _send_error(socket, "Invalid model: " + upgrade_model.toStdString(), 1500);
    else if (error_on_connect)
        _send_error(socket, error_on_connect->message, error_on_connect->code);
    else if (send_session_created)
        _send(socket, { { "type", "session.created" }, { "session", _session() } });
    if (silent_sessions > 0 && !error_on_connect && send_session_created) {
        --silent_sessions;
        // Pushes the session event out before the connection goes quiet, so the client sees an
        // open session first.
        socket->flush();
        // Nothing reads the connection any more: the WebSocket layer neither answers pings nor sees messages.
        for (const QPointer<QTcpSocket> &raw : std::as_const(_upgraded))
            if (raw && raw->peerPort() == socket->peerPort()) {
                QObject::disconnect(raw.data(), &QTcpSocket::readyRead, nullptr, nullptr);
                // The socket would otherwise keep taking data from the system into a buffer of its own.
                raw->setReadBufferSize(1);
            }
    }
}

void FakeSpeechService::_send(QWebSocket *socket, const Json &event)
{
    socket->sendTextMessage(QString::fromStdString(event.dump()));
}

// `message` is JSON rather than text, so a script can send a structured object as well as a plain
// string.
void FakeSpeechService::_send_error(QWebSocket *socket, const Json &message, int code)
{
    _send(socket, { { "type", "error" }, { "error", { { "message", message }, { "code", code } } } });
}

void FakeSpeechService::_on_message(QWebSocket *socket, const QString &text)
{
    auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    Connection &connection = found->second;
    // With exceptions switched off, malformed text gives a discarded value, which the next check
    // answers with an error event.
    const Json message = Json::parse(text.toStdString(), nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("type") || !message["type"].is_string()) {
        _send_error(socket, "Invalid message", 3000);
        return;
    }
    const std::string type = message["type"];
    // Noted before the type is handled, so unknown and refused messages appear in the list too.
    client_messages.append(QString::fromStdString(type));

    if (type == "session.update") {
        if (connection.audio_started) {
            _send_error(socket, "Session fields cannot be changed after audio has started", 3001);
            return;
        }
        const Json session = message.value("session", Json::object());
        if (const auto problem = _session_problem(session)) {
            _send_error(socket, problem->toStdString(), 3001);
            return;
        }
        const Json format = session.value("audio_format", Json());
        if (format.is_object()) {
            // Both ends of the range are allowed: 8000 and 96000 pass, 7999 and 96001 do not. A
            // missing rate reads as 0 and is refused.
            const int rate = format.value("sample_rate", 0);
            if (format.value("encoding", "") != "pcm_s16le" || rate < 8000 || rate > 96000) {
                _send_error(socket, "Unsupported audio format", 3001);
                return;
            }
            session_format = format;
        }
        // Stored after the last check, so a refused update leaves the settings of the previous one
        // in place.
        session_settings = session;
        // _session_problem has already made sure that the language is a string, so get() cannot
        // throw here.
        if (session.contains("language"))
            connection.language = QString::fromStdString(session["language"].get<std::string>());
        _send(socket, { { "type", "session.updated" }, { "session", _session() } });
    } else if (type == "input_audio.append") {
        // Taken before any check, so refused chunks have an arrival time as well.
        append_arrivals.push_back(std::chrono::steady_clock::now());
        if (connection.ended) {
            _send_error(socket, "Audio received after input_audio.end", 3002);
            return;
        }
        // Characters outside the base64 alphabet make the decoding fail instead of being skipped.
        // A missing `audio` decodes to an empty chunk, which is accepted as silence.
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(message.value("audio", "")),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() > MAX_APPEND_BYTES) {
            _send_error(socket, "Invalid audio chunk", 3002);
            return;
        }
        // Set by silence too: from the first accepted chunk on, session.update is refused.
        connection.audio_started = true;
        received_pcm += decoded.decoded;
        // Tone words replace the scripted outcomes and deltas below, which are not reached in this
        // mode.
        if (!tone_words.isEmpty()) {
            _hear_tones(socket, connection, decoded.decoded);
            return;
        }
        // The peak must exceed the threshold: with 800, a peak of 800 is still quiet and 801 is
        // loud. Quiet chunks stay in received_pcm all the same.
        if (peak_of(decoded.decoded) <= level_threshold)
            return;
        ++loud_chunks;
        ++connection.loud_chunks;
        // Scripted outcomes are tried in order: error, close, extra frames, drop. All but the
        // extra frames end the handling, so no text follows them.
        if (error_after_audio) {
            _send_error(socket, error_after_audio->message, error_after_audio->code);
            return;
        }
        if (close_after_audio) {
            const CloseFrame frame = *close_after_audio;
            socket->close(QWebSocketProtocol::CloseCode(frame.code), frame.reason);
            return;
        }
        if (connection.loud_chunks == 1)
            for (const QString &frame : std::as_const(frames_after_audio))
                socket->sendTextMessage(frame);
        if (drop_after_audio || drops_remaining > 0) {
            drops_remaining = std::max(0, drops_remaining - 1);
            // Queued, because aborting here would raise `disconnected` and erase the `connection`
            // entry in the middle of handling its message.
            QMetaObject::invokeMethod(
                socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
            return;
        }
        // Sent once, ahead of any text. With the default deltas the first loud chunk brings the
        // language and " Hello", while " world." waits for _release_rest.
        if (!connection.language_sent) {
            connection.language_sent = true;
            _send(socket,
                  { { "type", "transcription.language" },
                    { "audio_language",
                      (connection.language.isEmpty() ? detected_language : connection.language).toStdString() } });
        }
        // The last piece stays held until the audio ends, as the real service does with the final words.
        if (connection.next_delta < deltas.size() - 1)
            _send(
                socket,
                { { "type", "transcription.text.delta" }, { "text", deltas[connection.next_delta++].toStdString() } });
    } else if (type == "input_audio.flush") {
    } else if (type == "input_audio.end") {
        connection.ended = true;
        // The socket is the timer's context, so nothing fires once it is deleted. Even a delay of
        // 0 goes through the event loop.
        if (answers_end)
            QTimer::singleShot(done_delay_ms, socket, [this, socket] { _release_rest(socket); });
    } else {
        _send_error(socket, "Unknown message type: " + type, 3000);
    }
}

// Returns the reason for the first unacceptable field in the order sent, or nothing when all pass.
// The values inside audio_format are checked by _on_message.
std::optional<QString> FakeSpeechService::_session_problem(const Json &session) const
{
    if (!session.is_object())
        return QStringLiteral("Invalid session");
    const bool voxtral3 = is_voxtral3(upgrade_model);
    for (const auto &[field, value] : session.items()) {
        // The requested delay is accepted but not used: _session keeps reporting
        // STREAMING_DELAY_MS.
        if (field == "audio_format" || field == "target_streaming_delay_ms")
            continue;
        if (!voxtral3)
            return QStringLiteral("Unknown session field: ") + QString::fromStdString(field);
        // Only the length is checked, so "en" passes while "eng", an empty string and null are
        // refused.
        if (field == "language" && !(value.is_string() && value.get<std::string>().size() == 2))
            return QStringLiteral("Invalid language alpha2 code");
        if (field == "context_bias") {
            if (!value.is_array())
                return QStringLiteral("context_bias must be a list of strings");
            for (const Json &entry : value)
                if (!entry.is_string())
                    return QStringLiteral("context_bias must be a list of strings");
        }
    }
    return std::nullopt;
}

void FakeSpeechService::_release_rest(QWebSocket *socket)
{
    // The connection may have closed during done_delay_ms, so it is looked up again.
    auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    Connection &connection = found->second;
    if (connection.ear)
        _tell_word(socket, connection, connection.ear->end());
    // Without a loud chunk no delta is released, so silence does not produce the scripted text.
    if (connection.loud_chunks > 0) {
        while (connection.next_delta < deltas.size())
            _send(
                socket,
                { { "type", "transcription.text.delta" }, { "text", deltas[connection.next_delta++].toStdString() } });
    }
    // Built from the deltas sent on this connection, not from the whole script: the defaults give
    // " Hello world.", trimmed to "Hello world." below.
    QString full;
    for (int i = 0; i < connection.next_delta; ++i)
        full += deltas[i];
    full += connection.told + done_only_text;
    // Tokens are counted as one per delta sent. The seconds assume 32000 bytes each, 16000 samples
    // of 2 bytes, rounded down: 80000 bytes give 2. received_pcm spans all connections, so earlier
    // audio counts as well.
    _send(socket,
          { { "type", "transcription.done" },
            { "model", upgrade_model.toStdString() },
            { "text", full.trimmed().toStdString() },
            { "language", (connection.language.isEmpty() ? detected_language : connection.language).toStdString() },
            { "segments", Json::array() },
            { "usage",
              { { "prompt_tokens", 0 },
                { "completion_tokens", connection.next_delta },
                { "total_tokens", connection.next_delta },
                { "prompt_audio_seconds", int(received_pcm.size() / 32000) } } } });
}

} // namespace murmex::fakes
