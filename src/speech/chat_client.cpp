/*
 * Posts a list of messages to the chat endpoint and blocks until a reply, the deadline or a cancel
 * ends the request. A local event loop drives it: arriving bytes go to an event reader when the
 * service streams and pile up as one body otherwise, while two timers watch the deadline and the
 * cancel flag. Both ways of reading share the helpers for the first choice, its content and its
 * finish reason. The reply starts out as failed, and only the paths that read it to its end mark
 * it finished.
 */
#include "speech/chat_client.h"
#include "core/outside_json.h"
#include "speech/transcriber.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>
#include <nlohmann/json.hpp>

namespace murmex::speech
{

using Json = nlohmann::ordered_json;

namespace
{

// Setting the cancel flag wakes nobody, so it is looked at this often; a cancel takes effect up to
// about 50 ms late.
constexpr std::chrono::milliseconds CANCEL_POLL { 50 };

Json parsed(const QByteArray &bytes)
{
    return core::parse_outside_json<Json>(bytes.constData(), bytes.constData() + bytes.size());
}

// Message content is text, or for some models a list of parts of which the text ones count.
QString content_of(const Json &content)
{
    if (content.is_string())
        return QString::fromStdString(content.get<std::string>());
    // Null or any other kind of content gives an empty string, so such a chunk adds nothing to the
    // reply.
    QString text;
    if (content.is_array())
        for (const Json &part : content)
            if (part.is_object() && part.value("type", std::string()) == "text" && part.contains("text")
                && part["text"].is_string())
                text += QString::fromStdString(part["text"].get<std::string>());
    return text;
}

// The first choice of a reply or of one streamed chunk; null when there is none.
const Json *first_choice(const Json &answer)
{
    // Each level is checked before it is indexed, because operator[] on a const object requires
    // the key to exist.
    if (!answer.is_object() || !answer.contains("choices") || !answer["choices"].is_array() || answer["choices"].empty()
        || !answer["choices"][0].is_object())
        return nullptr;
    // Points into the caller's document, which must outlive the pointer.
    return &answer["choices"][0];
}

// Without a string here the earlier reason stays, so a later chunk with a null reason does not
// erase it.
void take_finish_reason(const Json &choice, ChatReply &reply)
{
    if (choice.contains("finish_reason") && choice["finish_reason"].is_string())
        reply.finish_reason = QString::fromStdString(choice["finish_reason"].get<std::string>());
}

// Reads server-sent events as they arrive; an event may be split across reads.
class EventReader
{
public:
    explicit EventReader(ChatReply &reply)
        : _reply(reply)
    {
    }

    void feed(const QByteArray &bytes)
    {
        _pending += bytes;
        // Runs over the whole buffer, not just the new bytes, because a read may end between the
        // \r and the \n.
        _pending.replace("\r\n", "\n");
        qsizetype end;
        while ((end = _pending.indexOf("\n\n")) >= 0) {
            const QByteArray event = _pending.left(end);
            // Takes the blank line away too: "data: a\n\ndata: b" yields the event "data: a" and
            // leaves "data: b" waiting for its own blank line.
            _pending.remove(0, end + 2);
            _event(event);
        }
    }

    bool done() const { return _done; }
    bool unreadable() const { return _unreadable; }

private:
    void _event(const QByteArray &event)
    {
        QByteArray data;
        for (const QByteArray &line : event.split('\n'))
            if (line.startsWith("data:"))
                data += line.mid(5).trimmed();
        if (data.isEmpty())
            return;
        // The closing marker is not JSON, so it must be caught before parsing or it would count as
        // unreadable.
        if (data == "[DONE]") {
            _done = true;
            return;
        }
        const Json chunk = parsed(data);
        if (chunk.is_discarded()) {
            // Later events are still read; complete() turns the flag into an error once the stream
            // has ended.
            _unreadable = true;
            return;
        }
        if (const Json *choice = first_choice(chunk)) {
            if (choice->contains("delta") && (*choice)["delta"].is_object() && (*choice)["delta"].contains("content"))
                _reply.text += content_of((*choice)["delta"]["content"]);
            take_finish_reason(*choice, _reply);
        }
    }

