#include "fakes/fake_speech_service.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QRegularExpression>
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
constexpr int MAX_APPEND_BYTES = 262144;

QByteArray header_of(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.trimmed();
    }
    return {};
}

QByteArray parameter_of(const QByteArray &header, const QByteArray &name)
{
    for (QByteArray piece : header.split(';')) {
        piece = piece.trimmed();
        if (piece.startsWith(name + '=')) {
            QByteArray value = piece.mid(name.size() + 1);
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2).replace("\\\"", "\"").replace("\\\\", "\\");
            return value;
        }
    }
    return {};
}

int peak_of(const QByteArray &pcm)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t sample;
        std::memcpy(&sample, pcm.constData() + i, 2);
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

QList<FakeSpeechService::Part> parse_multipart(const QByteArray &content_type, const QByteArray &body)
{
    QList<FakeSpeechService::Part> parts;
    const QByteArray boundary = parameter_of(content_type, "boundary");
    if (boundary.isEmpty())
        return parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        position += delimiter.size();
        if (body.mid(position, 2) == "--")
            break;
        position = body.indexOf("\r\n", position) + 2;
        const qsizetype head_end = body.indexOf("\r\n\r\n", position);
        const qsizetype next = body.indexOf("\r\n" + delimiter, head_end);
        if (head_end < 0 || next < 0)
            break;
        FakeSpeechService::Part part;
        for (const QByteArray &line : body.mid(position, head_end - position).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray key = line.left(colon).trimmed().toLower(), value = line.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                part.name = parameter_of(value, "name");
                part.file_name = parameter_of(value, "filename");
            } else if (key == "content-type") {
                part.content_type = value;
                part.has_content_type = true;
            }
        }
        part.body = body.mid(head_end + 4, next - head_end - 4);
        parts.append(part);
        position = next + 2;
    }
    return parts;
}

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
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { route(socket); });
    }

private:
    void route(QTcpSocket *socket)
    {
        const QByteArray seen = socket->peek(socket->bytesAvailable());
        const qsizetype end = seen.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        const QByteArray head = seen.left(end);
        if (head.toLower().contains("\r\nupgrade: websocket")) {
            _service._upgrade(socket, head);
            return;
        }
        addPendingConnection(socket);
        emit newConnection();
        QMetaObject::invokeMethod(
            socket, [socket] { emit socket->readyRead(); }, Qt::QueuedConnection);
    }

    FakeSpeechService &_service;
};

FakeSpeechService::FakeSpeechService(QObject *parent)
    : QObject(parent)
    , _websockets(QStringLiteral("fake speech service"), QWebSocketServer::NonSecureMode)
    , _router(std::make_unique<Router>(*this))
    , _request_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    _http.route("/v1/audio/transcriptions", QHttpServerRequest::Method::Post,
                [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                    _answer_transcription(_transcribe(request), std::move(responder));
                });
    _http.route("/v1/models", QHttpServerRequest::Method::Get,
                [this](const QHttpServerRequest &request) { return _models(request); });
    connect(&_websockets, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = _websockets.nextPendingConnection())
            _accept(socket);
    });
}

