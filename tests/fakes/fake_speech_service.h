#pragma once

#include "fakes/fake_chat_completions.h"
#include "fakes/multipart_form.h"
#include "fakes/tone_ear.h"
#include "fakes/upload_audio.h"

#include <QByteArray>
#include <QHttpServer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebSocketServer>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;

// Stands in for Mistral's speech service on 127.0.0.1: REST transcription and model list, and the realtime
// WebSocket with scripted text. Tests set the script fields before the client connects and read what it received.
namespace murmex::fakes
{

class FakeSpeechService : public QObject
{
public:
    using Json = nlohmann::ordered_json;

    using Part = FormPart;

    struct ErrorEvent {
        Json message;
        int code = 0;
    };

    struct CloseFrame {
        int code = 1000;
        QString reason;
    };

    explicit FakeSpeechService(QObject *parent = nullptr);
    ~FakeSpeechService() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, 0 on failure.
    quint16 listen(quint16 port = 0);
    QString url() const;
    // Aborts every open realtime connection at once, as a failing network would.
    void drop_connections();

    // The chat completions endpoint, scripted on its own.
    FakeChatCompletions chat;

    // --- script ---
    QString api_key = QStringLiteral("test-key");
    QString transcription_text = QStringLiteral("Hello from the fake service.");
    int rest_status = 200;
    QByteArray rest_body; // answered instead of the transcription when not empty or when rest_status is not 200
    // When above zero, a 200 answer sends its status and headers at once and then its body one byte per this many
    // milliseconds: every wait for data is short, the whole answer takes long.
    int drip_ms = 0;
    // When above zero, the service thinks this many milliseconds before it sends anything of its answer.
    int answer_delay_ms = 0;
    QStringList deltas = { QStringLiteral(" Hello"), QStringLiteral(" world.") };
    // Peak absolute sample an appended chunk must exceed before text is released.
    int level_threshold = 800;
    int refuse_upgrade_status = 0; // answer every realtime upgrade with this HTTP status
    bool send_session_created = true;
    std::optional<ErrorEvent> error_on_connect; // sent instead of session.created
    std::optional<ErrorEvent> error_after_audio; // sent after the first loud chunk
    bool drop_after_audio = false; // abort the connection after the first loud chunk
    int drops_remaining = 0; // like drop_after_audio, for this many connections
    int done_delay_ms = 0; // pause between input_audio.end and the last text
    bool answers_end = true; // false: input_audio.end gets no answer, neither the last text nor transcription.done
    // For this many connections the service goes silent once the session is open: it reads nothing more, so
    // pings go unanswered and audio is neither taken nor transcribed, while the connection stays up.
    int silent_sessions = 0;
    std::optional<CloseFrame> close_after_audio; // closes with this code and reason after the first loud chunk
    QStringList frames_after_audio; // sent as they stand, before any text, after the first loud chunk
    QString done_only_text; // ends the full transcript of transcription.done without ever coming as a delta
    // Models this account may not use: REST answers 400 "Invalid model: ...", a realtime upgrade HTTP 403.
    QStringList refused_models;
    bool refuse_in_band = false; // a refused realtime model gets an error event after the upgrade instead
    QString detected_language = QStringLiteral("en"); // what the service hears when no language is pinned
    QByteArrayList refused_formats; // uploads in these formats ("opus", "flac", "wav") are answered 415
    // When set, the realtime service hears tone bursts as these words (ToneEar) instead of releasing `deltas`, and a
    // transcription request is answered with the words its file holds instead of `transcription_text`.
    QStringList tone_words;
    // Aborts the connection once, at the second loud chunk of the n-th tone word the service hears (1-based).
    int drop_in_word = 0;

    // --- what was received ---
    QList<Part> rest_parts;
    QStringList rest_context_bias; // the vocabulary words of the last transcription request, in order
    QByteArray rest_authorization;
    QStringList rest_models; // the model of every transcription request, in order
    UploadAudio rest_audio; // the decoded file of the last transcription request
    // Every transcription request's file, in order, as "<decoded format> <content type> <file name's ending>".
    QStringList rest_uploads;
    int rest_requests = 0;
    int upgrade_requests = 0;
    QByteArray upgrade_authorization;
    QString upgrade_path;
    QString upgrade_model;
    QStringList upgrade_models; // the model of every realtime upgrade, in order
    Json session_settings; // the session object of the last accepted session.update
    QStringList client_messages; // message types in arrival order, over all connections
    Json session_format; // audio_format of the last session.update
    QByteArray received_pcm; // decoded audio of every append
    std::vector<std::chrono::steady_clock::time_point> append_arrivals;
    int loud_chunks = 0;
    int words_told = 0; // tone words sent, over all connections
    int open_connections = 0;
    int closed_connections = 0;
    int last_close_code = -1;

private:
    static constexpr int STREAMING_DELAY_MS = 480;
    struct Connection {
        bool audio_started = false;
        bool ended = false;
        int next_delta = 0;
        bool language_sent = false;
        QString language; // pinned by session.update
        int loud_chunks = 0;
        std::optional<ToneEar> ear;
        QString told; // the tone words sent on this connection
    };

    // The tone words' answer to one chunk.
    void _hear_tones(QWebSocket *socket, Connection &connection, const QByteArray &pcm);
    // The text a transcription request gets: its tone words when the service hears tones.
    QString _transcription_of(const UploadAudio &audio) const;
    void _tell_word(QWebSocket *socket, Connection &connection, std::optional<int> word);

    class Router;

    bool _authorised(const QByteArray &authorization, const QByteArray &api_key_header) const;
    QHttpServerResponse _transcribe(const QHttpServerRequest &request);
    void _answer_transcription(const QHttpServerResponse &response, QHttpServerResponder &&responder);
    QHttpServerResponse _models(const QHttpServerRequest &request);
    void _upgrade(QTcpSocket *socket, const QByteArray &head);
    void _accept(QWebSocket *socket);
    void _on_message(QWebSocket *socket, const QString &text);
    void _send(QWebSocket *socket, const Json &event);
    void _send_error(QWebSocket *socket, const Json &message, int code);
    void _release_rest(QWebSocket *socket);
    Json _session() const;
    // Why a session.update is refused: older realtime models take the audio settings only.
    std::optional<QString> _session_problem(const Json &session) const;

    QHttpServer _http;
    QWebSocketServer _websockets;
    std::unique_ptr<Router> _router;
    std::map<QWebSocket *, Connection> _connections;
    QList<QPointer<QTcpSocket>> _upgraded; // the raw sockets under the WebSocket connections
    QString _request_id;
};

} // namespace murmex::fakes