    // Text goes straight into the caller's reply, which is how the part that arrived survives a
    // timeout or a cancel.
    ChatReply &_reply;
    QByteArray _pending;
    bool _done = false;
    bool _unreadable = false;
};

} // namespace

QString chat_completions_url()
{
    return speech_api_url() + QStringLiteral("/v1/chat/completions");
}

ChatClient::ChatClient(const QString &api_key, const QString &model)
    : api_key(api_key)
    , model(model)
{
}

ChatReply ChatClient::complete(const std::vector<ChatMessage> &messages, const ChatControl &control) const
{
    ChatReply reply;
    if (api_key.isEmpty()) {
        reply.error = QStringLiteral("no speech key");
        return reply;
    }
    Json body = { { "model", model.toStdString() },
                  { "messages", Json::array() },
                  { "temperature", 0 },
                  { "stream", control.stream } };
    for (const ChatMessage &message : messages)
        body["messages"].push_back(
            { { "role", message.role.toStdString() }, { "content", message.content.toStdString() } });

    QNetworkRequest request { QUrl(chat_completions_url()) };
    request.setRawHeader("Authorization", "Bearer " + api_key.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", control.stream ? "text/event-stream" : "application/json");

    // Made before the timers: on a thread that Qt did not start, the loop brings the event dispatcher they need.
    QEventLoop loop;
    // Declared before the reply so that it is destroyed after it: the manager is the parent of its
    // replies and would otherwise delete this one a second time.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> answer(network.post(request, QByteArray::fromStdString(body.dump())));
    EventReader events(reply);
    QByteArray whole;
    bool streamed = false;
    bool stopped = false;
    // The first reason wins, and a reply that has already finished keeps its result. The flag and
    // the ending are set before abort(), which emits finished during the call and so quits the
    // loop.
    const auto stop = [&](ChatReply::Ending why) {
        if (answer->isFinished() || stopped)
            return;
        stopped = true;
        reply.ending = why;
        answer->abort();
    };
    QObject::connect(answer.get(), &QNetworkReply::readyRead, [&] {
        const int status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Decided by what the service sent, not by what was asked for: an error body, or plain
        // JSON despite a request to stream, is collected whole.
        streamed = status == 200
            && answer->header(QNetworkRequest::ContentTypeHeader).toString().startsWith(u"text/event-stream");
        const QByteArray bytes = answer->readAll();
        if (streamed)
            events.feed(bytes);
        else
            whole += bytes;
    });
    QObject::connect(answer.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    // A coarse timer may fire up to 5 % late: the deadline is a promise to the user.
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, [&] { stop(ChatReply::Ending::timed_out); });
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(control.deadline - std::chrono::steady_clock::now());
    // A deadline already past becomes zero instead of a negative interval, so the timer fires as
    // soon as the loop runs.
    limit.start(std::max(left, std::chrono::milliseconds(0)));
    QTimer poll;
    if (control.cancelled) {
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (*control.cancelled)
                stop(ChatReply::Ending::cancelled);
        });
        poll.start(CANCEL_POLL);
    }
    // A quit() that comes before exec() is lost, so the loop is entered only while finished is
    // still to come.
    if (!answer->isFinished())
        loop.exec();
    // The ending is already set. Streamed text read so far stays in the reply; a partly received
    // plain body is dropped.
    if (stopped)
        return reply;

    whole += answer->readAll();
    const int status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No HTTP status means no answer came, as when the connection fails, so the network layer's
    // own message is used, with the key masked.
    if (status == 0) {
        QString why = answer->errorString();
        why.replace(api_key, QStringLiteral("***"));
        reply.error = why;
        return reply;
    }
    if (status != 200) {
        QString why = QStringLiteral("API error [%1]: %2").arg(status).arg(_error_message(status, whole));
        why.replace(api_key, QStringLiteral("***"));
        reply.error = why;
        return reply;
    }
    if (streamed) {
        // A stream that ends without its closing event was cut off, whatever its last chunk said.
        if (events.unreadable() || !events.done()) {
            reply.error = QStringLiteral("the reply stream broke off");
            return reply;
        }
        reply.ending = ChatReply::Ending::finished;
        return reply;
    }
    const Json parsed_answer = parsed(whole);
    const Json *choice = parsed_answer.is_discarded() ? nullptr : first_choice(parsed_answer);
    if (!choice) {
        reply.error = QStringLiteral("the reply could not be read");
        return reply;
    }
    // A choice without message content still counts as finished, with empty text.
    if (choice->contains("message") && (*choice)["message"].is_object() && (*choice)["message"].contains("content"))
        reply.text = content_of((*choice)["message"]["content"]);
    take_finish_reason(*choice, reply);
    reply.ending = ChatReply::Ending::finished;
    return reply;
}

} // namespace murmex::speech
