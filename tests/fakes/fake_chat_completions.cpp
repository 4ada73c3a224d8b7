/*
 * Answers chat completion posts on an HTTP server, with the reply either as one JSON body or as a
 * stream of server-sent events. Each request is first recorded in public fields, then checked for
 * authorisation and shape, and only then does the configured answer mode decide between silence,
 * an error, a cut reply and a full one. The reply is the configured text or, when that is empty,
 * an echo of the last user message. Streamed events are all built up front and sent at once or
 * paced by a timer.
 */
#include "fakes/fake_chat_completions.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

namespace murmex::fakes
{

namespace
{

using Json = FakeChatCompletions::Json;

// Header names compare without regard to case, and the first match wins; a missing header gives an
// empty array, just as an empty one does.
QByteArray header_of(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.trimmed();
    return {};
}

void answer_json(QHttpServerResponder &responder, const Json &body, int status)
{
    responder.write(QByteArray::fromStdString(body.dump()), "application/json",
                    static_cast<QHttpServerResponder::StatusCode>(status));
}

// Later matches overwrite earlier ones, so the last user message with string content wins; content
// given as a list of parts is skipped.
QString last_user_message(const Json &request)
{
    QString text;
    if (request.contains("messages") && request["messages"].is_array())
        for (const Json &message : request["messages"])
            if (message.is_object() && message.value("role", std::string()) == "user" && message.contains("content")
                && message["content"].is_string())
                text = QString::fromStdString(message["content"].get<std::string>());
    return text;
}

// The text in pieces of a word or so each, spaces kept, as the real stream cuts it.
QStringList pieces_of(const QString &text)
{
    // Each piece ends with its space, so "Hello big world" gives "Hello ", "big " and "world", and
    // joining the pieces restores the text exactly.
    QStringList pieces;
    QString piece;
    for (const QChar character : text) {
        piece += character;
        if (character == u' ') {
            pieces << piece;
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

Json usage()
{
    return { { "prompt_tokens", 40 }, { "total_tokens", 60 }, { "completion_tokens", 20 } };
}

} // namespace

// The handler captures this object by pointer, so it must outlive the server's use of the route.
// An empty authorised function lets every request through.
void FakeChatCompletions::route(QHttpServer &http, std::function<bool(const QByteArray &)> authorised)
{
    _authorised = std::move(authorised);
    http.route("/v1/chat/completions", QHttpServerRequest::Method::Post,
               [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                   _answer(request, std::move(responder));
               });
}

void FakeChatCompletions::_answer(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    // Recorded before any check, so refused requests count too; a body that does not parse leaves
    // a discarded value instead of throwing.
    ++requests;
    authorization = header_of(request, "authorization");
    last_request = Json::parse(request.body().toStdString(), nullptr, false);
    if (_authorised && !_authorised(authorization)) {
        answer_json(responder, { { "detail", "Unauthorized" } }, 401);
        return;
    }
    if (last_request.is_discarded() || !last_request.is_object() || !last_request.contains("model")
        || !last_request.contains("messages") || !last_request["messages"].is_array()) {
        answer_json(
            responder,
            { { "object", "error" }, { "message", "Invalid request body" }, { "type", "invalid_request_error" } }, 422);
        return;
    }
    if (answer == Answer::silent) {
        // Holding on to the responder keeps the request open without an answer.
        _held.push_back(std::make_shared<QHttpServerResponder>(std::move(responder)));
        return;
    }
    if (answer == Answer::fail) {
        answer_json(responder,
                    { { "object", "error" },
                      { "message", fail_message.toStdString() },
                      { "type", "service_unavailable" },
                      { "code", fail_status } },
                    fail_status);
        return;
    }

    QString text = reply_text.isEmpty() ? last_user_message(last_request) : reply_text;
    const bool truncated = answer == Answer::truncate;
    // Half the length, rounded down: "Hello world" has 11 characters and becomes "Hello", with
    // finish reason "length".
    if (truncated)
        text = text.left(text.size() / 2);
    const std::string finish = truncated ? "length" : "stop";
    const std::string id = QUuid::createUuid().toString(QUuid::Id128).toStdString();
    const std::string model = last_request["model"].is_string() ? last_request["model"].get<std::string>() : "";
    const Json head = { { "id", id }, { "created", 1767225600 }, { "model", model } };

    if (!last_request.value("stream", false)) {
        Json body = head;
        body["object"] = "chat.completion";
        body["choices"] = Json::array(
            { { { "index", 0 },
                { "message",
                  { { "role", "assistant" }, { "content", text.toStdString() }, { "tool_calls", nullptr } } },
                { "finish_reason", finish } } });
        body["usage"] = usage();
        answer_json(responder, body, 200);
        return;
    }

    QList<QByteArray> events;
    // Every chunk shares the head, so one id runs through the whole stream; the blank line ends
    // each event.
    const auto chunk = [&](const Json &delta, const Json &finish_reason, bool with_usage) {
        Json event = head;
        event["object"] = "chat.completion.chunk";
        event["choices"] = Json::array({ { { "index", 0 }, { "delta", delta }, { "finish_reason", finish_reason } } });
        if (with_usage)
            event["usage"] = usage();
        events << "data: " + QByteArray::fromStdString(event.dump()) + "\n\n";
    };
    chunk({ { "role", "assistant" }, { "content", "" } }, nullptr, false);
    for (const QString &piece : pieces_of(text))
        chunk({ { "content", piece.toStdString() } }, nullptr, false);
    chunk({ { "content", "" } }, finish, true);
    events << "data: [DONE]\n\n";

    // The responder can only be moved, and the timer needs it after this function returns, hence
    // the shared pointer.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    held->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    // The length covers all events, even when they go out one by one, so it must match exactly
    // what is written below.
    held->writeHeaders({ { "Content-Type", "text/event-stream; charset=utf-8" },
                         { "Cache-Control", "no-cache" },
                         { "Content-Length", QByteArray::number(events.join().size()) } });
    if (chunk_interval_ms <= 0) {
        held->writeBody(events.join());
        return;
    }
    // The timer goes with the connection when the client gives up.
    auto *timer = new QTimer(held->socket());
    // One event goes out per tick, the first after a full interval. There are at least three
    // events, so the first index is valid; "Hello world" makes five. Deleting the timer also drops
    // its hold on the responder.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, held, events, sent = qsizetype(0)]() mutable {
        held->writeBody(events[sent++]);
        if (sent >= events.size())
            timer->deleteLater();
    });
    timer->start(chunk_interval_ms);
}

} // namespace murmex::fakes