FakeSpeechService::~FakeSpeechService()
{
    for (auto &[socket, connection] : _connections) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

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

void FakeSpeechService::drop_connections()
{
    for (const auto &[socket, connection] : _connections)
        QMetaObject::invokeMethod(
            socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
}

bool FakeSpeechService::_authorised(const QByteArray &authorization, const QByteArray &api_key_header) const
{
    return authorization == "Bearer " + api_key.toUtf8() || api_key_header == api_key.toUtf8();
}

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
    for (const Part &part : std::as_const(rest_parts))
        if (part.name == "file")
            rest_audio = decode_upload(part.body);
    if (refused_formats.contains(rest_audio.format))
        return json_response({ { "message", "Unsupported audio format: " + rest_audio.format.toStdString() } }, 415);
    if (rest_status != 200 || !rest_body.isEmpty())
        return QHttpServerResponse("application/json", rest_body,
                                   static_cast<QHttpServerResponse::StatusCode>(rest_status));

    QByteArray model, language;
    int sources = 0;
    for (const Part &part : rest_parts) {
        if (part.name == "model")
            model = part.body;
        else if (part.name == "language")
            language = part.body;
        else if (part.name == "file" || part.name == "file_url" || part.name == "file_id")
            ++sources;
    }
    static const QRegularExpression one_word(QStringLiteral("^[^,\\s]+$"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    for (qsizetype i = 0; i < rest_context_bias.size(); ++i)
        if (i >= 100 || !one_word.match(rest_context_bias[i]).hasMatch())
            return json_response({ { "detail",
                                     { { { "loc", { "body", "context_bias", int(i) } },
                                         { "msg", "String should match pattern '^[^,\\s]+$'" },
                                         { "type", "string_pattern_mismatch" } } } } },
                                 422);
    if (model.isEmpty() || sources != 1)
        return json_response(
            { { "detail",
                { { { "loc", { "body", model.isEmpty() ? "model" : "file" } },
                    { "msg", model.isEmpty() ? "Field required" : "Exactly one audio source required" },
                    { "type", "missing" } } } } },
            422);
    Json answer = { { "model", model.toStdString() },
                    { "text", transcription_text.toStdString() },
                    { "language", language.isEmpty() ? Json() : Json(language.toStdString()) },
                    { "segments", Json::array() },
                    { "usage",
                      { { "prompt_audio_seconds", 1 },
                        { "prompt_tokens", 4 },
                        { "total_tokens", 10 },
                        { "completion_tokens", 6 } } } };
    return json_response(answer, 200);
}

void FakeSpeechService::_answer_transcription(const QHttpServerResponse &response, QHttpServerResponder &&responder)
{
    if (drip_ms <= 0 || response.statusCode() != QHttpServerResponse::StatusCode::Ok) {
        response.write(std::move(responder));
        return;
    }
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    const QByteArray body = response.data();
    held->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    held->writeHeaders(
        { { "Content-Type", "application/json" }, { "Content-Length", QByteArray::number(body.size()) } });
    // The timer goes with the connection when the client gives up.
    auto *timer = new QTimer(held->socket());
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
    Json data = Json::array();
    for (const auto &[id, realtime] :
         { std::pair { "voxtral-mini-2507", false }, std::pair { "voxtral-mini-transcribe-realtime-2602", true } }) {
        data.push_back(
            { { "id", id },
              { "object", "model" },
              { "created", 1 },
              { "owned_by", "mistralai" },
              { "capabilities", { { "audio_transcription", true }, { "audio_transcription_realtime", realtime } } },
              { "max_context_length", 32768 },
              { "aliases", Json::array() },
              { "type", "base" } });
    }
    return json_response({ { "object", "list" }, { "data", data } }, 200);
}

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
    const QUrl target(QString::fromUtf8(lines.value(0).split(' ').value(1)));
    upgrade_path = target.path();
    upgrade_model = QUrlQuery(target).queryItemValue(QStringLiteral("model"));
    upgrade_authorization = header_of(headers, "authorization");

    int status = refuse_upgrade_status;
    Json body = { { "detail", "Refused" } };
    if (!status && !_authorised(upgrade_authorization, header_of(headers, "x-api-key"))) {
        status = 401;
        body = { { "detail", "Unauthorized" } };
    } else if (!status && (upgrade_path != REALTIME_PATH || upgrade_model.isEmpty())) {
        status = upgrade_path != REALTIME_PATH ? 404 : 422;
        body = { { "detail", "Not Found" } };
    }
    if (status) {
        const QByteArray text = QByteArray::fromStdString(body.dump());
        socket->read(socket->bytesAvailable());
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Refused\r\nContent-Type: application/json\r\n"
                      + "Content-Length: " + QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    socket->setParent(nullptr);
    _upgraded.append(QPointer<QTcpSocket>(socket));
    _websockets.handleConnection(socket);
}

FakeSpeechService::Json FakeSpeechService::_session() const
{
    return { { "request_id", _request_id.toStdString() },
             { "model", upgrade_model.toStdString() },
             { "audio_format",
               session_format.is_object() ? session_format
                                          : Json { { "encoding", "pcm_s16le" }, { "sample_rate", 16000 } } },
             { "target_streaming_delay_ms", 480 } };
}

void FakeSpeechService::_accept(QWebSocket *socket)
{
    ++open_connections;
    _connections[socket] = {};
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &text) { _on_message(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &) { _send_error(socket, "Binary frames are not supported", 3000); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        ++closed_connections;
        last_close_code = socket->closeCode();
        _connections.erase(socket);
        socket->deleteLater();
    });
    if (error_on_connect)
        _send_error(socket, error_on_connect->message, error_on_connect->code);
    else if (send_session_created)
        _send(socket, { { "type", "session.created" }, { "session", _session() } });
    if (silent_sessions > 0 && !error_on_connect && send_session_created) {
        --silent_sessions;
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
    const Json message = Json::parse(text.toStdString(), nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("type") || !message["type"].is_string()) {
        _send_error(socket, "Invalid message", 3000);
        return;
    }
    const std::string type = message["type"];
    client_messages.append(QString::fromStdString(type));

    if (type == "session.update") {
        if (connection.audio_started) {
            _send_error(socket, "Session fields cannot be changed after audio has started", 3001);
            return;
        }
        const Json format = message.value("session", Json::object()).value("audio_format", Json());
        if (format.is_object()) {
            const int rate = format.value("sample_rate", 0);
            if (format.value("encoding", "") != "pcm_s16le" || rate < 8000 || rate > 96000) {
                _send_error(socket, "Unsupported audio format", 3001);
                return;
            }
            session_format = format;
        }
        _send(socket, { { "type", "session.updated" }, { "session", _session() } });
    } else if (type == "input_audio.append") {
        append_arrivals.push_back(std::chrono::steady_clock::now());
        if (connection.ended) {
            _send_error(socket, "Audio received after input_audio.end", 3002);
            return;
        }
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(message.value("audio", "")),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() > MAX_APPEND_BYTES) {
            _send_error(socket, "Invalid audio chunk", 3002);
            return;
        }
        connection.audio_started = true;
        received_pcm += decoded.decoded;
        if (peak_of(decoded.decoded) <= level_threshold)
            return;
        ++loud_chunks;
        ++connection.loud_chunks;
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
            QMetaObject::invokeMethod(
                socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
            return;
        }
        if (!connection.language_sent) {
            connection.language_sent = true;
            _send(socket, { { "type", "transcription.language" }, { "audio_language", "en" } });
        }
        // The last piece stays held until the audio ends, as the real service does with the final words.
        if (connection.next_delta < deltas.size() - 1)
            _send(
                socket,
                { { "type", "transcription.text.delta" }, { "text", deltas[connection.next_delta++].toStdString() } });
    } else if (type == "input_audio.flush") {
    } else if (type == "input_audio.end") {
        connection.ended = true;
        if (answers_end)
            QTimer::singleShot(done_delay_ms, socket, [this, socket] { _release_rest(socket); });
    } else {
        _send_error(socket, "Unknown message type: " + type, 3000);
    }
}

void FakeSpeechService::_release_rest(QWebSocket *socket)
{
    auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    Connection &connection = found->second;
    if (connection.loud_chunks > 0) {
        while (connection.next_delta < deltas.size())
            _send(
                socket,
                { { "type", "transcription.text.delta" }, { "text", deltas[connection.next_delta++].toStdString() } });
    }
    QString full;
    for (int i = 0; i < connection.next_delta; ++i)
        full += deltas[i];
    full += done_only_text;
    _send(socket,
          { { "type", "transcription.done" },
            { "model", upgrade_model.toStdString() },
            { "text", full.trimmed().toStdString() },
            { "language", "en" },
            { "segments", Json::array() },
            { "usage",
              { { "prompt_tokens", 0 },
                { "completion_tokens", connection.next_delta },
                { "total_tokens", connection.next_delta },
                { "prompt_audio_seconds", int(received_pcm.size() / 32000) } } } });
}

} // namespace murmex::fakes
